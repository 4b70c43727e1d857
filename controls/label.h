#pragma once

#include <QLabel>

#include <string>

#include "imaging/pixels/color.h"

class QEvent;

namespace vorrelind {

// A line of static text on its own background. By default it sizes itself to its text, growing
// or shrinking to the right and down from its top-left corner, whenever its caption or font
// changes.
class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent);

  void setCaption(const std::string& caption);
  void setColor(TColor color);
  void setFontColor(TColor color);

  bool AutoSize() const noexcept { return autoSize_; }
  // Turning it on fits the text at once; turned off, the label keeps the size it is given.
  void setAutoSize(bool autoSize);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fitText();

  bool autoSize_ = true;
};

}  // namespace vorrelind
