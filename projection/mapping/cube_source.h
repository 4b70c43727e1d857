#pragma once

#include <cstdint>

#include "projection/mapping/sky_job.h"
#include "projection/mapping/source_point.h"

namespace vorrelind {

// A cube map strip as ffmpeg v360 writes it with its default options (face order "rludfb", no
// face rotated, no padding): F x F faces, 3 x 2 of them (r l u / d f b), 6 x 1 or 1 x 6 in the
// order r l u d f b. Texel (i, j) of a face is centred at (i + 0.5) / F and (j + 0.5) / F of the
// way across it, as v360 places them. In the sky's frame (sky_job.h), with each face's right and
// down, as the strip shows it:
//   r  looks to -y (a panorama's column 3W / 4), right -x, down the nadir
//   l  looks to +y (column W / 4), right +x, down the nadir
//   u  looks to the zenith, right -y, down +x (its bottom edge meets f's top edge)
//   d  looks to the nadir, right -y, down -x (its top edge meets f's bottom edge)
//   f  looks to +x (column W / 2, the panorama's centre), right -y, down the nadir
//   b  looks to -x (column 0, the panorama's seam), right +y, down the nadir
// The four side faces stand upright, their left-to-right that of the panorama. (v360's own frame,
// x right, y down, z to the panorama's centre, is (-y, -z, x) in ours.)
class CubeSource {
 public:
  static constexpr int kFaces = 6;

  // REQUIRES: kind is a cube strip, and the region holds it (checkCubeStrip).
  CubeSource(SkyInput::Kind kind, const TextureRegion& region) noexcept;

  bool point(const Direction& d, SourcePoint& out) const noexcept;
  // Past a face's edges: the direction of the texel's centre on the face's extended plane, in
  // the face it falls in, rounded to that face's nearest texel.
  bool texel(int face, std::int64_t i, std::int64_t j, int& column, int& row) const noexcept;
  void texturePosition(const SourcePoint& p, double& column, double& row) const noexcept;
  int faceWidth() const noexcept { return size_; }
  int faceHeight() const noexcept { return size_; }
  // The direction through face point (x, y) (texel coordinates, any value), not normalised.
  Direction faceDirection(int face, double x, double y) const noexcept;

 private:
  int cellColumn(int face) const noexcept;
  int cellRow(int face) const noexcept;

  SkyInput::Kind kind_;
  TextureRegion region_;
  int size_;
};

// Refuses a region that is not the strip's square faces side by side (3 x 2, 6 x 1 or 1 x 6 of
// them). Throws std::invalid_argument.
void checkCubeStrip(SkyInput::Kind kind, const TextureRegion& region);

}  // namespace vorrelind
