#include "projection/mapping/sky_span_mapping.h"

#include <cmath>
#include <numbers>

#include "projection/fisheye_math.h"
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
  if (view_.kind == SkyView::Kind::Dome) {
    across_.resize(columns);
    for (std::size_t X = 0; X < columns; ++X) across_[X] = normalised(static_cast<double>(X));
    return;
  }
  cosAzimuth_.resize(columns);
  sinAzimuth_.resize(columns);
  const double turn = 2 * std::numbers::pi / width_;
  for (std::size_t X = 0; X < columns; ++X) {
    const double azimuth = std::numbers::pi - static_cast<double>(X) * turn;
    cosAzimuth_[X] = std::cos(azimuth);
    sinAzimuth_[X] = std::sin(azimuth);
  }
}

double SkySpanMapping::normalised(double position) const noexcept {
  return static_cast<double>((static_cast<long double>(position) - centre_ + 0.00001L) / centre_);
}

void SkySpanMapping::span(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept {
  if (view_.kind == SkyView::Kind::Dome) return domeSpan(Y, x0, count, out);
  equirectSpan(Y, x0, count, out);
}

void SkySpanMapping::domeSpan(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept {
  const double yn = normalised(Y);
  const bool circle = view_.frame == Frame::Circle;
  for (int i = 0; i < count; ++i) {
    const double xn = across_[static_cast<std::size_t>(x0 + i)];
    out.inside[i] = 0;
    if (circle && outsideCircle(xn, yn)) continue;
    const double r = std::sqrt(xn * xn + yn * yn);
    const double t = lensAngle(view_.lens, r, halfFov_);
    if (std::isnan(t)) continue;
    const double s = r > 0 ? std::sin(t) / r : 0;
    locate({s * xn, s * yn, std::cos(t)}, i, out);
  }
}

void SkySpanMapping::equirectSpan(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept {
  const double polar = Y * (2 * std::numbers::pi / width_);
  const double s = std::sin(polar);
  const double z = std::cos(polar);
  for (int i = 0; i < count; ++i) {
    const auto X = static_cast<std::size_t>(x0 + i);
    locate({s * cosAzimuth_[X], s * sinAzimuth_[X], z}, i, out);
  }
}

void SkySpanMapping::locate(const Direction& d, int i, SkySpan& out) const noexcept {
  SourcePoint p;
  out.inside[i] = mapping_->sourcePoint(rotation_.apply(d), p);
  out.face[i] = p.face;
  out.x[i] = p.x;
  out.y[i] = p.y;
}

}  // namespace vorrelind
