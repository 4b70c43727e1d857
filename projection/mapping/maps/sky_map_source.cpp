#include "projection/mapping/maps/sky_map_source.h"

#include <cmath>
#include <limits>
#include <vector>

#include "projection/fisheye_math.h"
#include "projection/fisheye_trace.h"

namespace vorrelind {
namespace {

constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();

MapSource::Wrap wrapOf(const SkyJob& job, int textureWidth) noexcept {
  if (job.input.kind != SkyInput::Kind::Equirect) return {};
  const SkyInput::Region& region = job.input.region;
  return region.width > 0 ? MapSource::Wrap{region.x, region.width}
                          : MapSource::Wrap{0, textureWidth};
}

}  // namespace

SkyMapSource::SkyMapSource(const SkyJob& job, int resultWidth, int resultHeight, int textureWidth,
                           int textureHeight)
    : mapping_(job, resultWidth, resultHeight, textureWidth, textureHeight),
      width_(resultWidth),
      height_(resultHeight),
      textureWidth_(textureWidth),
      textureHeight_(textureHeight),
      wrap_(wrapOf(job, textureWidth)),
      exact_(job.isDomeOfEquirect() && job.sampling.aim.isDefault() && resultWidth > 0 &&
             resultWidth == resultHeight) {}

void SkyMapSource::nearestRow(int Y, std::int32_t* columns, std::int32_t* rows) const noexcept {
  if (exact_) {
    thread_local std::vector<double> xn;
    xn.resize(static_cast<std::size_t>(width_));
    for (int X = 0; X < width_; ++X)
      xn[static_cast<std::size_t>(X)] = normalizedPosition(X, width_);
    traceRow(xn.data(), width_, normalizedPosition(Y, width_), textureWidth_, columns, rows);
    for (int X = 0; X < width_; ++X) {
      // Outside the disc, and past a texture too short for it, the exact path reads nothing.
      if (rows[X] == kOutsideDisc || rows[X] >= textureHeight_) columns[X] = rows[X] = -1;
    }
    return;
  }
  for (int X = 0; X < width_; ++X) {
    SourcePoint p;
    int column = -1;
    int row = -1;
    // Nearest's rounding as the general mapping's reference rounds: ties to the higher texel.
    if (!mapping_.point(X, Y, p) ||
        !mapping_.texel(p.face, static_cast<std::int64_t>(std::floor(p.x + 0.5)),
                        static_cast<std::int64_t>(std::floor(p.y + 0.5)), column, row)) {
      column = row = -1;
    }
    columns[X] = column;
    rows[X] = row;
  }
}

void SkyMapSource::positionRow(int Y, double* columns, double* rows) const noexcept {
  for (int X = 0; X < width_; ++X) {
    SourcePoint p;
    if (!mapping_.point(X, Y, p)) {
      columns[X] = rows[X] = kNothing;
      continue;
    }
    double column = 0;
    double row = 0;
    mapping_.texturePosition(p, column, row);
    if (wrap_.width > 0) {
      column = wrap_.first + std::fmod(column - wrap_.first, wrap_.width);
      if (column < wrap_.first) column += wrap_.width;
      if (column >= wrap_.first + wrap_.width) column -= wrap_.width;
    }
    columns[X] = column;
    rows[X] = row;
  }
}

}  // namespace vorrelind
