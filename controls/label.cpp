#include "controls/label.h"

#include <QPalette>
#include <QString>

#include "controls/color.h"

namespace vorrelind {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setAutoFillBackground(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::setCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
}

void TLabel::setColor(TColor color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, toQColor(color));
  setPalette(palette);
}

void TLabel::setFontColor(TColor color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, toQColor(color));
  setPalette(palette);
}

}  // namespace vorrelind
