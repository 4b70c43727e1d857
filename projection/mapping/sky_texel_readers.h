#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "projection/mapping/cube_edge_texel.h"
#include "projection/mapping/sky_texels.h"
#include "projection/sampling/channel_count.h"
#include "projection/sampling/filter_weights.h"

namespace vorrelind {

// Texel readers, each with its channel count fixed at compile time: texel(column, row) where a
// texel's samples start, none() a texel of zeros (what a texel the source lacks reads as),
// at(texel, c) sample c as a value in the texture's scale. Bytes and floats give the same
// numbers for the same values, so the filters' sums agree to the bit.
struct SkyBgrReader {
  static constexpr int kChannels = 3;
  const SkyTexels* texels;
  const std::uint8_t* texel(int column, int row) const noexcept {
    return texels->bytes(column, row);
  }
  static const std::uint8_t* none() noexcept { return kSkyNoTexel.bytes; }
  static double at(const std::uint8_t* p, int c) noexcept { return kSkyByteValues[p[2 - c]]; }
};

template <int C>
struct SkyByteReader {
  static constexpr int kChannels = C;
  const SkyTexels* texels;
  const std::uint8_t* texel(int column, int row) const noexcept {
    return texels->bytes(column, row);
  }
  static const std::uint8_t* none() noexcept { return kSkyNoTexel.bytes; }
  static double at(const std::uint8_t* p, int c) noexcept { return kSkyByteValues[p[c]]; }
};

template <int C>
struct SkyFloatReader {
  static constexpr int kChannels = C;
  const SkyTexels* texels;
  const float* texel(int column, int row) const noexcept { return texels->floats(column, row); }
  static const float* none() noexcept { return kSkyNoTexel.floats; }
  static double at(const float* p, int c) noexcept { return p[c]; }
};

// Calls use(reader) with the reader of the texels' layout (Converted has none: nearest reads it
// texel by texel).
template <class Use>
void withSkyReader(const SkyTexels& texels, Use use) noexcept {
  if (texels.layout() == SkyTexels::Layout::Bgr24) return use(SkyBgrReader{&texels});
  byChannels(texels.channels(), [&]<int C>(std::integral_constant<int, C>) {
    if (texels.layout() == SkyTexels::Layout::Bytes) return use(SkyByteReader<C>{&texels});
    use(SkyFloatReader<C>{&texels});
  });
}

// Positions this far out are no texel's: the integer conversions below stay defined.
inline bool skyPositionFits(double x, double y) noexcept {
  constexpr double kLimit = 1e15;
  return std::fabs(x) < kLimit && std::fabs(y) < kLimit;
}

// Texel (i, j) of `face` as the reader holds it, zeros where the source has none.
template <class Reader>
inline auto skyTexel(const SkyTexels& texels, const Reader& reader, int face, std::int64_t i,
                     std::int64_t j) noexcept {
  int column;
  int row;
  return texels.locate(face, i, j, column, row) ? reader.texel(column, row) : Reader::none();
}

// The bilinear blend of four values: a, b along the top row, d, e along the bottom.
inline double skyBlend(double a, double b, double d, double e, double fx, double fy) noexcept {
  const double top = a + (b - a) * fx;
  const double bottom = d + (e - d) * fx;
  return top + (bottom - top) * fy;
}

// Texel (i, j) of `face` as values into out: the texel the source's edge rule gives (zeros
// where it has none), but past a cube face's edge the neighbour's sample at the point its
// centre shows (cubeEdgeTexel). The filters' slower road, for windows that reach past a cube
// face's edge.
template <class Reader>
inline void skyTexelValues(const SkyTexels& texels, const Reader& reader, CubeEdgeSample sample,
                           int face, std::int64_t i, std::int64_t j, double* out) noexcept {
  constexpr int C = Reader::kChannels;
  const auto plain = [&](int f, std::int64_t ti, std::int64_t tj, double* values) {
    const auto p = skyTexel(texels, reader, f, ti, tj);
    for (int c = 0; c < C; ++c) values[c] = Reader::at(p, c);
  };
  if (texels.cube() != nullptr && !texels.onFace(i, j))
    return cubeEdgeTexel(*texels.cube(), sample, face, i, j, C, plain, out);
  plain(face, i, j, out);
}

// Bilinear at source point (face, x, y), each channel into out; zeros for a point out of reach.
// Its texels are read straight unless the four reach past a cube face's edge.
template <class Reader>
inline void skyBilinear(const SkyTexels& texels, const Reader& reader, int face, double x, double y,
                        double* out) noexcept {
  constexpr int C = Reader::kChannels;
  if (!skyPositionFits(x, y)) {
    std::fill(out, out + C, 0.0);
    return;
  }
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = x - x0;
  const double fy = y - y0;
  const auto i = static_cast<std::int64_t>(x0);
  const auto j = static_cast<std::int64_t>(y0);
  if (texels.cube() != nullptr && !(texels.onFace(i, j) && texels.onFace(i + 1, j + 1))) {
    double t[4][C];
    for (int k = 0; k < 4; ++k)
      skyTexelValues(texels, reader, CubeEdgeSample::Bilinear, face, i + (k & 1), j + (k >> 1),
                     t[k]);
    for (int c = 0; c < C; ++c) out[c] = skyBlend(t[0][c], t[1][c], t[2][c], t[3][c], fx, fy);
    return;
  }
  const auto pa = skyTexel(texels, reader, face, i, j);
  const auto pb = skyTexel(texels, reader, face, i + 1, j);
  const auto pd = skyTexel(texels, reader, face, i, j + 1);
  const auto pe = skyTexel(texels, reader, face, i + 1, j + 1);
  for (int c = 0; c < C; ++c)
    out[c] = skyBlend(Reader::at(pa, c), Reader::at(pb, c), Reader::at(pd, c), Reader::at(pe, c),
                      fx, fy);
}

// Bicubic (Catmull-Rom, separable: each row's four texels along the columns, then the rows) at
// source point (face, x, y); zeros for a point out of reach. Its texels are read straight
// unless the sixteen reach past a cube face's edge.
template <class Reader>
inline void skyBicubic(const SkyTexels& texels, const Reader& reader, int face, double x, double y,
                       double* out) noexcept {
  constexpr int C = Reader::kChannels;
  if (!skyPositionFits(x, y)) {
    std::fill(out, out + C, 0.0);
    return;
  }
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  double wx[4];
  double wy[4];
  cubicWeights(x - x0, wx);
  cubicWeights(y - y0, wy);
  const auto i = static_cast<std::int64_t>(x0) - 1;
  const auto j = static_cast<std::int64_t>(y0) - 1;
  double total[C] = {};
  if (texels.cube() != nullptr && !(texels.onFace(i, j) && texels.onFace(i + 3, j + 3))) {
    for (int b = 0; b < 4; ++b) {
      double t[4][C];
      for (int a = 0; a < 4; ++a)
        skyTexelValues(texels, reader, CubeEdgeSample::Bicubic, face, i + a, j + b, t[a]);
      for (int c = 0; c < C; ++c)
        total[c] += wy[b] * (wx[0] * t[0][c] + wx[1] * t[1][c] + wx[2] * t[2][c] + wx[3] * t[3][c]);
    }
    for (int c = 0; c < C; ++c) out[c] = total[c];
    return;
  }
  for (int b = 0; b < 4; ++b) {
    decltype(reader.texel(0, 0)) p[4];
    for (int a = 0; a < 4; ++a) p[a] = skyTexel(texels, reader, face, i + a, j + b);
    for (int c = 0; c < C; ++c) {
      const double across = wx[0] * Reader::at(p[0], c) + wx[1] * Reader::at(p[1], c) +
                            wx[2] * Reader::at(p[2], c) + wx[3] * Reader::at(p[3], c);
      total[c] += wy[b] * across;
    }
  }
  for (int c = 0; c < C; ++c) out[c] = total[c];
}

}  // namespace vorrelind
