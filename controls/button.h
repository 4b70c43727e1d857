#pragma once

#include <QPushButton>

#include <string>

#include "controls/events.h"

namespace vorrelind {

// A push button; OnClick runs on a click or a keyboard press (through invokeHandler): Space, or
// Return or keypad Enter while it has the focus.
class TButton : public QPushButton {
 public:
  explicit TButton(QWidget* parent);

  TNotifyEvent OnClick;

  void setCaption(const std::string& caption);

  // Drops the mouse press that is moving the focus here, so its click never happens: the control
  // the focus left has just reported that leaving failed.
  void cancelPendingPress() noexcept { pressCancelled_ = true; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool pressCancelled_ = false;
};

}  // namespace vorrelind
