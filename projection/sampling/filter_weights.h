#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "projection/sampling/texture_samples_simd.h"

namespace vorrelind {

// Catmull-Rom's weights for the four texels around a point t of the way from the second to the
// third: it passes through the texels, so a flat texture stays flat and a texel comes back as
// it is.
inline void cubicWeights(double t, double* w) noexcept {
  const double t2 = t * t;
  const double t3 = t2 * t;
  w[0] = (-t3 + 2 * t2 - t) / 2;
  w[1] = (3 * t3 - 5 * t2 + 2) / 2;
  w[2] = (-3 * t3 + 4 * t2 + t) / 2;
  w[3] = (t3 - t2) / 2;
}

// A trapezoid, boxes a >= b convolved, centred at 0: below(t) is its share lying below t.
class Trapezoid {
 public:
  Trapezoid(double a, double b) noexcept
      : box_(b < kNarrow),
        s_((a + b) / 2),
        d_((a - b) / 2),
        half_(a / 2),
        scale_(box_ ? 1 / a : 1 / (2 * a * b)) {}

  double below(double t) const noexcept {
    if (box_) return std::clamp((t + half_) * scale_, 0.0, 1.0);
    // Twice the integrals of the two boxes' ramps, each max(x, 0)^2 / 2.
    const auto ramp = [](double x) {
      const double p = std::max(x, 0.0);
      return p * p;
    };
    return (ramp(t + s_) - ramp(t + d_) - ramp(t - d_) + ramp(t - s_)) * scale_;
  }

 private:
  bool box_;
  double s_;
  double d_;
  double half_;
  double scale_;
};

// Walks the cells [k - 0.5, k + 0.5) of one texture axis, k from first to last, calling
// use(k, share) with each one's share of the trapezoid centred at `centre` (0 or less for a cell
// it misses): its mass between the cell's edges, neighbours sharing an edge.
template <class Use>
inline void forEachCell(const Trapezoid& z, int first, int last, double centre, Use use) {
  double below = z.below(first - 0.5 - centre);
  for (int k = first; k <= last; ++k) {
    const double next = z.below(k + 0.5 - centre);
    use(k, next - below);
    below = next;
  }
}

// The wider and the narrower box of a footprint's axis, boxes a and b, with the texture's
// bilinear reconstruction (the texels as boxes, convolved with a unit box) folded into the
// narrower with the same variance: exact wherever the footprint's projection is a single box.
inline std::pair<double, double> footprintBoxes(double a, double b) noexcept {
  const double wide = std::max(a, b);
  const double narrow = std::sqrt(std::min(a, b) * std::min(a, b) + 1);
  return {std::max(wide, narrow), std::min(wide, narrow)};
}

}  // namespace vorrelind
