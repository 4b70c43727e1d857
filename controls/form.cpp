#include "controls/form.h"

#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "controls/color.h"

namespace vorrelind {
namespace {

// "MS Sans Serif" 8 pt is a Windows bitmap font; the first of these present stands in for it,
// at the same 11-pixel height (8 pt at 96 dpi) in logical pixels so text keeps its place on
// the controls at any scale.
QFont formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setFont(formFont());
}

std::string TForm::Caption() const {
  return windowTitle().toStdString();
}

void TForm::setCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TForm::setColor(TColor color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, toQColor(color));
  setPalette(palette);
  setAutoFillBackground(true);
}

void TForm::Refresh() {
  repaint();
}

void TForm::setOuterBounds(const QRect& bounds) {
  outerBounds_ = bounds;
  appliedFrame_ = QSize(-1, -1);
  move(bounds.topLeft());
  fitClientToOuterSize();
}

bool TForm::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame's size is known only once the window manager has framed the window.
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      fitClientToOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

void TForm::fitClientToOuterSize() {
  if (!outerBounds_.isValid()) return;
  const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
  if (frame == appliedFrame_) return;
  appliedFrame_ = frame;
  resize(outerBounds_.size() - frame);
}

}  // namespace vorrelind
