#pragma once

#include <cstdint>
#include <variant>

#include "projection/mapping/cube_source.h"
#include "projection/mapping/dome_view.h"
#include "projection/mapping/equirect_source.h"
#include "projection/mapping/equirect_view.h"
#include "projection/mapping/fisheye_source.h"
#include "projection/mapping/half_equirect_source.h"
#include "projection/mapping/rotation.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/source_point.h"

namespace vorrelind {

// The general mapping: result pixel -> direction (the view) -> the aim's rotation -> texture
// point (the source). Its conventions, written once:
//
// - Directions: sky_job.h. A dome's pixel X lies at (X - N / 2 + 0.00001) / (N / 2) as the exact
//   mapping places it; an equirect result's pixel (X, Y) shows what an equirect texture's texel
//   (X, Y) holds.
// - Equirect input (the exact mapping's): column W (pi - azimuth) / (2 pi), row W polar / (2 pi),
//   azimuth atan2(y, x), texel centres at integers; W is the region's width. Columns wrap, rows
//   past the region's height read its last row and rows above the zenith its first.
// - Half equirect input: the half of the sky around +y (a full panorama's column W / 4), azimuth
//   pi at the left edge to 0 at the right, polar 0 at the top to pi at the bottom, texel (u, v)
//   centred at (u + 0.5) / width and (v + 0.5) / height of the way (as ffmpeg v360's hequirect
//   places them); the other half is outside. v360's own hequirect is centred on the panorama's
//   centre column instead: `v360=e:he:yaw=-90` writes the half this mapping reads.
// - Cube strips c3x2, c6x1, c1x6: ffmpeg v360's default faces r l u d f b, as cube_source.h
//   lists them, texel (i, j) of a face centred at (i + 0.5) / F of the way across. v360 reads an
//   equirect texel u at (u + 0.5) / W of the turn where this mapping reads it at u / W, so where
//   this mapping reads a W-wide panorama at column c and row r, the strip `v360=e:c3x2` makes of
//   it holds what the panorama has at column c - 0.5 and row r - 0.5: half a texel apart, which
//   no turn of the sky makes up for (it is half a row in polar angle at every latitude).
// - Fisheye input: the largest circle centred in the region, centred at texel coordinate
//   (width / 2, height / 2), radius min(width, height) / 2, axis the zenith, x right, y down;
//   its lens and field of view are the input's. A dome master this tool made reads back as the
//   sky it shows. A texel past the circle reads as the rim's texel along the same ray.
class SkyMapping {
 public:
  // resultWidth x resultHeight: N x N for a dome, N x N / 2 for an equirect view. textureWidth x
  // textureHeight: the whole texture (the input's region, when it has one, lies inside it).
  // Throws std::invalid_argument for a field of view the lens cannot show or a texture the input
  // cannot be (a cube strip whose sides are not 3:2, 6:1, 1:6 of square faces; an empty region or
  // one outside the texture).
  SkyMapping(const SkyJob& job, int resultWidth, int resultHeight, int textureWidth,
             int textureHeight);

  // The source point result position (X, Y) (pixels; pixel (X, Y)'s own point at (X, Y), any
  // position between) shows. False when nothing is there: outside the circle frame, past the
  // lens's reach, or outside what the source covers.
  bool point(double X, double Y, SourcePoint& out) const noexcept;
  // The direction result position (X, Y) shows, in the sky's frame (after the aim); false as
  // above for the view's part.
  bool direction(double X, double Y, Direction& out) const noexcept;
  // The source point of a direction in the sky's frame; false outside what the source covers.
  bool sourcePoint(const Direction& d, SourcePoint& out) const noexcept;
  // Texel (i, j) of `face`, also past its edges, resolved by the source's edge rule to the
  // texture's column and row (the region's offset included): an equirect's columns wrap and its
  // rows clamp; a cube's texel past an edge is read in the neighbouring face; a half equirect's
  // clamp to the region; a fisheye's past its circle is the rim's texel along the same ray.
  // False for a face the source does not have.
  bool texel(int face, std::int64_t i, std::int64_t j, int& column, int& row) const noexcept;
  // The texture position (column, row; texel centres at integers) of a source point. An
  // equirect's column is not wrapped.
  void texturePosition(const SourcePoint& p, double& column, double& row) const noexcept;

  // The cube strip's faces, for what reads past their edges; null for other sources.
  const CubeSource* cube() const noexcept { return std::get_if<CubeSource>(&source_); }

  int faces() const noexcept;
  int faceWidth() const noexcept;
  int faceHeight() const noexcept;
  const SkyJob& job() const noexcept { return job_; }

 private:
  SkyJob job_;
  std::variant<DomeView, EquirectView> view_;
  Rotation rotation_;
  std::variant<EquirectSource, HalfEquirectSource, CubeSource, FisheyeSource> source_;
};

}  // namespace vorrelind
