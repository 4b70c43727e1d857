#pragma once

#include <QColor>

#include "imaging/pixels/color.h"

namespace vorrelind {

// A non-negative TColor (0x00BBGGRR) as Qt's colour; a negative one reads as black.
inline QColor toQColor(TColor color) {
  if (color < 0) return QColor(Qt::black);
  return QColor(redOf(color), greenOf(color), blueOf(color));
}

// The same colour as a 32-bit 0xFFRRGGBB pixel of a QImage::Format_RGB32 image.
inline unsigned int toRgb32(TColor color) {
  if (color < 0) return 0xFF000000u;
  return 0xFF000000u | (static_cast<unsigned int>(redOf(color)) << 16) |
         (static_cast<unsigned int>(greenOf(color)) << 8) | blueOf(color);
}

}  // namespace vorrelind
