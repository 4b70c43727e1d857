#include "batch/canvas.h"

#include <cstring>
#include <stdexcept>

#include "batch/memory.h"
#include "imaging/bitmap.h"
#include "runtime/strings.h"

namespace vorrelind::batch {
namespace {

// The control size an empty image gets a white bitmap of; a loaded canvas is never empty,
// but pixel access asks for one.
constexpr int kImageSide = 256;

std::uint64_t bytesOf(const TBitmap& bitmap) {
  return static_cast<std::uint64_t>(bitmap.stride()) * static_cast<std::uint64_t>(bitmap.Height());
}

}  // namespace

CanvasSource::CanvasSource(const std::optional<std::string>& file, std::int32_t N, CanvasUse use)
    : size_(N), use_(use) {
  if (file) {
    loaded_.LoadFromFile(*file);
    try {
      file_ = &loaded_.BitmapForPixels(kImageSide, kImageSide);
    } catch (const std::exception& error) {
      throw std::runtime_error("Cannot project into the canvas " + *file + ": " + error.what());
    }
    pixelBytes_ = bytesOf(*file_);
    return;
  }
  const std::uint64_t side = static_cast<std::uint64_t>(N);
  pixelBytes_ = (side * 3 + 3) / 4 * 4 * side;
  const std::uint64_t available = availableMemory();
  if (available != 0 && pixelBytes_ > available)
    throw std::runtime_error("Cannot make a " + IntToStr(N) + " x " + IntToStr(N) +
                             " canvas: it needs " + describeBytes(pixelBytes_) +
                             " of memory, and " + describeBytes(available) + " are available");
}

Canvas CanvasSource::take() const {
  Canvas canvas;
  if (file_ == nullptr) {
    canvas.owned = std::make_unique<TBitmap>(size_, size_, 24);
  } else if (use_ == CanvasUse::Once) {
    canvas.bitmap = file_;
    return canvas;
  } else {
    canvas.owned = copyBitmap(*file_);
  }
  canvas.bitmap = canvas.owned.get();
  return canvas;
}

std::unique_ptr<TBitmap> copyBitmap(const TBitmap& bitmap) {
  auto copy = std::make_unique<TBitmap>(bitmap.Width(), bitmap.Height(), bitmap.bitsPerPixel(),
                                        bitmap.palette(), bitmap.masks());
  copy->setForm(bitmap.form());
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(copy->scanLine(y), bitmap.scanLine(y), bitmap.stride());
  return copy;
}

}  // namespace vorrelind::batch
