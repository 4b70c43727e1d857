#pragma once

#include <QImage>
#include <QRect>

class QPainter;

namespace vorrelind {

class TBitmap;
class TGraphic;

// A graphic converted for drawing, kept by its image between paints. The image invalidates it
// whenever its picture or pixels may have changed.
class GraphicCache {
 public:
  void invalidate() noexcept;

  // The converted bitmap, made on first use after an invalidation.
  const QImage& imageOf(const TBitmap& bitmap);

 private:
  const TGraphic* source_ = nullptr;
  QImage image_;
};

// The bitmap's pixels as an opaque RGB32 image of the same size (alpha is not shown).
QImage toQImage(const TBitmap& bitmap);

// Draws the graphic stretched to the target without keeping its aspect ratio, with no smoothing:
// pixels are dropped or repeated. What the graphic leaves uncovered keeps the background drawn
// before it. May throw (memory); callers inside paint events catch.
void paintGraphic(QPainter& painter, const TGraphic& graphic, const QRect& target,
                  GraphicCache* cache = nullptr);

}  // namespace vorrelind
