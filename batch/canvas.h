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

// What every result of a command starts from: the canvas file, in its own pixel format and
// header form, or a new N x N 24-bit black canvas. Neither is ever written: each result is the
// canvas with the projection over it, made row by row as it is saved, so a new canvas is never
// held whole and a canvas file serves every texture as it was loaded.
class CanvasSource {
 public:
  // Loads the file, or plans new N x N canvases (REQUIRES: N > 0 then). Throws an error naming
  // the file and the reason when it cannot be read or is not a bitmap.
  CanvasSource(const std::optional<std::string>& file, std::int32_t N);

  // The results' width, pixel format, palette and header form.
  const TBitmap& layout() const noexcept { return *layout_; }
  int width() const noexcept;
  int height() const noexcept { return height_; }
  // The canvas file's pixels, where each result's rows start; null for a new canvas, whose every
  // pixel the projection covers.
  const TBitmap* background() const noexcept { return file_; }

 private:
  TPicture loaded_;
  TBitmap* file_ = nullptr;               // the bitmap loaded_ holds, when there is a file
  std::unique_ptr<TBitmap> blackLayout_;  // a new canvas: its width and form, no rows
  const TBitmap* layout_ = nullptr;
  int height_ = 0;
};

}  // namespace vorrelind::batch
