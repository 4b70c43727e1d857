#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imaging/file_format.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {
class TBitmap;
}

namespace vorrelind::batch {

// What every result of a command starts from: the canvas file, in its own pixel format and
// header form (converted once to the nearest the results' file format holds, when it cannot hold
// it), or a new black canvas of the result's size (N x N, or N x N/2 for a panorama). Neither is
// ever written: each result is the canvas with the projection over it, made row by row as it is
// saved, so a new canvas is never held whole and a canvas file serves every texture as it was
// loaded.
class CanvasSource {
 public:
  // Whether a new canvas needs an alpha channel (transparent outside the disc).
  enum class Alpha { None, Wanted };

  // Loads the file, or plans new N x N canvases (REQUIRES: N > 0 then). Throws an error naming
  // the file and the reason when it cannot be read or is not a bitmap. With Alpha::Wanted a new
  // canvas gets an alpha channel where the format has one: the texture's samples with alpha
  // where the format holds them, a 32-bit BMP with an alpha mask.
  CanvasSource(const std::optional<std::string>& file, std::int32_t N,
               FileFormat format = defaultFormat(), Alpha alpha = Alpha::None);
  // The same with new canvases of width x height (REQUIRES: both > 0 then).
  CanvasSource(const std::optional<std::string>& file, std::int32_t width, std::int32_t height,
               FileFormat format, Alpha alpha);
  ~CanvasSource();

  // The result's width, pixel format, palette, header form and ICC profile for this texture
  // (null: not a bitmap, or not known yet), as a bitmap without rows. A new canvas takes the
  // texture's samples where the format holds them (a BMP result: 24 bits, as ever); a canvas
  // file its own format. The profile is the texture's, else the canvas file's.
  std::unique_ptr<TBitmap> layoutFor(const TBitmap* texture) const;
  // The layout for a texture of 8-bit colours: what the command plans its memory and checks by.
  const TBitmap& layout() const noexcept { return *layout_; }
  int width() const noexcept;
  int height() const noexcept { return height_; }
  // The canvas file's pixels, where each result's rows start; null for a new canvas, whose every
  // pixel the projection covers.
  const TBitmap* background() const noexcept { return file_; }

 private:
  std::unique_ptr<TBitmap> newLayout(SampleFormat samples) const;

  FileFormat format_;
  Alpha alpha_;
  std::int32_t width_ = 0;  // of a new canvas
  TPicture loaded_;
  std::unique_ptr<TBitmap> converted_;    // the canvas file in a format the results hold
  const TBitmap* file_ = nullptr;         // the canvas file's pixels, as the results hold them
  std::unique_ptr<TBitmap> blackLayout_;  // a new canvas: its width and form, no rows
  const TBitmap* layout_ = nullptr;
  int height_ = 0;
};

}  // namespace vorrelind::batch
