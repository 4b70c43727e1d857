/*
 * Shows text on a background of its own and refits its size to that text when the caption, the
 * font or the auto-size setting changes.
 */
#include "controls/label.h"

#include <QEvent>
#include <QPalette>
#include <QString>

#include "controls/color.h"

namespace vorrelind {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  // Without this the Window colour that setColor puts in the palette would not be painted.
  setAutoFillBackground(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::setCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
  fitText();
}

void TLabel::setAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  fitText();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The base class has handled the event by now, so sizeHint() measures with the new font.
  if (event->type() == QEvent::FontChange) fitText();
}

void TLabel::fitText() {
  // resize keeps the top-left corner where it is.
  if (autoSize_) resize(sizeHint());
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
