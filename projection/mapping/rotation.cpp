#include "projection/mapping/rotation.h"

#include <cmath>
#include <numbers>

#include "projection/sampling/aim.h"

namespace vorrelind {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

using Matrix = double[3][3];

void multiply(const Matrix& a, const Matrix& b, Matrix& out) noexcept {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

}  // namespace

Rotation::Rotation(const Aim& aim) noexcept {
  // The fisheye frame: x to the disc's right, y down the disc, z the zenith.
  const double y = aim.yaw * kRadiansPerDegree;
  const double p = aim.pitch * kRadiansPerDegree;
  const double r = aim.roll * kRadiansPerDegree;
  const Matrix yaw = {{std::cos(y), -std::sin(y), 0}, {std::sin(y), std::cos(y), 0}, {0, 0, 1}};
  const Matrix pitch = {{1, 0, 0}, {0, std::cos(p), -std::sin(p)}, {0, std::sin(p), std::cos(p)}};
  const Matrix roll = {{std::cos(r), 0, std::sin(r)}, {0, 1, 0}, {-std::sin(r), 0, std::cos(r)}};
  Matrix yawPitch;
  multiply(yaw, pitch, yawPitch);
  multiply(yawPitch, roll, m_);
}

}  // namespace vorrelind
