#include "projection/mapping/sky_area_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/cube_edge_texel.h"
#include "projection/mapping/reference_rows.h"
#include "projection/mapping/sky_area.h"
#include "projection/sampling/pixel_writer.h"

namespace vorrelind {

SkyAreaReference::SkyAreaReference(const TBitmap& texture, const SkyJob& job, int resultWidth,
                                   int resultHeight)
    : texture_(texture),
      mapping_(job, resultWidth, resultHeight, texture.Width(), texture.Height()),
      format_(texture.isSampled() ? texture.sampleFormat() : kRgb8),
      resultWidth_(resultWidth),
      wrapWidth_(job.input.kind == SkyInput::Kind::Equirect ? mapping_.faceWidth() : 0) {}

void SkyAreaReference::row(int Y, float* values, float* coverage) const {
  const int channels = format_.channels;
  for (int X = 0; X < resultWidth_; ++X) {
    std::vector<double> value(static_cast<std::size_t>(channels), 0.0);
    pixel(X, Y, value.data(), coverage[X]);
    for (int c = 0; c < channels; ++c)
      values[X * channels + c] = static_cast<float>(value[static_cast<std::size_t>(c)]);
  }
}

void SkyAreaReference::pixel(int X, int Y, double* value, float& coverage) const {
  const int channels = format_.channels;
  coverage = 0;
  // The square's corners: top left, top right, bottom left, bottom right; then its centre.
  SourcePoint corners[4];
  bool in[4];
  in[0] = mapping_.point(X - 0.5, Y - 0.5, corners[0]);
  in[1] = mapping_.point(X + 0.5, Y - 0.5, corners[1]);
  in[2] = mapping_.point(X - 0.5, Y + 0.5, corners[2]);
  in[3] = mapping_.point(X + 0.5, Y + 0.5, corners[3]);
  SourcePoint centre;
  const bool centreIn = mapping_.point(X, Y, centre);
  const int landed = in[0] + in[1] + in[2] + in[3] + centreIn;
  if (landed == 0) return;

  // On a boundary, the share of the coverage grid that lands.
  std::vector<SourcePoint> grid;
  if (landed < 5) {
    for (int b = 0; b < kAreaCoverageSide; ++b)
      for (int a = 0; a < kAreaCoverageSide; ++a) {
        SourcePoint p;
        if (mapping_.point(X + areaOffset(a, kAreaCoverageSide),
                           Y + areaOffset(b, kAreaCoverageSide), p))
          grid.push_back(p);
      }
    if (grid.empty()) return;
  }

  // The mean of the bilinear samples at the square's grid points that land.
  int kx;
  int ky;
  areaGrid(in, corners, wrapWidth_, kx, ky);
  std::vector<double> sample(static_cast<std::size_t>(channels));
  int n = 0;
  const auto add = [&](const SourcePoint& p) {
    bilinear(p, sample.data());
    for (int c = 0; c < channels; ++c) value[c] += sample[static_cast<std::size_t>(c)];
    ++n;
  };
  for (int b = 0; b < ky; ++b)
    for (int a = 0; a < kx; ++a) {
      SourcePoint p;
      if (mapping_.point(X + areaOffset(a, kx), Y + areaOffset(b, ky), p)) add(p);
    }
  // None landed: the centre stands in, or else the coverage grid's points.
  if (n == 0 && centreIn) add(centre);
  if (n == 0)
    for (const SourcePoint& p : grid) add(p);
  if (n == 0) return;
  for (int c = 0; c < channels; ++c) value[c] /= n;
  coverage = landed == 5 ? 1.0f
                         : static_cast<float>(grid.size()) /
                               static_cast<float>(kAreaCoverageSide * kAreaCoverageSide);
}

void SkyAreaReference::bilinear(const SourcePoint& p, double* out) const {
  const int channels = format_.channels;
  const double x0 = std::floor(p.x);
  const double y0 = std::floor(p.y);
  const double fx = p.x - x0;
  const double fy = p.y - y0;
  const auto i = static_cast<std::int64_t>(x0);
  const auto j = static_cast<std::int64_t>(y0);
  // The four texels around the point.
  std::vector<double> t[2][2];
  for (int dj = 0; dj < 2; ++dj)
    for (int di = 0; di < 2; ++di) {
      t[dj][di].assign(static_cast<std::size_t>(channels), 0.0);
      faceTexel(p.face, i + di, j + dj, t[dj][di].data());
    }
  for (int c = 0; c < channels; ++c) {
    const auto k = static_cast<std::size_t>(c);
    const double top = t[0][0][k] + (t[0][1][k] - t[0][0][k]) * fx;
    const double bottom = t[1][0][k] + (t[1][1][k] - t[1][0][k]) * fx;
    out[c] = top + (bottom - top) * fy;
  }
}

void SkyAreaReference::faceTexel(int face, std::int64_t i, std::int64_t j, double* out) const {
  // Through the source's edge rule; a texel the source lacks reads as zeros.
  const auto read = [&](int f, std::int64_t ti, std::int64_t tj, double* values) {
    std::fill(values, values + format_.channels, 0.0);
    int column;
    int row;
    if (mapping_.texel(f, ti, tj, column, row)) texel(column, row, values);
  };
  const bool onFace = i >= 0 && i < mapping_.faceWidth() && j >= 0 && j < mapping_.faceHeight();
  if (mapping_.cube() != nullptr && !onFace)
    return cubeEdgeTexel(*mapping_.cube(), CubeEdgeSample::Bilinear, face, i, j, format_.channels,
                         read, out);
  read(face, i, j, out);
}

// The texel's samples in the texture's scale: an integer over its maximum, a float as it is,
// colours as 8-bit RGB.
void SkyAreaReference::texel(int column, int row, double* out) const {
  readReferenceTexel(texture_, column, row, out);
}

void ProjectSkyAreaReference(const TBitmap& texture, const SkyJob& job, TBitmap& result) {
  writeReferenceRows(SkyAreaReference(texture, job, result.Width(), result.Height()), result,
                     job.sampling.outside);
}

}  // namespace vorrelind
