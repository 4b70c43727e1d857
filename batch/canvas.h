#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imaging/picture.h"

namespace vorrelind {
class TBitmap;
}

namespace vorrelind::batch {

enum class CanvasUse { Once, Repeatedly };

// A canvas one texture is projected into: owned, or the loaded canvas file itself.
struct Canvas {
  std::unique_ptr<TBitmap> owned;
  TBitmap* bitmap = nullptr;
};

// Where each texture's canvas comes from: the canvas file in its own pixel format and header
// form, or a new N x N 24-bit black bitmap.
class CanvasSource {
 public:
  // Loads the file, or plans new N x N canvases (REQUIRES: N > 0 then). Throws an error naming
  // the file and the reason when it cannot be read or is not a bitmap, and when a new canvas
  // would not fit in the memory available.
  CanvasSource(const std::optional<std::string>& file, std::int32_t N, CanvasUse use);

  // A canvas to project into. Used once, it is the loaded file itself (no second copy in
  // memory); used repeatedly, a fresh copy each time. Safe to call from several threads.
  Canvas take() const;

  // Bytes of pixels each canvas holds.
  std::uint64_t pixelBytes() const noexcept { return pixelBytes_; }

 private:
  std::int32_t size_;
  CanvasUse use_;
  std::uint64_t pixelBytes_ = 0;
  TPicture loaded_;
  TBitmap* file_ = nullptr;  // the bitmap loaded_ holds, when there is a canvas file
};

// An exact copy: size, pixel format, palette, masks, header form and pixels.
std::unique_ptr<TBitmap> copyBitmap(const TBitmap& bitmap);

}  // namespace vorrelind::batch
