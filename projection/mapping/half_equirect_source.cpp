#include "projection/mapping/half_equirect_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorrelind {

bool HalfEquirectSource::point(const Direction& d, SourcePoint& out) const noexcept {
  const double azimuth = std::atan2(d.y, d.x);
  if (azimuth < 0) return false;
  const double polar = std::atan2(std::sqrt(d.x * d.x + d.y * d.y), d.z);
  out = {0, region_.width * (std::numbers::pi - azimuth) / std::numbers::pi - 0.5,
         region_.height * polar / std::numbers::pi - 0.5};
  return true;
}

bool HalfEquirectSource::texel(int face, std::int64_t i, std::int64_t j, int& column,
                               int& row) const noexcept {
  if (face != 0) return false;
  column = region_.x + static_cast<int>(std::clamp<std::int64_t>(i, 0, region_.width - 1));
  row = region_.y + static_cast<int>(std::clamp<std::int64_t>(j, 0, region_.height - 1));
  return true;
}

}  // namespace vorrelind
