#pragma once

#include <cstdint>
#include <vector>

#include "projection/sampling/aim.h"

namespace vorrelind {

enum class Filter { Nearest, Bilinear, Bicubic, Area };

// What one pixel of the square reads from the texture.
struct Footprint {
  // The point the mapping samples (nearest, bilinear, bicubic), and the centre of the area
  // filter's rectangle.
  double col = 0;
  double row = 0;
  // The area filter's weights along each texture axis: the pixel's square carried onto the
  // texture and projected on the axis, a trapezoid, the convolution of two boxes of these widths
  // in texels (one may be 0). colWidth >= W: every column alike.
  float colWidth = 0;
  float colWidth2 = 0;
  float rowWidth = 0;
  float rowWidth2 = 0;
  // The share of the pixel inside the disc: 0 or 1 (the exact test r <= 1) for the point
  // filters, the covered share of the pixel's square for the area filter.
  float coverage = 0;
};

// Works out the footprints of any row of the N x N square, for one texture width, aim and
// filter. The area filter's weights are those of the pixel's square carried onto the texture
// through the mapping's Jacobian, taken apart along the texture's axes (see footprint.cpp for
// the error). REQUIRES: N > 0, W > 0.
class SamplingPlan {
 public:
  SamplingPlan(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W);

  // Footprints of pixels [0, count) of square row Y.
  void row(std::int32_t Y, int count, Footprint* out) const noexcept;
  // Footprints of pixels [x, x + count) of square row Y. REQUIRES: the span lies in the row.
  void span(std::int32_t Y, int x, int count, Footprint* out) const noexcept;
  // Bilinear or bicubic only: the points pixels [x, x + count) of square row Y sample, and their
  // coverage (0 or 1), as span() gives them in its footprints. REQUIRES: filter() is Bilinear or
  // Bicubic; the span lies in the row.
  void points(std::int32_t Y, int x, int count, double* col, double* row,
              float* coverage) const noexcept;
  // Nearest only: the texels pixels [x, x + count) of square row Y read, the rounded points of
  // their footprints (u unwrapped), with v[i] = kOutsideDisc for a pixel outside the disc.
  // REQUIRES: filter() is Nearest; the span lies in the row.
  void texels(std::int32_t Y, int x, int count, std::int32_t* u, std::int32_t* v) const noexcept;

  Filter filter() const noexcept { return filter_; }
  const Aim& aim() const noexcept { return aim_; }
  std::int32_t size() const noexcept { return N_; }
  std::int32_t width() const noexcept { return W_; }

 private:
  // The pixel's covered share, for a pixel within a pixel of the rim.
  float rimCoverage(double xn, double yn) const noexcept;

  Aim aim_;
  Filter filter_;
  std::int32_t N_;
  std::int32_t W_;
  AimMapping mapping_;
  std::vector<double> xn_;  // each column's normalised position
};

}  // namespace vorrelind
