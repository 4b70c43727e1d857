#include "controls/form.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>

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

// The nearest start of a span of the given length inside [first, first + room): where it is when
// it already lies inside, the first place when it cannot fit.
int clampSpan(int start, int length, int first, int room) {
  if (length >= room) return first;
  return std::clamp(start, first, first + room - length);
}

QPoint placeInside(const QRect& bounds, const QRect& area) {
  return {clampSpan(bounds.x(), bounds.width(), area.x(), area.width()),
          clampSpan(bounds.y(), bounds.height(), area.y(), area.height())};
}

std::vector<QRect> availableAreas() {
  std::vector<QRect> areas;
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    areas.push_back(primary->availableGeometry());
  }
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
  }
  return areas;
}

}  // namespace

QRect placeOnScreen(const QRect& bounds, const std::vector<QRect>& areas) {
  std::optional<QPoint> nearest;
  std::int64_t nearestDistance = 0;
  for (const QRect& area : areas) {
    if (bounds.width() > area.width() || bounds.height() > area.height()) continue;
    const QPoint place = placeInside(bounds, area);
    const QPoint move = place - bounds.topLeft();
    const std::int64_t distance =
        std::int64_t{move.x()} * move.x() + std::int64_t{move.y()} * move.y();
    if (!nearest || distance < nearestDistance) {
      nearest = place;
      nearestDistance = distance;
    }
  }
  if (!nearest && !areas.empty()) nearest = placeInside(bounds, areas.front());
  return nearest ? QRect(*nearest, bounds.size()) : bounds;
}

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
  outerBounds_ = placeOnScreen(bounds, availableAreas());
  appliedFrame_ = QSize(-1, -1);
  move(outerBounds_.topLeft());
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
