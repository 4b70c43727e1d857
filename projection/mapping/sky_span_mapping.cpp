#include "projection/mapping/sky_span_mapping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "projection/exact/fisheye_math.h"
#include "projection/mapping/lens.h"

namespace vorrelind {
namespace {

// r^2 in doubles this far from 1 decides the circle's test r <= 1 without the extended
// precision fisheyeRadius takes.
constexpr double kRimSlack = 1e-9;

bool outsideCircle(double xn, double yn) noexcept {
  const double r2 = xn * xn + yn * yn;
  if (r2 < 1 - kRimSlack) return false;
  if (r2 > 1 + kRimSlack) return true;
  return fisheyeRadius(xn, yn) > 1;
}

}  // namespace

SkySpanMapping::SkySpanMapping(const SkyMapping& mapping, int resultWidth)
    : mapping_(&mapping),
      view_(mapping.job().view),
      rotation_(mapping.job().sampling.aim),
      halfFov_(mapping.job().sampling.aim.fov / 2 * std::numbers::pi / 180),
      centre_(static_cast<long double>(resultWidth) / 2),
      width_(resultWidth) {
  const auto columns = static_cast<std::size_t>(std::max(resultWidth, 0));
  const double turn = 2 * std::numbers::pi / width_;
  for (int edges = 0; edges < 2; ++edges) {
    const std::size_t count = columns + static_cast<std::size_t>(edges);
    const auto position = [&](std::size_t X) { return static_cast<double>(X) - 0.5 * edges; };
    if (view_.kind == SkyView::Kind::Dome) {
      across_[edges].resize(count);
      for (std::size_t X = 0; X < count; ++X) across_[edges][X] = normalised(position(X));
      continue;
    }
    cosAzimuth_[edges].resize(count);
    sinAzimuth_[edges].resize(count);
    for (std::size_t X = 0; X < count; ++X) {
      const double azimuth = std::numbers::pi - position(X) * turn;
      cosAzimuth_[edges][X] = std::cos(azimuth);
      sinAzimuth_[edges][X] = std::sin(azimuth);
    }
  }
}

double SkySpanMapping::normalised(double position) const noexcept {
  return static_cast<double>((static_cast<long double>(position) - centre_ + 0.00001L) / centre_);
}

void SkySpanMapping::span(double Y, int x0, int count, Columns columns,
                          SkySpan& out) const noexcept {
  const int edges = columns == Columns::Edges ? 1 : 0;
  const auto at = static_cast<std::size_t>(x0);
  if (view_.kind == SkyView::Kind::Dome) return domeSpan(Y, across_[edges].data() + at, count, out);
  equirectSpan(Y, cosAzimuth_[edges].data() + at, sinAzimuth_[edges].data() + at, count, out);
}

void SkySpanMapping::domeSpan(double Y, const double* across, int count,
                              SkySpan& out) const noexcept {
  const double yn = normalised(Y);
  const bool circle = view_.frame == Frame::Circle;
  for (int i = 0; i < count; ++i) {
    const double xn = across[i];
    out.inside[i] = 0;
    out.placed[i] = 0;
    if (circle && outsideCircle(xn, yn)) continue;
    // Within the circle r is at most 1, as the view keeps it.
    const double sum = std::sqrt(xn * xn + yn * yn);
    const double r = circle ? std::min(sum, 1.0) : sum;
    const double t = lensAngle(view_.lens, r, halfFov_);
    if (std::isnan(t)) continue;
    const double s = r > 0 ? std::sin(t) / r : 0;
    locate({s * xn, s * yn, std::cos(t)}, i, out);
  }
}

void SkySpanMapping::equirectSpan(double Y, const double* cosAzimuth, const double* sinAzimuth,
                                  int count, SkySpan& out) const noexcept {
  const double polar = Y * (2 * std::numbers::pi / width_);
  const double s = std::sin(polar);
  const double z = std::cos(polar);
  for (int i = 0; i < count; ++i) locate({s * cosAzimuth[i], s * sinAzimuth[i], z}, i, out);
}

void SkySpanMapping::locate(const Direction& d, int i, SkySpan& out) const noexcept {
  SourcePoint p;
  out.inside[i] = mapping_->sourcePoint(rotation_.apply(d), p);
  out.placed[i] = 0;
  out.face[i] = p.face;
  out.x[i] = p.x;
  out.y[i] = p.y;
}

}  // namespace vorrelind
