#pragma once

#include <QLabel>

#include <string>

#include "imaging/color.h"

namespace vorrelind {

// A line of static text on its own background.
class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent);

  void setCaption(const std::string& caption);
  void setColor(TColor color);
  void setFontColor(TColor color);
};

}  // namespace vorrelind
