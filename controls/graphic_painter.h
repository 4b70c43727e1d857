#pragma once

#include <QRect>
#include <QRectF>

#include <cstdint>

#include "controls/stretch_sampler.h"

class QPainter;

namespace vorrelind {

class TBitmap;
class TGraphic;

// A bitmap as last drawn, kept by its image between paints: only the pixels that reached the
// device. The image invalidates it whenever its picture or pixels may have changed; a target of
// another size, place or device pixel ratio samples the bitmap again.
class GraphicCache {
 public:
  void invalidate() noexcept;

  // The bitmap stretched onto the target (in device pixels), sampled on first use.
  const StretchedBitmap& stretched(const TBitmap& bitmap, const QRectF& deviceTarget);

  // Bitmap pixels read by every sampling so far.
  std::int64_t sampledPixels() const noexcept { return sampled_; }

 private:
  const TBitmap* source_ = nullptr;
  QRectF target_;
  StretchedBitmap shown_;
  std::int64_t sampled_ = 0;
};

// Draws the graphic stretched to the target without keeping its aspect ratio, with no smoothing:
// pixels are dropped or repeated. A bitmap shows the same device pixels as Qt's own unsmoothed
// stretch of the whole bitmap would, but only the pixels shown are read. What the graphic leaves
// uncovered keeps the background drawn before it. May throw (memory); callers inside paint
// events catch.
void paintGraphic(QPainter& painter, const TGraphic& graphic, const QRect& target,
                  GraphicCache* cache = nullptr);

}  // namespace vorrelind
