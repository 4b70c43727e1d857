#pragma once

// A TIFF file's rows as libtiff decodes them (packed samples of 1 to 64 bits, interleaved or one
// plane per sample, through a palette or inverted) turned into a bitmap's rows.

#include <array>
#include <cstdint>

#include "imaging/pixels/sample_format.h"

namespace vorrelind::tiff_detail {

struct StoredSamples {
  int width = 0;
  int samplesPerPixel = 1;
  int bits = 8;                               // 1, 2, 4, 8, 16, 32 or 64 (floats)
  bool separate = false;                      // one plane per sample, else interleaved
  bool invert = false;                        // MINISWHITE: 0 is white
  int colours = 1;                            // 1 grey (or a palette index), 3 red, green, blue
  bool alpha = false;                         // the first sample after the colours is kept as alpha
  bool associated = false;                    // the colours are stored multiplied by that alpha
  bool palette = false;                       // the one sample indexes the colour map
  std::array<const std::uint16_t*, 3> map{};  // the colour map's red, green, blue
  bool map8 = false;         // the map's entries are 0 ... 255 (some writers), not 0 ... 65535
  SampleFormat out = kRgb8;  // kRgb8 is written B, G, R

  // Whether a row goes to the bitmap byte for byte.
  bool copiesRows() const noexcept;
};

// Converts one row, with straight alpha. planes[p] is the row of plane p (only planes[0] when
// interleaved).
void convertStoredRow(const StoredSamples& stored, const std::uint8_t* const* planes,
                      std::uint8_t* out) noexcept;

}  // namespace vorrelind::tiff_detail
