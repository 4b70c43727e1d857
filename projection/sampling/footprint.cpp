#include "projection/sampling/footprint.h"

#include <algorithm>
#include <cmath>

#include "projection/fisheye_math.h"

namespace vorrelind {
namespace {

// Sub-pixel steps of the Jacobian's central differences, in pixels.
constexpr double kStep = 0.25;
// Sub-samples per side for the covered share of a pixel on the rim.
constexpr int kCoverageSamples = 16;

// A column difference taken the short way round.
double wrapped(double difference, double W) noexcept {
  return difference - W * std::round(difference / W);
}

}  // namespace

SamplingPlan::SamplingPlan(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W)
    : aim_(aim), filter_(filter), N_(N), W_(W), mapping_(aim, W) {}

void SamplingPlan::row(std::int32_t Y, int count, Footprint* out) const noexcept {
  const double yn = normalizedPosition(Y, N_);
  for (int X = 0; X < count; ++X) {
    const double xn = normalizedPosition(X, N_);
    if (filter_ == Filter::Area) {
      out[X] = areaFootprint(xn, yn);
      continue;
    }
    if (filter_ == Filter::Nearest && mapping_.isDefault()) {
      // The exact mapping's own texel, rounding included.
      const TexelChoice t = exactTexel(xn, yn, W_);
      out[X] = {static_cast<double>(t.u), static_cast<double>(t.v), 0, 0, t.inside ? 1.0f : 0.0f};
      continue;
    }
    const TexturePoint p = mapping_.at(xn, yn);
    out[X] = {p.col, p.row, 0, 0, fisheyeRadius(xn, yn) > 1 ? 0.0f : 1.0f};
  }
}

// The pixel's square carried onto the texture is, to first order, the parallelogram J [-1/2,
// 1/2]^2 (J the mapping's Jacobian in texels per pixel). Its mean is replaced by the mean over
// the axis-aligned rectangle with the same second moments along each texture axis: sides
// |row 1 of J| and |row 2 of J|. For the default aim J is a scaled rotation (rows follow the
// radius, columns the angle), so the rectangle is the pixel's square turned to face the disc's
// centre, and a unit square's second moments do not change under rotation: for a texture with
// bounded derivatives the two means differ by O(h^4) terms, h the footprint's size, plus the
// term a uniform weight in (radius, angle) leaves out of the plane's r dr dtheta, at most
// |d f / d rho| / (12 rho) (rho the distance from the centre in pixels): under 1% of the local
// change per pixel beyond 8 pixels from the centre. A tilted aim adds the shear J's off-diagonal
// terms carry, which the rectangle drops. Within half a pixel of a pole (the disc's centre for
// the default aim) the footprint takes every column and the rows from the pole out.
Footprint SamplingPlan::areaFootprint(double xn, double yn) const noexcept {
  const double unit = 2.0 / N_;  // one pixel in normalised units
  const double h = kStep * unit;
  const double W = W_;
  const TexturePoint c = mapping_.at(xn, yn);
  const TexturePoint right = mapping_.at(xn + h, yn);
  const TexturePoint left = mapping_.at(xn - h, yn);
  const TexturePoint down = mapping_.at(xn, yn + h);
  const TexturePoint up = mapping_.at(xn, yn - h);
  const double colX = wrapped(right.col - left.col, W) / (2 * kStep);
  const double colY = wrapped(down.col - up.col, W) / (2 * kStep);
  const double rowX = (right.row - left.row) / (2 * kStep);
  const double rowY = (down.row - up.row) / (2 * kStep);
  Footprint f{c.col, c.row, static_cast<float>(std::hypot(colX, colY)),
              static_cast<float>(std::hypot(rowX, rowY)), 1};

  // Rows per pixel along the fisheye's radius; no direction moves the polar angle faster.
  const double radial = mapping_.rowsPerRadius() * unit;
  const double nadir = W / 2;
  if (c.row - radial / 2 < 0) {
    const double last = c.row + radial / 2;
    f = {c.col, last / 2, static_cast<float>(W), static_cast<float>(last), 1};
  } else if (c.row + radial / 2 > nadir) {
    const double first = c.row - radial / 2;
    f = {c.col, (first + nadir) / 2, static_cast<float>(W), static_cast<float>(nadir - first), 1};
  } else if (f.colExtent > W) {
    f.colExtent = static_cast<float>(W);
  }

  // The covered share: exact (0 or 1) away from the rim, counted on a sub-grid near it.
  const double rho = fisheyeRadius(xn, yn) / unit;
  const double rim = 1 / unit;
  if (rho < rim - 0.75) return f;
  if (rho > rim + 0.75) {
    f.coverage = 0;
    return f;
  }
  int inside = 0;
  for (int j = 0; j < kCoverageSamples; ++j) {
    const double sy = yn + ((j + 0.5) / kCoverageSamples - 0.5) * unit;
    for (int i = 0; i < kCoverageSamples; ++i) {
      const double sx = xn + ((i + 0.5) / kCoverageSamples - 0.5) * unit;
      if (!(fisheyeRadius(sx, sy) > 1)) ++inside;
    }
  }
  f.coverage = static_cast<float>(inside) / (kCoverageSamples * kCoverageSamples);
  return f;
}

}  // namespace vorrelind
