#pragma once

#include <cmath>
#include <cstdint>

#include "projection/mapping/cube_source.h"
#include "projection/mapping/source_point.h"
#include "projection/sampling/filter_weights.h"

namespace vorrelind {

// Most channels a texel has.
inline constexpr int kCubeEdgeMaxChannels = 4;

// How the neighbouring face is sampled for a texel past a face's edge: as the filter reading the
// texel weighs texels, so that the texel carries no more error than that filter makes elsewhere
// (a bilinear value in a bicubic window would leave a faint line of bilinear's error).
enum class CubeEdgeSample { Bilinear, Bicubic };

// The value texel (i, j) of `face`, lying past the face's edges, takes for the filters that
// weigh texels: the neighbouring face's sample at the point the texel's centre shows (on the
// face's plane extended), rather than that face's nearest texel, so that the reconstruction
// carries on across the edge without a step. read(face, i, j, out) gives a texel through the
// source's edge rule, `channels` values into out (zeros where the source has none). The
// neighbour's own texels past its edges are read through `read` for a bilinear sample, and
// valued here bilinearly for a bicubic one (near a corner its window reaches past an edge too);
// no deeper. Bilinear, bicubic and the area filter, plain and fast, all value such a texel here,
// so that they agree to the bit.
// REQUIRES: channels <= kCubeEdgeMaxChannels.
template <class Read>
void cubeEdgeTexel(const CubeSource& cube, CubeEdgeSample sample, int face, std::int64_t i,
                   std::int64_t j, int channels, const Read& read, double* out) {
  SourcePoint across;
  cube.point(cube.faceDirection(face, static_cast<double>(i), static_cast<double>(j)), across);
  const double x0 = std::floor(across.x);
  const double y0 = std::floor(across.y);
  const double fx = across.x - x0;
  const double fy = across.y - y0;
  const auto ai = static_cast<std::int64_t>(x0);
  const auto aj = static_cast<std::int64_t>(y0);
  if (sample == CubeEdgeSample::Bicubic) {
    double wx[4];
    double wy[4];
    cubicWeights(fx, wx);
    cubicWeights(fy, wy);
    double total[kCubeEdgeMaxChannels] = {};
    for (int b = 0; b < 4; ++b) {
      double t[4][kCubeEdgeMaxChannels];
      for (int a = 0; a < 4; ++a) {
        const std::int64_t ti = ai - 1 + a;
        const std::int64_t tj = aj - 1 + b;
        if (ti >= 0 && ti < cube.faceWidth() && tj >= 0 && tj < cube.faceHeight())
          read(across.face, ti, tj, t[a]);
        else
          cubeEdgeTexel(cube, CubeEdgeSample::Bilinear, across.face, ti, tj, channels, read, t[a]);
      }
      for (int c = 0; c < channels; ++c)
        total[c] += wy[b] * (wx[0] * t[0][c] + wx[1] * t[1][c] + wx[2] * t[2][c] + wx[3] * t[3][c]);
    }
    for (int c = 0; c < channels; ++c) out[c] = total[c];
    return;
  }
  double a[kCubeEdgeMaxChannels];
  double b[kCubeEdgeMaxChannels];
  double d[kCubeEdgeMaxChannels];
  double e[kCubeEdgeMaxChannels];
  read(across.face, ai, aj, a);
  read(across.face, ai + 1, aj, b);
  read(across.face, ai, aj + 1, d);
  read(across.face, ai + 1, aj + 1, e);
  for (int c = 0; c < channels; ++c) {
    const double top = a[c] + (b[c] - a[c]) * fx;
    const double bottom = d[c] + (e[c] - d[c]) * fx;
    out[c] = top + (bottom - top) * fy;
  }
}

}  // namespace vorrelind
