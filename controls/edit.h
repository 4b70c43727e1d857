#pragma once

#include <QLineEdit>

#include <string>

#include "controls/events.h"

namespace vorrelind {

// A one-line text field. OnExit runs whenever the keyboard focus leaves the field for another
// control of the same window (not when the window itself loses the focus).
class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent);

  TNotifyEvent OnExit;

  std::string Text() const;
  void setText(const std::string& text);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace vorrelind
