#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixels/color.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class TBitmap;

// How many of a texture's top rows the fisheye reads for texture width W: rows 0 ... Round(W/4)
// (only row 0 when W <= 0).
int discTextureRows(std::int32_t W) noexcept;

// The texels the fisheye can read: rows 0 ... Round(W/4) and columns 0 ... W-1 of the texture,
// as far as the texture has them. A 24-bit texture and a sampled one (deep, grey or alpha
// samples) are read in place; any other format is converted once into a flat table of colours
// (4 bytes per texel of that region).
class TexelSource {
 public:
  TexelSource(const TBitmap& texture, std::int32_t W);

  // The colour at column u, row v; black where the texture has no such texel (v < 0 included).
  TColor at(std::int32_t u, std::int32_t v) const noexcept;

  bool inPlace() const noexcept { return inPlace_; }
  // A sampled texture (read in place): its samples, each texel pixelBytes() long.
  bool sampled() const noexcept { return sampled_; }
  SampleFormat samples() const noexcept { return samples_; }
  std::size_t pixelBytes() const noexcept { return pixelBytes_; }
  // In place, and each texel of the region can be read as 4 bytes (the byte after the region's
  // last texel is still the texture's), with offsets that fit 31 bits.
  bool wideReads() const noexcept { return wideReads_; }
  const std::uint8_t* base() const noexcept { return base_; }
  std::size_t stride() const noexcept { return stride_; }
  std::uint32_t columns() const noexcept { return columns_; }
  std::uint32_t rows() const noexcept { return rows_; }

 private:
  bool inPlace_ = false;
  bool wideReads_ = false;
  bool sampled_ = false;
  SampleFormat samples_ = kRgb8;
  std::size_t pixelBytes_ = 3;
  const std::uint8_t* base_ = nullptr;
  std::size_t stride_ = 0;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  std::vector<TColor> table_;
};

// Remembers the stored form of recent colours, so a palette canvas searches its palette once per
// colour rather than once per pixel. One per thread.
class EncodeCache {
 public:
  std::uint32_t encode(const TBitmap& canvas, TColor color) noexcept;

 private:
  static constexpr std::size_t kSlots = 4096;
  std::array<std::uint64_t, kSlots> slots_{};  // (color + 1) << 32 | stored; 0 is empty
};

// Writes to pixels [x, x + count) of canvas row y the texels (u[i], v[i]) of the source, black
// where the source has none. A texel goes into a canvas of the same samples as it is, into any
// other converted (SampleConverter). REQUIRES: the span lies inside the canvas; the canvas is not
// the texture. Threads may call it at once for different rows.
void gatherRow(const TexelSource& source, TBitmap& canvas, EncodeCache& cache, int y, int x,
               int count, const std::int32_t* u, const std::int32_t* v) noexcept;

}  // namespace vorrelind
