#include "projection/mapping/maps/sky_map_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/exact/fisheye_trace.h"
#include "projection/mapping/sky_row_kernels.h"

namespace vorrelind {
namespace {

constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();

MapSource::Wrap wrapOf(const SkyJob& job, int textureWidth) noexcept {
  if (job.input.kind != SkyInput::Kind::Equirect) return {};
  const SkyInput::Region& region = job.input.region;
  return region.width > 0 ? MapSource::Wrap{region.x, region.width}
                          : MapSource::Wrap{0, textureWidth};
}

double wrapped(double column, MapSource::Wrap wrap) noexcept {
  if (wrap.width <= 0) return column;
  column = wrap.first + std::fmod(column - wrap.first, wrap.width);
  if (column < wrap.first) column += wrap.width;
  // fmod's remainder of a tiny negative number, once added back, can round up to the width.
  return column >= wrap.first + wrap.width ? column - wrap.width : column;
}

}  // namespace

SkyMapSource::SkyMapSource(const SkyJob& job, int resultWidth, int resultHeight, int textureWidth,
                           int textureHeight)
    : mapping_(job, resultWidth, resultHeight, textureWidth, textureHeight),
      spans_(mapping_, resultWidth),
      nearest_(SkyNearestSpans::make(mapping_, resultWidth)),
      width_(resultWidth),
      height_(resultHeight),
      textureWidth_(textureWidth),
      textureHeight_(textureHeight),
      wrap_(wrapOf(job, textureWidth)) {
  if (job.isDomeOfEquirect() && resultWidth > 0 && resultWidth == resultHeight &&
      textureWidth > 0) {
    texels_.emplace(job.sampling.aim, Filter::Nearest, resultWidth, textureWidth);
    points_.emplace(job.sampling.aim, Filter::Bilinear, resultWidth, textureWidth);
  }
}

void SkyMapSource::nearestRow(int Y, std::int32_t* columns, std::int32_t* rows) const noexcept {
  if (texels_) {
    texels_->texels(Y, 0, width_, columns, rows);
    // At the default aim the exact path reads nothing past a texture too short for the disc;
    // an aimed dome reads the last row there, and its columns wrap.
    const bool exact = texels_->aim().isDefault();
    for (int X = 0; X < width_; ++X) {
      if (rows[X] == kOutsideDisc || (exact && rows[X] >= textureHeight_)) {
        columns[X] = rows[X] = -1;
      } else if (!exact) {
        const std::int32_t column = columns[X] % textureWidth_;
        columns[X] = column < 0 ? column + textureWidth_ : column;
        rows[X] = std::clamp(rows[X], 0, textureHeight_ - 1);
      }
    }
    return;
  }
  SkySpan span;
  for (int x0 = 0; x0 < width_; x0 += kSkySpan) {
    const int count = std::min(kSkySpan, width_ - x0);
    if (nearest_) {
      nearest_->span(Y, x0, count, span);
    } else {
      spans_.span(Y, x0, count, span);
    }
    for (int i = 0; i < count; ++i) {
      int column = -1;
      int row = -1;
      // Nearest's rounding as the tool's rows round: ties to the higher texel. A pixel the quick
      // spans placed holds its texel's column and row already.
      if (span.inside[i] != 0 && span.placed[i] != 0) {
        column = static_cast<int>(span.x[i]);
        row = static_cast<int>(span.y[i]);
      } else if (span.inside[i] == 0 ||
                 !mapping_.texel(
                     span.face[i], static_cast<std::int64_t>(std::floor(span.x[i] + 0.5)),
                     static_cast<std::int64_t>(std::floor(span.y[i] + 0.5)), column, row)) {
        column = row = -1;
      }
      columns[x0 + i] = column;
      rows[x0 + i] = row;
    }
  }
}

void SkyMapSource::positionRow(int Y, double* columns, double* rows) const noexcept {
  if (points_) {
    float coverage[kSkySpan];
    for (int x0 = 0; x0 < width_; x0 += kSkySpan) {
      const int count = std::min(kSkySpan, width_ - x0);
      points_->points(Y, x0, count, columns + x0, rows + x0, coverage);
      for (int i = 0; i < count; ++i) {
        if (coverage[i] == 0) {
          columns[x0 + i] = rows[x0 + i] = kNothing;
        } else {
          columns[x0 + i] = wrapped(columns[x0 + i], wrap_);
        }
      }
    }
    return;
  }
  SkySpan span;
  for (int x0 = 0; x0 < width_; x0 += kSkySpan) {
    const int count = std::min(kSkySpan, width_ - x0);
    spans_.span(Y, x0, count, span);
    for (int i = 0; i < count; ++i) {
      double* column = columns + x0 + i;
      double* row = rows + x0 + i;
      if (span.inside[i] == 0) {
        *column = *row = kNothing;
        continue;
      }
      mapping_.texturePosition({span.face[i], span.x[i], span.y[i]}, *column, *row);
      *column = wrapped(*column, wrap_);
    }
  }
}

}  // namespace vorrelind
