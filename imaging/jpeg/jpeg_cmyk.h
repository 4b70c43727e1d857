#pragma once

#include <cstdint>

namespace vorrelind::jpeg_detail {

// How a CMYK file stores its inks: as amounts (0 no ink), or inverted as Adobe's files do (255 no
// ink), which their APP14 marker tells.
enum class InkStorage { Amounts, Inverted };

// Converts a row of count CMYK pixels to 24-bit BGR without a colour profile: each of red, green
// and blue is what its opposite ink leaves of the light, times what black leaves:
// R = 255 (1 - C)(1 - K), G = 255 (1 - M)(1 - K), B = 255 (1 - Y)(1 - K), inks as fractions.
void cmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int count, InkStorage storage) noexcept;

}  // namespace vorrelind::jpeg_detail
