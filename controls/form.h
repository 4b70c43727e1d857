#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <string>

#include "imaging/color.h"

namespace vorrelind {

// A top-level window with a caption and a background colour. Controls are its children, placed
// in logical (device-independent) pixels of its client area.
class TForm : public QWidget {
 public:
  explicit TForm(QWidget* parent = nullptr);

  std::string Caption() const;
  // Shown at once: the title bar is told directly, without running the event loop.
  void setCaption(const std::string& caption);

  void setColor(TColor color);

  // Repaints the whole window now, before returning.
  void Refresh();

  // Places the window so that its frame, title bar included, covers these bounds, as far as the
  // window manager allows; the client area is what the frame leaves.
  void setOuterBounds(const QRect& bounds);

 protected:
  bool event(QEvent* event) override;

 private:
  void fitClientToOuterSize();

  QRect outerBounds_;
  QSize appliedFrame_{-1, -1};
};

}  // namespace vorrelind
