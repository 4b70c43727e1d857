#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_span_mapping.h"
#include "projection/mapping/sky_texels.h"

namespace vorrelind {

// The area filter on the general mapping: each result pixel the mean of the texture over the
// pixel's square carried onto the source.
//
// - Coverage: the square's four corners and its centre are mapped; when all five have a source
//   point the pixel is wholly covered, when none has it is outside, else its coverage is the
//   share of a 16 x 16 grid of points over the square that have one (the circle frame's rim, a
//   lens's reach, the edge of what the source covers).
// - Footprint: the corners' source points give the square's extent along each of its sides in
//   the face's texels (the longer of the two opposite sides lying in one face; a side across a
//   face's edge is not measured, and an axis with neither side takes the other's extent, 1
//   without both). An equirect's columns are measured the short way round the wrap.
// - Mean: a grid of kx x ky points over the square, kx and ky each side's extent rounded up and
//   kept within [1, kAreaMaxSide], so that neighbouring points lie no more than a texel apart;
//   each point is mapped on its own (a footprint across a cube's edge reads each face where it
//   lies) and read bilinearly through the source's edge rule, a texel past a cube face's edge
//   taking the neighbouring face's bilinear sample at its centre's direction (so the
//   reconstruction has no step at the edge: no seam); the pixel is the plain mean of the points
//   with a source point (a texel the source lacks reads as zeros). A
//   pixel none of whose grid points lands takes its centre's sample, or, its centre outside too,
//   the mean over the coverage grid's points that land.
// - Bound: at most kAreaMaxSide^2 = 256 mapped points a pixel (and the coverage grid's 256 on a
//   boundary): a footprint longer than kAreaMaxSide texels, near an equirect's pole or in a large
//   reduction, is decimated to that grid, so its time stays bounded and its mean is that of
//   evenly spread bilinear samples.
inline constexpr int kAreaMaxSide = 16;
inline constexpr int kAreaCoverageSide = 16;

// Grid points a side of the square takes for an extent of that many texels.
inline int areaSide(double extent) noexcept {
  if (!(extent < kAreaMaxSide)) return kAreaMaxSide;
  return std::max(1, static_cast<int>(std::ceil(extent)));
}

// Offset of grid point k of n from the pixel's centre, in pixels.
inline double areaOffset(int k, int n) noexcept {
  return (k + 0.5) / n - 0.5;
}

// Length in texels of the side from a to b when both lie in one face, else a negative number;
// wrapWidth: the columns of a full turn (an equirect's, whose wrap is taken the short way), or 0.
inline double areaSideLength(bool aInside, const SourcePoint& a, bool bInside, const SourcePoint& b,
                             int wrapWidth) noexcept {
  if (!aInside || !bInside || a.face != b.face) return -1;
  double dx = std::fabs(b.x - a.x);
  if (wrapWidth > 0 && dx > wrapWidth / 2.0) dx = std::fabs(dx - wrapWidth);
  return std::hypot(dx, b.y - a.y);
}

// The grid's sides from the square's corners (top left, top right, bottom left, bottom right).
inline void areaGrid(const bool* inside, const SourcePoint* corners, int wrapWidth, int& kx,
                     int& ky) noexcept {
  double ex = std::max(areaSideLength(inside[0], corners[0], inside[1], corners[1], wrapWidth),
                       areaSideLength(inside[2], corners[2], inside[3], corners[3], wrapWidth));
  double ey = std::max(areaSideLength(inside[0], corners[0], inside[2], corners[2], wrapWidth),
                       areaSideLength(inside[1], corners[1], inside[3], corners[3], wrapWidth));
  if (ex < 0) ex = ey;
  if (ey < 0) ey = ex;
  if (ex < 0) ex = ey = 1;
  kx = areaSide(ex);
  ky = areaSide(ey);
}

// The area filter's rows for one job, its loops chosen for the texels' layout.
class SkyArea {
 public:
  // spans: the mapping's own spans, for the squares' corners and centres; wrapWidth: the
  // columns of an equirect's turn, 0 for a source that does not wrap. REQUIRES: mapping, spans
  // and texels outlive this object.
  SkyArea(const SkyMapping& mapping, const SkySpanMapping& spans, const SkyTexels& texels,
          int wrapWidth) noexcept;

  // Pixels [x0, x0 + count) of result row Y: channels() values each (0 for a pixel outside)
  // into values, and each one's coverage. REQUIRES: count <= kSkySpan.
  void span(std::int32_t Y, int x0, int count, float* values, float* coverage) const noexcept {
    span_(*this, Y, x0, count, values, coverage);
  }

 private:
  template <class Reader>
  static void spanOf(const SkyArea& area, std::int32_t Y, int x0, int count, float* values,
                     float* coverage) noexcept;

  const SkyMapping* mapping_;
  const SkySpanMapping* spans_;
  const SkyTexels* texels_;
  int wrapWidth_;
  void (*span_)(const SkyArea&, std::int32_t, int, int, float*, float*) noexcept = nullptr;
};

}  // namespace vorrelind
