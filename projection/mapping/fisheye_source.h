#pragma once

#include <cstdint>

#include "projection/mapping/sky_job.h"
#include "projection/mapping/source_point.h"

namespace vorrelind {

// A fisheye picture through `lens` with field of view `fov`: the largest circle centred in the
// region, its centre at texel coordinate (width / 2, height / 2) and its radius min(width,
// height) / 2 texels, its axis the zenith, x to the right and y down as in the dome's result (so
// that a dome master this tool made reads back as the sky it shows). Directions past its field
// are outside. A filter reaching past the circle (a texel whose centre lies further than the
// radius from the centre) reads the rim's texel along the same ray instead, so that the rim does
// not take in the colour around the disc.
class FisheyeSource {
 public:
  // REQUIRES: a field of view the lens can show (checkLensField).
  FisheyeSource(const TextureRegion& region, Lens lens, double fovDegrees) noexcept;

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
  Lens lens_;
  double halfFov_;  // radians
  double radius_;   // texels
};

}  // namespace vorrelind
