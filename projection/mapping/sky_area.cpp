#include "projection/mapping/sky_area.h"

#include <cmath>

#include "projection/mapping/sky_texel_readers.h"

namespace vorrelind {
SkyArea::SkyArea(const SkyMapping& mapping, const SkySpanMapping& spans, const SkyTexels& texels,
                 int wrapWidth) noexcept
    : mapping_(&mapping), spans_(&spans), texels_(&texels), wrapWidth_(wrapWidth) {
  withSkyReader(texels, [&]<class Reader>(const Reader&) { span_ = spanOf<Reader>; });
}

// Each corner is shared by the pixels around it: a span maps its row of top corners, its row of
// bottom corners and its centres once, with what a row shares worked out once (SkySpanMapping,
// to the bit SkyMapping::point's), and each pixel's grid only where it needs more than its
// centre.
template <class Reader>
void SkyArea::spanOf(const SkyArea& area, std::int32_t Y, int x0, int count, float* values,
                     float* coverage) noexcept {
  constexpr int C = Reader::kChannels;
  const SkyMapping& mapping = *area.mapping_;
  const SkyTexels& texels = *area.texels_;
  const Reader reader{&texels};
  const double y = Y;
  SkySpan top;
  SkySpan bottom;
  SkySpan centres;
  using Columns = SkySpanMapping::Columns;
  area.spans_->span(y - 0.5, x0, count + 1, Columns::Edges, top);
  area.spans_->span(y + 0.5, x0, count + 1, Columns::Edges, bottom);
  area.spans_->span(y, x0, count, Columns::Centres, centres);
  const auto at = [](const SkySpan& s, int k) { return SourcePoint{s.face[k], s.x[k], s.y[k]}; };
  // Adds the bilinear sample at p to sum.
  const auto add = [&](const SourcePoint& p, double* sum) {
    double value[C];
    skyBilinear(texels, reader, p.face, p.x, p.y, value);
    for (int c = 0; c < C; ++c) sum[c] += value[c];
  };
  for (int i = 0; i < count; ++i, values += C) {
    const double X = x0 + i;
    const SourcePoint centre = at(centres, i);
    const bool centreIn = centres.inside[i] != 0;
    const SourcePoint corners[4] = {at(top, i), at(top, i + 1), at(bottom, i), at(bottom, i + 1)};
    const bool in[4] = {top.inside[i] != 0, top.inside[i + 1] != 0, bottom.inside[i] != 0,
                        bottom.inside[i + 1] != 0};
    const int landed = centreIn + in[0] + in[1] + in[2] + in[3];
    std::fill(values, values + C, 0.0f);
    coverage[i] = 0;
    if (landed == 0) continue;
    // On a boundary: the coverage grid, whose points also stand in for a mean none of the
    // square's grid points gives.
    SourcePoint grid[kAreaCoverageSide * kAreaCoverageSide];
    int gridIn = 0;
    if (landed < 5) {
      for (int b = 0; b < kAreaCoverageSide; ++b)
        for (int a = 0; a < kAreaCoverageSide; ++a)
          if (mapping.point(X + areaOffset(a, kAreaCoverageSide),
                            y + areaOffset(b, kAreaCoverageSide), grid[gridIn]))
            ++gridIn;
      if (gridIn == 0) continue;
    }
    int kx;
    int ky;
    areaGrid(in, corners, area.wrapWidth_, kx, ky);
    double sum[C] = {};
    int n = 0;
    if (kx == 1 && ky == 1) {
      if (centreIn) {
        add(centre, sum);
        n = 1;
      }
    } else {
      for (int b = 0; b < ky; ++b)
        for (int a = 0; a < kx; ++a) {
          SourcePoint p;
          if (!mapping.point(X + areaOffset(a, kx), y + areaOffset(b, ky), p)) continue;
          add(p, sum);
          ++n;
        }
    }
    if (n == 0 && centreIn) {
      add(centre, sum);
      n = 1;
    }
    if (n == 0) {
      for (int k = 0; k < gridIn; ++k) add(grid[k], sum);
      n = gridIn;
    }
    if (n == 0) continue;
    coverage[i] = landed == 5 ? 1.0f
                              : static_cast<float>(gridIn) /
                                    static_cast<float>(kAreaCoverageSide * kAreaCoverageSide);
    for (int c = 0; c < C; ++c) values[c] = static_cast<float>(sum[c] / n);
  }
}

}  // namespace vorrelind
