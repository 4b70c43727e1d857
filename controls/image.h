#pragma once

#include <QWidget>

#include <cstdint>

#include "controls/graphic_painter.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

// How the picture fills the control: stretched to it, or as large as fits with its aspect kept,
// centred.
enum class ImageFit { Stretch, Proportional };

// Shows one picture in the control as its fit says, without smoothing. An empty picture shows the
// window's background.
class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  // Mutable access counts as a change: the image is redrawn from the picture at its next paint.
  TPicture& Picture();
  const TPicture& Picture() const noexcept { return picture_; }

  // Pixel access to the held bitmap; an empty picture first gets a white 32-bit bitmap the
  // control's size. Throws NoPixelAccess for an icon or a metafile.
  TCanvas Canvas();

  void setFit(ImageFit fit);

  // Bitmap pixels read by this control's paints so far: only those shown, once each until the
  // picture, the control's size or the screen's scale changes.
  std::int64_t sampledPixels() const noexcept { return cache_.sampledPixels(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed();
  QRect target() const;

  TPicture picture_;
  GraphicCache cache_;
  ImageFit fit_ = ImageFit::Stretch;
};

}  // namespace vorrelind
