#include "controls/graphic_painter.h"

#include <QPainter>
#include <QTransform>

#include "controls/icon_painter.h"
#include "controls/metafile_painter.h"
#include "imaging/graphic.h"
#include "imaging/icon/icon.h"
#include "imaging/metafile/metafile.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

// Exact, unlike QRectF's fuzzy ==: the pixels picked depend on every bit of the target.
bool sameRect(const QRectF& a, const QRectF& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

void paintBitmap(QPainter& painter, const TBitmap& bitmap, const QRect& target,
                 GraphicCache* cache) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || target.isEmpty()) return;
  GraphicCache uncached;
  GraphicCache& samples = cache ? *cache : uncached;
  const QTransform toDevice = painter.deviceTransform();
  const StretchedBitmap& shown = samples.stretched(bitmap, toDevice.mapRect(QRectF(target)));
  if (shown.image.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // One sampled pixel onto each device pixel. A rotated or sheared painter (never a widget's)
  // gets the samples of the target's bounds stretched over the target instead.
  const bool scaledOnly = toDevice.type() <= QTransform::TxScale;
  painter.drawImage(scaledOnly ? toDevice.inverted().mapRect(QRectF(shown.device)) : QRectF(target),
                    shown.image);
  painter.restore();
}

}  // namespace

void GraphicCache::invalidate() noexcept {
  source_ = nullptr;
  shown_ = StretchedBitmap();
}

const StretchedBitmap& GraphicCache::stretched(const TBitmap& bitmap, const QRectF& deviceTarget) {
  if (source_ != &bitmap || !sameRect(target_, deviceTarget)) {
    invalidate();  // a sampling that throws leaves nothing stale behind
    shown_ = stretchBitmap(bitmap, deviceTarget, &sampled_);
    source_ = &bitmap;
    target_ = deviceTarget;
  }
  return shown_;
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
