#include "projection/mapping/fisheye_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "projection/mapping/lens.h"

namespace vorrelind {

FisheyeSource::FisheyeSource(const TextureRegion& region, Lens lens, double fovDegrees) noexcept
    : region_(region),
      lens_(lens),
      halfFov_(fovDegrees / 2 * std::numbers::pi / 180),
      radius_(std::min(region.width, region.height) / 2.0) {}

bool FisheyeSource::point(const Direction& d, SourcePoint& out) const noexcept {
  const double across = std::sqrt(d.x * d.x + d.y * d.y);
  const double t = std::atan2(across, d.z);
  const double r = lensRadius(lens_, t, halfFov_);
  if (!(r <= 1)) return false;  // past the field, or a direction the lens does not show
  if (!(across > 0)) {
    // On the axis: the centre, or for a lens that reaches the opposite pole (a whole sphere) the
    // rim, all of which shows it; its right-hand point stands for it.
    out = {0, region_.width / 2.0 + radius_ * (d.z < 0 ? r : 0), region_.height / 2.0};
    return true;
  }
  const double scale = radius_ * r / across;
  out = {0, region_.width / 2.0 + scale * d.x, region_.height / 2.0 + scale * d.y};
  return true;
}

bool FisheyeSource::texel(int face, std::int64_t i, std::int64_t j, int& column,
                          int& row) const noexcept {
  if (face != 0) return false;
  const double cx = region_.width / 2.0;
  const double cy = region_.height / 2.0;
  const double dx = static_cast<double>(i) - cx;
  const double dy = static_cast<double>(j) - cy;
  const double rho = std::hypot(dx, dy);
  if (rho > radius_) {
    // Past the circle the picture holds no sky (a dome master's outside colour): the texel on
    // the rim along the same ray stands in, the outermost whose centre lies in the circle.
    for (double reach = radius_;; reach -= 0.5) {
      const double s = std::max(reach, 0.0) / rho;
      i = std::lround(cx + dx * s);
      j = std::lround(cy + dy * s);
      if (reach <= 0 ||
          std::hypot(static_cast<double>(i) - cx, static_cast<double>(j) - cy) <= radius_)
        break;
    }
  }
  column = region_.x + static_cast<int>(std::clamp<std::int64_t>(i, 0, region_.width - 1));
  row = region_.y + static_cast<int>(std::clamp<std::int64_t>(j, 0, region_.height - 1));
  return true;
}

}  // namespace vorrelind
