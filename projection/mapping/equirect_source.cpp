#include "projection/mapping/equirect_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorrelind {

bool EquirectSource::point(const Direction& d, SourcePoint& out) const noexcept {
  const double w = region_.width;
  // atan2 keeps its precision near the poles, where acos loses it.
  const double polar = std::atan2(std::sqrt(d.x * d.x + d.y * d.y), d.z);
  const double azimuth = std::atan2(d.y, d.x);
  out = {0, w * (std::numbers::pi - azimuth) / (2 * std::numbers::pi),
         w * polar / (2 * std::numbers::pi)};
  return true;
}

bool EquirectSource::texel(int face, std::int64_t i, std::int64_t j, int& column,
                           int& row) const noexcept {
  if (face != 0) return false;
  const std::int64_t W = region_.width;
  const std::int64_t u = ((i % W) + W) % W;
  column = region_.x + static_cast<int>(u);
  row = region_.y + static_cast<int>(std::clamp<std::int64_t>(j, 0, region_.height - 1));
  return true;
}

}  // namespace vorrelind
