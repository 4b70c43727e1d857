#pragma once

#include <array>
#include <cstdint>

#include "batch/raw/raw_format.h"
#include "imaging/pixels/color.h"

namespace vorrelind::batch {

// The coefficients that turn R'G'B' into Y'CbCr.
enum class RawMatrix : std::uint8_t { Bt601, Bt709, Bt2020 };

// A colour's Y', Cb and Cr as codes of `depth` bits (8 to 16) in the range: tv puts black at
// 16 and the chroma's zero at 128, scaled by 2^(depth - 8); pc puts Y' on 0 to 2^depth - 1 and
// the chroma's zero at 2^(depth - 1). Rounded, and clamped to the depth.
std::array<std::uint16_t, 3> ycbcrOf(TColor colour, RawMatrix matrix, RawRange range,
                                     int depth) noexcept;

}  // namespace vorrelind::batch
