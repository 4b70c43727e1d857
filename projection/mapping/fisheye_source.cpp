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
  const double scale = across > 0 ? radius_ * r / across : 0;
  out = {0, region_.width / 2.0 + scale * d.x, region_.height / 2.0 + scale * d.y};
  return true;
}

bool FisheyeSource::texel(int face, std::int64_t i, std::int64_t j, int& column,
                          int& row) const noexcept {
  if (face != 0) return false;
  column = region_.x + static_cast<int>(std::clamp<std::int64_t>(i, 0, region_.width - 1));
  row = region_.y + static_cast<int>(std::clamp<std::int64_t>(j, 0, region_.height - 1));
  return true;
}

}  // namespace vorrelind
