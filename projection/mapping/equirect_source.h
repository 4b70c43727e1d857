#pragma once

#include <cstdint>

#include "projection/mapping/sky_job.h"
#include "projection/mapping/source_point.h"

namespace vorrelind {

// A full equirect panorama of width W (its region's): azimuth atan2(y, x) at column
// W (pi - azimuth) / (2 pi), polar angle at row W polar / (2 pi), as AimMapping reads it. Columns
// wrap around W; rows past the region's height read its last row, rows above the zenith its
// first (as the filters of the equirect fisheye paths read them).
class EquirectSource {
 public:
  explicit EquirectSource(const TextureRegion& region) noexcept : region_(region) {}

  // Face 0; the column is not wrapped (it lies in [0, W]). Every direction is covered.
  bool point(const Direction& d, SourcePoint& out) const noexcept;
  bool texel(int face, std::int64_t i, std::int64_t j, int& column, int& row) const noexcept;
  void texturePosition(const SourcePoint& p, double& column, double& row) const noexcept {
    column = region_.x + p.x;
    row = region_.y + p.y;
  }
  int faceWidth() const noexcept { return region_.width; }
  int faceHeight() const noexcept { return region_.height; }

 private:
  TextureRegion region_;
};

}  // namespace vorrelind
