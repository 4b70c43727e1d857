#pragma once

#include <cstdint>

#include "projection/sampling/aim.h"

namespace vorrelind {

enum class Filter { Nearest, Bilinear, Bicubic, Area };

// What one pixel of the square reads from the texture.
struct Footprint {
  // The point the mapping samples (nearest, bilinear, bicubic), and the centre of the area
  // filter's rectangle.
  double col = 0;
  double row = 0;
  // The area filter's rectangle of texture space, in texels; colExtent >= W: every column.
  float colExtent = 0;
  float rowExtent = 0;
  // The share of the pixel inside the disc: 0 or 1 (the exact test r <= 1) for the point
  // filters, the covered share of the pixel's square for the area filter.
  float coverage = 0;
};

// Works out the footprints of any row of the N x N square, for one texture width, aim and
// filter. The area filter's rectangle is the one with the same second moments along the
// texture's axes as the pixel's square carried onto the texture through the mapping's Jacobian
// (see footprint.cpp for its error). REQUIRES: N > 0, W > 0.
class SamplingPlan {
 public:
  SamplingPlan(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W);

  // Footprints of pixels [0, count) of square row Y.
  void row(std::int32_t Y, int count, Footprint* out) const noexcept;

  Filter filter() const noexcept { return filter_; }
  const Aim& aim() const noexcept { return aim_; }
  std::int32_t size() const noexcept { return N_; }
  std::int32_t width() const noexcept { return W_; }

 private:
  Footprint areaFootprint(double xn, double yn) const noexcept;

  Aim aim_;
  Filter filter_;
  std::int32_t N_;
  std::int32_t W_;
  AimMapping mapping_;
};

}  // namespace vorrelind
