#include "batch/canvas.h"

#include <stdexcept>

#include "imaging/pixels/bitmap.h"

namespace vorrelind::batch {
namespace {

// The size of the window's fisheye image control. Pixel access asks for the size of the white
// bitmap an empty picture would get; a loaded canvas is never empty, so the size goes unused.
constexpr int kImageSide = 256;

}  // namespace

CanvasSource::CanvasSource(const std::optional<std::string>& file, std::int32_t N) {
  if (file) {
    loaded_.LoadFromFile(*file);
    try {
      file_ = &loaded_.BitmapForPixels(kImageSide, kImageSide);
    } catch (const std::exception& error) {
      throw std::runtime_error("Cannot project into the canvas " + *file + ": " + error.what());
    }
    layout_ = file_;
    height_ = file_->Height();
    return;
  }
  blackLayout_ = std::make_unique<TBitmap>(N, 0, 24);  // a width and a format, no pixels
  layout_ = blackLayout_.get();
  height_ = N;
}

int CanvasSource::width() const noexcept {
  return layout_->Width();
}

}  // namespace vorrelind::batch
