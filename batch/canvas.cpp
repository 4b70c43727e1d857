#include "batch/canvas.h"

#include <stdexcept>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"

namespace vorrelind::batch {
namespace {

// The size of the window's fisheye image control. Pixel access asks for the size of the white
// bitmap an empty picture would get; a loaded canvas is never empty, so the size goes unused.
constexpr int kImageSide = 256;

}  // namespace

CanvasSource::CanvasSource(const std::optional<std::string>& file, std::int32_t N,
                           FileFormat format, Alpha alpha)
    : CanvasSource(file, N, N, format, alpha) {}

CanvasSource::CanvasSource(const std::optional<std::string>& file, std::int32_t width,
                           std::int32_t height, FileFormat format, Alpha alpha)
    : format_(format), alpha_(alpha), width_(width) {
  if (file) {
    loaded_.LoadFromFile(*file);
    TBitmap* pixels = nullptr;
    try {
      pixels = &loaded_.BitmapForPixels(kImageSide, kImageSide);
    } catch (const std::exception& error) {
      throw std::runtime_error("Cannot project into the canvas " + *file + ": " + error.what());
    }
    converted_ = convertedFor(format, *pixels);
    file_ = converted_ ? converted_.get() : pixels;
    layout_ = file_;
    height_ = file_->Height();
    return;
  }
  // A width and a format, no pixels.
  blackLayout_ = alpha_ == Alpha::None ? std::make_unique<TBitmap>(width, 0, 24) : newLayout(kRgb8);
  layout_ = blackLayout_.get();
  height_ = height;
}

CanvasSource::~CanvasSource() = default;

int CanvasSource::width() const noexcept {
  return layout_->Width();
}

std::unique_ptr<TBitmap> CanvasSource::layoutFor(const TBitmap* texture) const {
  std::unique_ptr<TBitmap> layout;
  if (file_ != nullptr) {
    layout = blankLike(*file_, file_->Width(), 0);
  } else {
    layout =
        newLayout(texture != nullptr && texture->isSampled() ? texture->sampleFormat() : kRgb8);
  }
  if (texture != nullptr && !texture->iccProfile().empty())
    layout->setIccProfile(texture->iccProfile());
  return layout;
}

std::unique_ptr<TBitmap> CanvasSource::newLayout(SampleFormat samples) const {
  if (alpha_ == Alpha::None)
    return std::make_unique<TBitmap>(width_, 0, heldSamples(format_, samples));
  return newAlphaLayout(format_, width_, samples);
}

}  // namespace vorrelind::batch
