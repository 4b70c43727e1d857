#include "imaging/jpeg/jpeg_cmyk.h"

namespace vorrelind::jpeg_detail {
namespace {

// round(a * b / 255) for a, b in [0, 255].
constexpr std::uint8_t scaled(unsigned a, unsigned b) noexcept {
  const unsigned product = a * b + 128;
  return static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
}

static_assert(scaled(255, 255) == 255 && scaled(255, 0) == 0 && scaled(128, 255) == 128);

}  // namespace

void cmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int count,
               InkStorage storage) noexcept {
  // What each ink leaves of the light: the stored value itself when inverted.
  const unsigned flip = storage == InkStorage::Inverted ? 0 : 255;
  for (int i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
    const unsigned black = cmyk[3] ^ flip;
    bgr[0] = scaled(cmyk[2] ^ flip, black);
    bgr[1] = scaled(cmyk[1] ^ flip, black);
    bgr[2] = scaled(cmyk[0] ^ flip, black);
  }
}

}  // namespace vorrelind::jpeg_detail
