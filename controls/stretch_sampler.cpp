#include "controls/stretch_sampler.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "controls/color.h"
#include "imaging/bitmap.h"

namespace vorrelind {

StretchAxis stretchAxis(int sourceLength, double targetStart, double targetLength) {
  StretchAxis axis;
  if (sourceLength <= 0 || !(targetLength > 0)) return axis;
  // The target's whole device pixels, as QRectF::toRect rounds them.
  axis.first = qRound(targetStart);
  const int count = qRound(targetLength + (targetStart - axis.first) / 2);
  if (count <= 0) return axis;
  // The same expressions as the raster engine, in 64 bits where it has 32: sources wider than
  // 65535 pixels then still get their nearest pixel.
  const double step = sourceLength / targetLength;
  const auto increment = static_cast<std::int64_t>(0x10000 * step);
  auto position =
      static_cast<std::int64_t>(std::ceil((axis.first + 0.5 - targetStart) * step * 0x10000)) - 1;
  axis.source.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i, position += increment) {
    axis.source.push_back(static_cast<int>(position >> 16));
  }
  // Rounding the target outward can reach one pixel past the source's end: left undrawn.
  while (!axis.source.empty() && axis.source.back() >= sourceLength) axis.source.pop_back();
  return axis;
}

StretchedBitmap stretchBitmap(const TBitmap& bitmap, const QRectF& deviceTarget,
                              std::int64_t* sampled) {
  StretchedBitmap stretched;
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return stretched;
  const StretchAxis columns = stretchAxis(bitmap.Width(), deviceTarget.x(), deviceTarget.width());
  const StretchAxis rows = stretchAxis(bitmap.Height(), deviceTarget.y(), deviceTarget.height());
  if (columns.source.empty() || rows.source.empty()) return stretched;
  const auto width = static_cast<int>(columns.source.size());
  const auto height = static_cast<int>(rows.source.size());
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();

  std::int64_t read = 0;
  for (int j = 0; j < height; ++j) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(j));
    const int y = rows.source[static_cast<std::size_t>(j)];
    // An enlarged picture repeats rows and columns: each source pixel is read once.
    if (j > 0 && y == rows.source[static_cast<std::size_t>(j) - 1]) {
      std::memcpy(line, image.constScanLine(j - 1), static_cast<std::size_t>(width) * 4);
      continue;
    }
    int previous = -1;
    for (int i = 0; i < width; ++i) {
      const int x = columns.source[static_cast<std::size_t>(i)];
      if (x == previous) {
        line[i] = line[i - 1];
        continue;
      }
      line[i] = toRgb32(bitmap.pixel(x, y));
      previous = x;
      ++read;
    }
  }
  if (sampled) *sampled += read;
  stretched.device = QRect(columns.first, rows.first, width, height);
  stretched.image = std::move(image);
  return stretched;
}

}  // namespace vorrelind
