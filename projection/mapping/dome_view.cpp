#include "projection/mapping/dome_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "projection/exact/fisheye_math.h"
#include "projection/mapping/lens.h"

namespace vorrelind {
namespace {

constexpr long double kOffset = 0.00001L;

}  // namespace

DomeView::DomeView(Lens lens, Frame frame, double fovDegrees, int N) noexcept
    : lens_(lens),
      frame_(frame),
      halfFov_(fovDegrees / 2 * std::numbers::pi / 180),
      centre_(static_cast<long double>(N) / 2) {}

bool DomeView::direction(double X, double Y, Direction& out) const noexcept {
  // In extended precision as normalizedPosition gives them, so that pixel centres land where the
  // exact mapping puts them.
  const auto xn = static_cast<double>((static_cast<long double>(X) - centre_ + kOffset) / centre_);
  const auto yn = static_cast<double>((static_cast<long double>(Y) - centre_ + kOffset) / centre_);
  if (frame_ == Frame::Circle && fisheyeRadius(xn, yn) > 1) return false;
  // As AimMapping::near forms it: the direction's cosine and sine of the angle around the axis
  // are xn / r and yn / r. Inside the circle r is at most 1, also should its sum of squares in
  // doubles round past it (an orthographic 180-degree lens reaches no further).
  const double sum = std::sqrt(xn * xn + yn * yn);
  const double r = frame_ == Frame::Circle ? std::min(sum, 1.0) : sum;
  const double t = lensAngle(lens_, r, halfFov_);
  if (std::isnan(t)) return false;
  const double s = r > 0 ? std::sin(t) / r : 0;
  out = {s * xn, s * yn, std::cos(t)};
  return true;
}

}  // namespace vorrelind
