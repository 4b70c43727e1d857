#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <string>
#include <vector>

#include "imaging/pixels/color.h"

namespace vorrelind {

// Where a window whose frame asks for these bounds goes, given the screens' available areas (the
// primary first): where asked when that lies wholly inside one area; otherwise moved the least
// distance that brings it wholly inside one. A window larger than every area goes to the primary
// one with its top-left corner (its title bar) inside. No areas: where asked.
QRect placeOnScreen(const QRect& bounds, const std::vector<QRect>& areas);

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
  // window manager allows; the client area is what the frame leaves. Bounds not wholly on a
  // screen are moved onto one (see placeOnScreen).
  void setOuterBounds(const QRect& bounds);

 protected:
  bool event(QEvent* event) override;

 private:
  void fitClientToOuterSize();

  QRect outerBounds_;
  QSize appliedFrame_{-1, -1};
};

}  // namespace vorrelind
