#pragma once

#include "projection/mapping/sky_job.h"

namespace vorrelind {

// A W x W / 2 equirect panorama as the result, in the texture's own convention: pixel (X, Y)
// shows azimuth pi - 2 pi X / W and polar angle 2 pi Y / W (in the dome's frame, before the
// aim), so that an equirect texture taken through it without an aim comes back as it is.
class EquirectView {
 public:
  explicit EquirectView(int W) noexcept : W_(W) {}

  // Every position has a direction (past the poles, the other side of the sky).
  bool direction(double X, double Y, Direction& out) const noexcept;

 private:
  int W_;
};

}  // namespace vorrelind
