#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/pixel_writer.h"

namespace vorrelind {

// What the plain references (SkyReference, SkyAreaReference) share: reading a texel, and
// writing their rows.

// Texel (column, row)'s samples in the filters' scale: an integer over its maximum, a float as
// it is, a texture of colours as 8-bit RGB. REQUIRES: the texel lies in the texture.
void readReferenceTexel(const TBitmap& texture, int column, int row, double* out) noexcept;

// Every row of `result` (sized by the caller) made by the reference, whose row(Y, values,
// coverage) gives each pixel's samples in format() and its covered share, written through
// PixelWriter with that outside.
template <class Reference>
void writeReferenceRows(const Reference& reference, TBitmap& result, const Outside& outside) {
  const PixelWriter writer(reference.format(), result, outside);
  const auto channels = static_cast<std::size_t>(reference.format().channels);
  std::vector<float> values(static_cast<std::size_t>(result.Width()) * channels);
  std::vector<float> coverage(static_cast<std::size_t>(result.Width()));
  EncodeCache cache;
  for (int Y = 0; Y < result.Height(); ++Y) {
    reference.row(Y, values.data(), coverage.data());
    for (int x = 0; x < result.Width(); x += PixelWriter::kMaxSpan) {
      const int count = std::min(PixelWriter::kMaxSpan, result.Width() - x);
      writer.write(result, Y, x, count, values.data() + static_cast<std::size_t>(x) * channels,
                   coverage.data() + x, cache);
    }
  }
}

}  // namespace vorrelind
