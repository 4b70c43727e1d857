#pragma once

#include "projection/mapping/sky_job.h"

namespace vorrelind {

// An N x N fisheye result: pixel position (X, Y) to the direction it shows in the dome's frame
// (before the aim). Pixel X lies at the normalised position (X - N / 2 + 0.00001) / (N / 2) as
// the exact mapping places it, the disc's centre the axis (z), x to its right, y down.
class DomeView {
 public:
  // REQUIRES: a field of view the lens can show (checkLensField), N > 0.
  DomeView(Lens lens, Frame frame, double fovDegrees, int N) noexcept;

  // False outside the circle (for the circle frame) or past what the lens reaches.
  bool direction(double X, double Y, Direction& out) const noexcept;

 private:
  Lens lens_;
  Frame frame_;
  double halfFov_;  // radians
  long double centre_;
};

}  // namespace vorrelind
