#pragma once

#include <cstddef>
#include <cstdint>
#include "imaging/pixels/pixel_memory.h"
#include "projection/exact/texel_gather.h"

namespace vorrelind {

class TBitmap;

// The texel every pixel of the N x N square reads, worked out once for a run of many textures of
// one width onto canvases of one size (the batch tool). apply() then only gathers, and gives
// exactly the pixels ProjectFisheye gives (without its progress calls).
//
// Memory: one entry per pixel of the square that the canvas holds, min(N, canvas width) x
// min(N, canvas height): 4 bytes while W <= 65535 (u and v as 16-bit halves), 8 bytes above.
// A 2048 x 2048 canvas takes 16 MiB; 8192 x 8192 takes 256 MiB.
class FisheyeTable {
 public:
  // Throws EDivByZero when W == 0 and the disc has a pixel, as a run would at that pixel.
  // Built on `threads` threads (0: as many as the machine is worth), fewer for a small square.
  FisheyeTable(std::int32_t N, std::int32_t W, int canvasWidth, int canvasHeight, int threads = 0);

  // Fills the square's pixels of the canvas from the texture, on all cores. Throws
  // std::invalid_argument for a canvas of another size than the table was made for.
  // REQUIRES: texture and canvas are different bitmaps.
  void apply(const TBitmap& texture, TBitmap& canvas) const;

  // Writes pixels [0, columns()) of square row Y (0 <= Y < rows()) to row `row` of target, from
  // the texture the source reads: the row apply() gives, for a caller that passes rows on one by
  // one. Threads may call it at once. REQUIRES: target has that row and those columns, and is
  // not the texture.
  void fillRow(const TexelSource& source, int Y, TBitmap& target, int row,
               EncodeCache& cache) const noexcept;

  int columns() const noexcept { return columns_; }  // min(N, canvas width), 0 when N <= 0
  int rows() const noexcept { return rows_; }
  std::size_t bytes() const noexcept {
    return entries_ * (narrow_ != nullptr ? sizeof(std::uint32_t) : sizeof(std::uint64_t));
  }

 private:
  std::int32_t W_ = 0;
  int canvasWidth_ = 0;
  int canvasHeight_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  // The entries, one of the two: in huge pages where the system has them, as the first touch of
  // as many ordinary pages costs more than working the entries out.
  PixelMemory memory_;
  std::size_t entries_ = 0;
  std::uint32_t* narrow_ = nullptr;  // u | v << 16, v = 0xFFFF for black
  std::uint64_t* wide_ = nullptr;    // u | v << 32, v = 0xFFFFFFFF for black
};

}  // namespace vorrelind
