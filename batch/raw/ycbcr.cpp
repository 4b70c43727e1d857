#include "batch/raw/ycbcr.h"

#include <algorithm>
#include <cmath>

namespace vorrelind::batch {
namespace {

// Y', Cb and Cr in 8-bit limited-range steps from R', G' and B' of 0 to 255 (the sums are
// divided by 255): Y' spans 219 steps, each chroma 224.
using Rows = std::array<std::array<double, 3>, 3>;

// BT.601's published coefficients, which the tool has always used; the others from their
// standards' red and blue weights.
constexpr Rows kBt601{
    {{65.481, 128.553, 24.966}, {-37.797, -74.203, 112.0}, {112.0, -93.786, -18.214}}};

constexpr Rows rowsOf(double kr, double kb) noexcept {
  const double kg = 1 - kr - kb;
  const double cb = 2 * (1 - kb);
  const double cr = 2 * (1 - kr);
  return {{{219 * kr, 219 * kg, 219 * kb},
           {-224 * kr / cb, -224 * kg / cb, 112.0},
           {112.0, -224 * kg / cr, -224 * kb / cr}}};
}

const Rows& rowsOf(RawMatrix matrix) noexcept {
  static constexpr Rows kBt709 = rowsOf(0.2126, 0.0722);
  static constexpr Rows kBt2020 = rowsOf(0.2627, 0.0593);
  switch (matrix) {
    case RawMatrix::Bt709:
      return kBt709;
    case RawMatrix::Bt2020:
      return kBt2020;
    case RawMatrix::Bt601:
      break;
  }
  return kBt601;
}

}  // namespace

std::array<std::uint16_t, 3> ycbcrOf(TColor colour, RawMatrix matrix, RawRange range,
                                     int depth) noexcept {
  const double r = redOf(colour);
  const double g = greenOf(colour);
  const double b = blueOf(colour);
  const Rows& rows = rowsOf(matrix);
  const double top = std::ldexp(1.0, depth) - 1;
  std::array<std::uint16_t, 3> result{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double steps = (rows[k][0] * r + rows[k][1] * g + rows[k][2] * b) / 255;
    double code = 0;
    if (range == RawRange::Tv) {
      code = ((k == 0 ? 16 : 128) + steps) * std::ldexp(1.0, depth - 8);
    } else {
      code = k == 0 ? top * steps / 219 : std::ldexp(1.0, depth - 1) + top * steps / 224;
    }
    result[k] = static_cast<std::uint16_t>(std::lround(std::clamp(code, 0.0, top)));
  }
  return result;
}

}  // namespace vorrelind::batch
