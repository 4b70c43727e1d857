/*
 * Paints a held picture through a cache of its sampled pixels, which is dropped whenever mutable
 * access is handed out.
 */
#include "controls/image.h"

#include <QPainter>

namespace vorrelind {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

TPicture& TImage::Picture() {
  // Runs before the caller writes, which is enough because update() only queues the paint.
  changed();
  return picture_;
}

TCanvas TImage::Canvas() {
  changed();
  return picture_.BitmapForPixels(width(), height()).Canvas();
}

void TImage::setFit(ImageFit fit) {
  fit_ = fit;
  update();
}

QRect TImage::target() const {
  if (fit_ == ImageFit::Stretch || picture_.Width() <= 0 || picture_.Height() <= 0) return rect();
  QSize fitted(picture_.Width(), picture_.Height());
  // A 200 x 100 picture in a 100 x 100 control becomes 100 x 50 and is then centred, starting 25
  // pixels down.
  fitted.scale(size(), Qt::KeepAspectRatio);
  QRect placed(QPoint(0, 0), fitted);
  placed.moveCenter(rect().center());
  return placed;
}

void TImage::changed() {
  cache_.invalidate();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  const TGraphic* graphic = picture_.Graphic();
  if (!graphic) return;
  QPainter painter(this);
  try {
    paintGraphic(painter, *graphic, target(), &cache_);
  } catch (...) {
    // Out of memory for the sampled picture: the background stays, and the next paint tries
    // again.
    cache_.invalidate();
  }
}

}  // namespace vorrelind
