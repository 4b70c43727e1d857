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
      out[X] = {static_cast<double>(t.u), static_cast<double>(t.v), 0, 0, 0, 0,
                t.inside ? 1.0f : 0.0f};
      continue;
    }
    const TexturePoint p = mapping_.near(xn, yn);
    out[X] = {p.col, p.row, 0, 0, 0, 0, fisheyeRadius(xn, yn) > 1 ? 0.0f : 1.0f};
  }
}

// The pixel's square carried onto the texture is, to first order, the parallelogram
// J [-1/2, 1/2]^2 (J the mapping's Jacobian in texels per pixel). The mean of the texture's
// bilinear reconstruction over it (see TextureSamples::area) is replaced by a
// separable one: along columns the parallelogram's own projection on the column axis (a
// trapezoid, boxes |J00| and |J01| convolved), along rows its projection on the row axis (boxes
// |J10| and |J11|). The two agree exactly for a texture that varies along one axis only
// (stripes, ramps; up to the reconstruction's box, folded in by its variance) and both
// reproduce the mean and the second moments of the footprint along each axis; what is dropped is
// the parallelogram's shear, the correlation of the two axes, so for a texture with bounded
// derivatives the error is at most |d2f/dcol drow| |J00 J10 + J01 J11| / 12 per pixel (zero on the
// axes of the disc, where J is diagonal for the default aim). For the default aim J is exact up to
// the mapping's curvature: the square covers rows rho +- 1/2 at (W/2N) rows per pixel, and the
// plane's weight r dr dtheta differs from the texture's uniform weight by at most |d f / d rho| /
// (12 rho) (rho in pixels from the centre): under 1% of the local change per pixel beyond 8 pixels
// out. Within half a pixel of a pole (the disc's centre for the default aim) the footprint takes
// every column and the rows from the pole out.
Footprint SamplingPlan::areaFootprint(double xn, double yn) const noexcept {
  const double unit = 2.0 / N_;  // one pixel in normalised units
  const double h = kStep * unit;
  const double W = W_;
  const TexturePoint c = mapping_.near(xn, yn);
  const TexturePoint right = mapping_.near(xn + h, yn);
  const TexturePoint left = mapping_.near(xn - h, yn);
  const TexturePoint down = mapping_.near(xn, yn + h);
  const TexturePoint up = mapping_.near(xn, yn - h);
  const double colX = wrapped(right.col - left.col, W) / (2 * kStep);
  const double colY = wrapped(down.col - up.col, W) / (2 * kStep);
  const double rowX = (right.row - left.row) / (2 * kStep);
  const double rowY = (down.row - up.row) / (2 * kStep);
  Footprint f{c.col,
              c.row,
              static_cast<float>(std::fabs(colX)),
              static_cast<float>(std::fabs(colY)),
              static_cast<float>(std::fabs(rowX)),
              static_cast<float>(std::fabs(rowY)),
              1};

  // Rows per pixel along the fisheye's radius; no direction moves the polar angle faster.
  const double radial = mapping_.rowsPerRadius() * unit;
  const double nadir = W / 2;
  if (c.row - radial / 2 < 0) {
    const double last = c.row + radial / 2;
    f = {c.col, last / 2, static_cast<float>(W), 0, static_cast<float>(last), 0, 1};
  } else if (c.row + radial / 2 > nadir) {
    const double first = c.row - radial / 2;
    f = {c.col, (first + nadir) / 2, static_cast<float>(W), 0, static_cast<float>(nadir - first), 0,
         1};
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
