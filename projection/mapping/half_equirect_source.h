#pragma once

#include <cstdint>

#include "projection/mapping/sky_job.h"
#include "projection/mapping/source_point.h"

namespace vorrelind {

// Half an equirect panorama, the half of the sky around +y (the disc's bottom edge at the default
// aim, a full panorama's column W / 4): azimuth pi at the region's left edge to 0 at its right
// edge, polar angle 0 at its top edge to pi at its bottom edge, texel (u, v) centred at
// (u + 0.5) / width and (v + 0.5) / height of the way, as ffmpeg v360's hequirect lays it out.
// Directions of the other half (azimuth below 0) are outside. A filter reaching past an edge
// reads the edge texel.
class HalfEquirectSource {
 public:
  explicit HalfEquirectSource(const TextureRegion& region) noexcept : region_(region) {}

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
