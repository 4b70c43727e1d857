#include "projection/sampling/aim.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "projection/exact/fisheye_math.h"

namespace vorrelind {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
constexpr long double kPiL = 3.14159265358979323846264338327950288L;
constexpr long double kTwoPiL = 6.28318530717958647692528676655900577L;

}  // namespace

AimMapping::AimMapping(const Aim& aim, std::int32_t W) noexcept
    : default_(aim.isDefault()),
      W_(W),
      halfFov_(aim.fov / 2 * kRadiansPerDegree),
      rowsPerRadius_(static_cast<double>(W) * aim.fov / 720),
      rotation_(aim) {}

double AimMapping::axisPolar() const noexcept {
  return std::acos(std::clamp(rotation_.at(2, 2), -1.0, 1.0));
}

TexturePoint AimMapping::at(double xn, double yn) const noexcept {
  if (!default_) return near(xn, yn);
  const double theta = fisheyeAngle(xn, yn);
  const double r = fisheyeRadius(xn, yn);
  const auto W = static_cast<long double>(W_);
  return {static_cast<double>(W * (kPiL - static_cast<long double>(theta)) / kTwoPiL),
          static_cast<double>(W * static_cast<long double>(r) / 4)};
}

TexturePoint AimMapping::near(double xn, double yn) const noexcept {
  const double r = std::sqrt(xn * xn + yn * yn);
  const double w = W_;
  if (default_) {
    const double theta = std::atan2(yn, xn);
    return {w * (std::numbers::pi - theta) / (2 * std::numbers::pi), w * r / 4};
  }
  const double zeta = r * halfFov_;
  // The direction's cosine and sine of theta are xn / r and yn / r: no angle needed.
  const double s = r > 0 ? std::sin(zeta) / r : 0;
  const double d[3] = {s * xn, s * yn, std::cos(zeta)};
  double e[3];
  for (int i = 0; i < 3; ++i)
    e[i] = rotation_.at(i, 0) * d[0] + rotation_.at(i, 1) * d[1] + rotation_.at(i, 2) * d[2];
  // atan2 keeps its precision near the poles, where acos loses it.
  const double polar = std::atan2(std::sqrt(e[0] * e[0] + e[1] * e[1]), e[2]);
  const double azimuth = std::atan2(e[1], e[0]);
  return {w * (std::numbers::pi - azimuth) / (2 * std::numbers::pi),
          w * polar / (2 * std::numbers::pi)};
}

}  // namespace vorrelind
