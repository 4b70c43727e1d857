#pragma once

#include <cstdint>
#include <vector>

#include "projection/mapping/rotation.h"
#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_row_kernels.h"

namespace vorrelind {

// SkyMapping::point for a span of one result row, to the bit: what a column or a row shares
// (a dome's normalised positions, an equirect view's azimuths' sines and cosines, its row's
// polar angle) is worked out once, the rest pixel by pixel in the view's own arithmetic, then
// turned by the aim and located in the source by the mapping itself.
class SkySpanMapping {
 public:
  // Which positions along a row: the pixels' centres x0 + i, or the edges between them,
  // x0 + i - 0.5.
  enum class Columns { Centres, Edges };

  // REQUIRES: mapping outlives this object; its view is resultWidth pixels wide.
  SkySpanMapping(const SkyMapping& mapping, int resultWidth);

  // Pixels [x0, x0 + count) of result row Y. REQUIRES: the span lies in the row; count <=
  // kSkySpan.
  void span(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept {
    span(Y, x0, count, Columns::Centres, out);
  }
  // The points of `count` positions from x0 (centres or edges) at row position Y (any, as
  // SkyMapping::point takes it). REQUIRES: centres within the row, edges within [0, width];
  // count <= kSkySpan + 1.
  void span(double Y, int x0, int count, Columns columns, SkySpan& out) const noexcept;

 private:
  void domeSpan(double Y, const double* across, int count, SkySpan& out) const noexcept;
  void equirectSpan(double Y, const double* cosAzimuth, const double* sinAzimuth, int count,
                    SkySpan& out) const noexcept;
  // The sky's direction d located in the source, into pixel i of out.
  void locate(const Direction& d, int i, SkySpan& out) const noexcept;
  // A dome's pixel position along either axis, normalised as the view places it.
  double normalised(double position) const noexcept;

  const SkyMapping* mapping_;
  SkyView view_;
  Rotation rotation_;
  double halfFov_;
  long double centre_;
  int width_;
  // A dome's normalised column positions, an equirect view's azimuths' cosines and sines: each
  // for the centres, then for the edges.
  std::vector<double> across_[2];
  std::vector<double> cosAzimuth_[2];
  std::vector<double> sinAzimuth_[2];
};

}  // namespace vorrelind
