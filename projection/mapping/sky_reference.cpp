#include "projection/mapping/sky_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/cube_edge_texel.h"
#include "projection/mapping/reference_rows.h"
#include "projection/sampling/filter_weights.h"
#include "projection/sampling/pixel_writer.h"

namespace vorrelind {

SkyReference::SkyReference(const TBitmap& texture, const SkyJob& job, int resultWidth,
                           int resultHeight)
    : texture_(&texture),
      mapping_(job, resultWidth, resultHeight, texture.Width(), texture.Height()),
      filter_(job.sampling.filter),
      format_(texture.isSampled() ? texture.sampleFormat() : kRgb8),
      width_(resultWidth) {
  if (filter_ == Filter::Area)
    throw std::invalid_argument("the plain reference of the general mapping has no area filter");
}

void SkyReference::readTexel(int face, std::int64_t i, std::int64_t j, double* out) const noexcept {
  int column = 0;
  int row = 0;
  if (!mapping_.texel(face, i, j, column, row)) {
    std::fill(out, out + format_.channels, 0.0);
    return;
  }
  readReferenceTexel(*texture_, column, row, out);
}

void SkyReference::weighedTexel(int face, std::int64_t i, std::int64_t j,
                                double* out) const noexcept {
  const bool onFace = i >= 0 && i < mapping_.faceWidth() && j >= 0 && j < mapping_.faceHeight();
  if (mapping_.cube() == nullptr || onFace) return readTexel(face, i, j, out);
  const CubeEdgeSample sample =
      filter_ == Filter::Bicubic ? CubeEdgeSample::Bicubic : CubeEdgeSample::Bilinear;
  cubeEdgeTexel(
      *mapping_.cube(), sample, face, i, j, format_.channels,
      [&](int f, std::int64_t ti, std::int64_t tj, double* values) {
        readTexel(f, ti, tj, values);
      },
      out);
}

void SkyReference::filter(const SourcePoint& p, float* out) const noexcept {
  const int C = format_.channels;
  double texel[kCubeEdgeMaxChannels];
  if (filter_ == Filter::Nearest) {
    readTexel(p.face, static_cast<std::int64_t>(std::floor(p.x + 0.5)),
              static_cast<std::int64_t>(std::floor(p.y + 0.5)), texel);
    for (int c = 0; c < C; ++c) out[c] = static_cast<float>(texel[c]);
    return;
  }
  const double x = std::floor(p.x);
  const double y = std::floor(p.y);
  const auto i = static_cast<std::int64_t>(x);
  const auto j = static_cast<std::int64_t>(y);
  if (filter_ == Filter::Bilinear) {
    const double fx = p.x - x;
    const double fy = p.y - y;
    double a[kCubeEdgeMaxChannels], b[kCubeEdgeMaxChannels], d[kCubeEdgeMaxChannels],
        e[kCubeEdgeMaxChannels];
    weighedTexel(p.face, i, j, a);
    weighedTexel(p.face, i + 1, j, b);
    weighedTexel(p.face, i, j + 1, d);
    weighedTexel(p.face, i + 1, j + 1, e);
    for (int c = 0; c < C; ++c) {
      const double top = a[c] + (b[c] - a[c]) * fx;
      const double bottom = d[c] + (e[c] - d[c]) * fx;
      out[c] = static_cast<float>(top + (bottom - top) * fy);
    }
    return;
  }
  // Bicubic: each row's four texels weighed along the columns, then the rows.
  double wx[4];
  double wy[4];
  cubicWeights(p.x - x, wx);
  cubicWeights(p.y - y, wy);
  double total[4] = {};
  for (int row = 0; row < 4; ++row) {
    double across[4] = {};
    for (int k = 0; k < 4; ++k) {
      weighedTexel(p.face, i - 1 + k, j - 1 + row, texel);
      for (int c = 0; c < C; ++c) across[c] += wx[k] * texel[c];
    }
    for (int c = 0; c < C; ++c) total[c] += wy[row] * across[c];
  }
  for (int c = 0; c < C; ++c) out[c] = static_cast<float>(total[c]);
}

void SkyReference::row(int Y, float* values, float* coverage) const {
  const int C = format_.channels;
  for (int X = 0; X < width_; ++X) {
    float* out = values + static_cast<std::ptrdiff_t>(X) * C;
    SourcePoint p;
    if (!mapping_.point(X, Y, p)) {
      std::fill(out, out + C, 0.0f);
      coverage[X] = 0;
      continue;
    }
    filter(p, out);
    coverage[X] = 1;
  }
}

void ProjectSkyReference(const TBitmap& texture, const SkyJob& job, TBitmap& result) {
  writeReferenceRows(SkyReference(texture, job, result.Width(), result.Height()), result,
                     job.sampling.outside);
}

}  // namespace vorrelind
