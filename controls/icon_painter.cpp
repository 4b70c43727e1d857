/*
 * Copies an icon's pixels into a QImage and draws that scaled through a painter, building the
 * image afresh at each paint.
 */
#include "controls/icon_painter.h"

#include <QPainter>

#include <cstring>

#include "imaging/icon/icon.h"

namespace vorrelind {

QImage toQImage(const TIcon& icon) {
  QImage image(icon.Width(), icon.Height(), QImage::Format_RGBA8888);
  if (image.isNull()) return image;  // too large to draw
  const auto rowBytes = static_cast<std::size_t>(icon.Width()) * 4;
  // Copied row by row because QImage chooses its own distance between scan lines, while the icon's
  // rows lie packed, Width() * 4 bytes apart.
  for (int y = 0; y < icon.Height(); ++y) {
    std::memcpy(image.scanLine(y), icon.rgba().data() + rowBytes * static_cast<std::size_t>(y),
                rowBytes);
  }
  return image;
}

void paintIcon(QPainter& painter, const TIcon& icon, const QRect& target) {
  if (icon.Width() <= 0 || icon.Height() <= 0) return;
  const QImage image = toQImage(icon);
  if (image.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(target, image);
  painter.restore();
}

}  // namespace vorrelind
