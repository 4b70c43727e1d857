#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <vector>

namespace vorrelind {

class TBitmap;

// The source pixels an image stretched without smoothing shows along one axis, one per device
// pixel: the picks of Qt's raster engine, which rounds the target to whole device pixels and
// steps through the source in 16.16 fixed point from the first pixel's centre. A device pixel
// whose pick would fall past the source's end is left undrawn, as Qt leaves it.
struct StretchAxis {
  int first = 0;            // the first device pixel drawn
  std::vector<int> source;  // the source pixel shown at device pixel first + i, in [0, length)
};

// REQUIRES: sourceLength > 0. A target of no length draws nothing.
StretchAxis stretchAxis(int sourceLength, double targetStart, double targetLength);

// The part of a stretched bitmap that reaches the device: its pixels, one per device pixel, and
// where they go.
struct StretchedBitmap {
  QImage image;  // opaque RGB32; null when nothing is drawn
  QRect device;  // device pixels covered, image.size() of them
};

// Converts only the bitmap pixels a stretch onto deviceTarget (in device pixels) shows, each read
// in the bitmap's own pixel format (a sampled bitmap's as SampleConverter makes 8-bit RGB of them,
// alpha ignored); counts the pixels read into *sampled. Throws std::bad_alloc.
StretchedBitmap stretchBitmap(const TBitmap& bitmap, const QRectF& deviceTarget,
                              std::int64_t* sampled = nullptr);

}  // namespace vorrelind
