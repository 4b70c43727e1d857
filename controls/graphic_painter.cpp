#include "controls/graphic_painter.h"

#include <QPainter>

#include <vector>

#include "controls/color.h"
#include "controls/icon_painter.h"
#include "controls/metafile_painter.h"
#include "imaging/bitmap.h"
#include "imaging/graphic.h"
#include "imaging/icon/icon.h"
#include "imaging/metafile/metafile.h"

namespace vorrelind {
namespace {

void paintBitmap(QPainter& painter, const TBitmap& bitmap, const QRect& target,
                 GraphicCache* cache) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  QImage uncached;
  const QImage& image = cache ? cache->imageOf(bitmap) : (uncached = toQImage(bitmap));
  if (image.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, image);
  painter.restore();
}

}  // namespace

void GraphicCache::invalidate() noexcept {
  source_ = nullptr;
  image_ = QImage();
}

const QImage& GraphicCache::imageOf(const TBitmap& bitmap) {
  if (source_ != &bitmap || image_.isNull()) {
    image_ = toQImage(bitmap);
    source_ = &bitmap;
  }
  return image_;
}

QImage toQImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  if (image.isNull()) return image;  // too large to draw
  std::vector<TColor> row(static_cast<std::size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.readRow(y, 0, bitmap.Width(), row.data());
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (std::size_t x = 0; x < row.size(); ++x) line[x] = toRgb32(row[x]);
  }
  return image;
}

void paintGraphic(QPainter& painter, const TGraphic& graphic, const QRect& target,
                  GraphicCache* cache) {
  switch (graphic.Kind()) {
    case GraphicKind::Bitmap:
      paintBitmap(painter, static_cast<const TBitmap&>(graphic), target, cache);
      break;
    // Icons and metafiles are drawn here too, each by a painter of its own.
    case GraphicKind::Icon:
      paintIcon(painter, static_cast<const TIcon&>(graphic), target);
      break;
    case GraphicKind::Metafile:
      paintMetafile(painter, static_cast<const TMetafile&>(graphic), target);
      break;
  }
}

}  // namespace vorrelind
