#pragma once

#include <cstdint>

#include "projection/mapping/rotation.h"

namespace vorrelind {

// Where the dome looks and how much of the sky it shows, in degrees.
struct Aim {
  double fov = 180;  // from the zenith to the disc's rim is fov / 2; 1 to 360
  double yaw = 0;    // turns the texture around the zenith: k * 360 / W moves it k columns
  double pitch = 0;  // tilts the dome about the disc's horizontal axis; positive brings the
                     // disc's top edge (texture column 3W/4) towards its centre
  double roll = 0;   // tilts it about the disc's vertical axis; positive brings the disc's right
                     // edge (column W/2) towards its centre

  // fov 180 without rotation: the exact mapping's own point.
  bool isDefault() const noexcept { return fov == 180 && yaw == 0 && pitch == 0 && roll == 0; }
  bool operator==(const Aim&) const noexcept = default;
};

// A continuous texture position: texel (u, v) has its centre at col = u, row = v, so rounding
// gives the texel the exact mapping picks. col is not wrapped (it can lie anywhere in [0, W]
// for the default aim); row runs from 0 at the zenith to W / 2 at the nadir.
struct TexturePoint {
  double col = 0;
  double row = 0;
};

// Where span() writes the mapping's partial derivatives, as absolute values in texels per pixel
// of the square: one entry per pixel in each array.
struct SpanSlopes {
  double unit = 0;  // a pixel in normalised units, 2 / N
  double* colX = nullptr;
  double* colY = nullptr;
  double* rowX = nullptr;
  double* rowY = nullptr;
};

// The general mapping: pixel -> direction on the equidistant fisheye -> rotation -> longitude
// and latitude -> texture position, in double precision. With the default aim it gives the
// exact mapping's point before rounding: col = W (pi - theta) / (2 pi), row = W r / 4, each in
// extended precision as fisheye_math.h evaluates them.
class AimMapping {
 public:
  AimMapping(const Aim& aim, std::int32_t W) noexcept;

  // The point for normalised position (xn, yn); any position, also outside the disc (r > 1).
  TexturePoint at(double xn, double yn) const noexcept;
  // The same in double precision throughout (the default aim's point too, to within a few
  // units in the last place), for footprints' neighbouring points.
  TexturePoint near(double xn, double yn) const noexcept;
  // near() for `count` pixels of one row (normalised positions xn[i], yn), from a vectorised
  // approximation within the bounds stated in aim_span.cpp; with slopes also each pixel's partial
  // derivatives, worked out analytically. Any position; a position at a pole gives finite points
  // (slopes may be infinite or not a number there).
  void span(const double* xn, int count, double yn, double* col, double* row,
            const SpanSlopes* slopes = nullptr) const noexcept;

  bool isDefault() const noexcept { return default_; }
  std::int32_t width() const noexcept { return W_; }
  // Texture rows per unit of the normalised radius along the fisheye's radius: W fov / 720.
  double rowsPerRadius() const noexcept { return rowsPerRadius_; }
  // The polar angle of the disc's centre, in radians: the rotation's image of the zenith.
  double axisPolar() const noexcept;

 private:
  bool default_;
  std::int32_t W_;
  double halfFov_;  // radians
  double rowsPerRadius_;
  Rotation rotation_;
};

}  // namespace vorrelind
