#include "projection/sampling/sampled_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"
#include "runtime/errors.h"

namespace vorrelind {

int sampledTextureRows(const Aim& aim, std::int32_t N, std::int32_t W) noexcept {
  // Rows per pixel along the fisheye's radius, the most any footprint spans.
  const double radial = static_cast<double>(W) * aim.fov / 720 * 2.0 / std::max(N, 1);
  if (aim.isDefault()) {
    // The area filter's rows reach half a pixel's rows (W / 2N) past the rim, bicubic two rows.
    const double margin = std::ceil(radial) + 3;
    return static_cast<int>(
        std::min<double>(discTextureRows(W) + margin, std::numeric_limits<int>::max()));
  }
  // The disc's directions lie within fov / 2 of its axis: none is further from the zenith than
  // the axis's own polar angle and that. The pixels partly on the rim reach a pixel's rows
  // further.
  const double polar = AimMapping(aim, W).axisPolar() + aim.fov / 2 * std::numbers::pi / 180;
  if (polar >= std::numbers::pi) return std::numeric_limits<int>::max();
  const double margin = 2 * std::ceil(radial) + 3;
  return static_cast<int>(std::min<double>(std::ceil(W * polar / (2 * std::numbers::pi)) + margin,
                                           std::numeric_limits<int>::max()));
}

SamplingTable::SamplingTable(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W,
                             int columns, int rows, int threads)
    : columns_(std::clamp(columns, 0, N)), rows_(std::clamp(rows, 0, N)) {
  // The storage comes from calloc or a huge-page mapping, both aligned at least as max_align_t.
  static_assert(alignof(Footprint) <= alignof(std::max_align_t));
  storage_ = PixelMemory::required(bytesFor(columns_, rows_));
  footprints_ = reinterpret_cast<Footprint*>(storage_.get());
  const SamplingPlan plan(aim, filter, N, W);
  RowTeam team(threads > 0 ? threads : RowTeam::machineThreads());
  team.run(rows_, 16, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y)
      plan.row(Y, columns_, footprints_ + static_cast<std::size_t>(Y) * columns_);
  });
}

SampledRows::SampledRows(const BitmapAccess& texture, std::int32_t N, std::int32_t W, int columns,
                         const Sampling& sampling, const TBitmap& layout,
                         std::shared_ptr<const SamplingTable> table, RowWait wait)
    : columns_(std::clamp(columns, 0, N)),
      plan_(sampling.aim, sampling.filter, N, std::max(W, 1)),
      table_(std::move(table)),
      wait_(std::move(wait)) {
  SampleFormat format = kRgb8;
  if (discHasPixel(N)) {
    const TBitmap& pixels = texture();
    if (W == 0) throw EDivByZero();  // as the exact mapping's first texel would
    samples_.emplace(pixels, W, sampledTextureRows(sampling.aim, N, W), sampling.filter);
    format = samples_->format();
  }
  writer_.emplace(format, layout, sampling.outside);
}

void SampledRows::fill(std::int32_t Y, TBitmap& target, int row,
                       EncodeCache& cache) const noexcept {
  fillBand(Y, Y + 1, target, row, 1, cache);
}

void SampledRows::fillBand(std::int32_t Y, std::int32_t end, TBitmap& target, int row, int step,
                           EncodeCache& cache) const noexcept {
  // Column by column of kTile pixels down the band: neighbouring pixels read neighbouring texels,
  // so the texels of a tile's rows stay in the cache from one row to the next, where whole rows
  // of the square would each sweep a good part of the texture.
  // Footprints from a table are read row after row instead, as they lie in it: a tile's few
  // bytes of each of its rows would leave the processor little of a stream to fetch ahead.
  const bool tableRows = table_ && end <= table_->rows() && columns_ <= table_->columns();
  const int across = tableRows ? 1 : end - Y;
  for (std::int32_t y0 = Y; y0 < end; y0 += across)
    for (int x0 = 0; x0 < columns_; x0 += kTile) {
      const int count = std::min(kTile, columns_ - x0);
      for (std::int32_t y = y0; y < y0 + across; ++y)
        if (!fillSpan(y, x0, count, target, row + (y - Y) * step, cache)) return;
    }
}

bool SampledRows::fillSpan(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                           EncodeCache& cache) const noexcept {
  const bool usable = samples_ && !samples_->empty();
  const bool fromTable = table_ && Y < table_->rows() && columns_ <= table_->columns();
  if (usable && !fromTable && plan_.filter() == Filter::Nearest && samples_->gathersBytes() &&
      writer_->writesBytes()) {
    return fillTexels(Y, x0, count, target, row);
  }
  if (usable && !fromTable && samples_->filtersPointsToBytes() && writer_->writesBytes())
    return fillPoints(Y, x0, count, target, row, cache);
  float values[kTile * 4];
  float coverage[kTile];
  // Left unset (Footprint's own initialisers would clear 5 KB a span): written before read.
  alignas(Footprint) std::byte ownBytes[sizeof(Footprint) * kTile];
  auto* own = reinterpret_cast<Footprint*>(ownBytes);
  const Footprint* footprints = fromTable ? table_->row(Y) + x0 : own;
  if (usable) {
    if (!fromTable) plan_.span(Y, x0, count, own);
    if (wait_ && !wait_(samples_->firstRow(footprints, count))) return false;
  }
  if (usable && samples_->filtersToBytes() && writer_->writesBytes()) {
    // Filtered bytes into bytes: rounded in the vector loops, with no floats between.
    std::uint8_t bytes[kTile * 4];
    std::uint8_t inside[kTile];
    std::uint8_t leftOver[kTile];
    // Read in order first: footprints from a table lie far out of the cache, and this walk has
    // the processor fetch them ahead of the vector loop.
    for (int i = 0; i < count; ++i) inside[i] = footprints[i].coverage > 0;
    const bool stored = storesTexels();
    if (stored) {
      // Straight into the row; the outside, then the pixels left over, over them.
      const std::size_t pixelBytes = writer_->writesBgr() ? 3 : samples_->channels();
      samples_->filterToStored(footprints, count,
                               target.scanLine(row) + pixelBytes * static_cast<std::size_t>(x0),
                               leftOver);
    } else {
      samples_->filterToBytes(footprints, count, bytes, leftOver);
    }
    // Bitwise, so that the compiler vectorises it: leftOver is 0 or 1.
    std::uint8_t leftBits = 0;
    for (int i = 0; i < count; ++i) {
      inside[i] = static_cast<std::uint8_t>(inside[i] & (leftOver[i] ^ 1));
      leftBits |= leftOver[i];
    }
    const bool anyLeft = leftBits != 0;
    if (stored) {
      writer_->writeOutside(target, row, x0, count, inside);
    } else {
      writer_->writeBytes(target, row, x0, count, bytes, inside);
    }
    // The pixels on the rim and the footprints out of the loops' reach, as floats: sampled
    // together (the vector loops take eight at once), then written one by one.
    if (anyLeft) {
      alignas(Footprint) std::byte restBytes[sizeof(Footprint) * kTile];
      auto* rest = reinterpret_cast<Footprint*>(restBytes);
      int at[kTile];
      int m = 0;
      for (int i = 0; i < count; ++i)
        if (leftOver[i] != 0) {
          rest[m] = footprints[i];
          at[m++] = i;
        }
      samples_->sample(rest, m, values);
      const auto channels = static_cast<std::size_t>(samples_->channels());
      for (int k = 0; k < m; ++k)
        writer_->write(target, row, x0 + at[k], 1, values + static_cast<std::size_t>(k) * channels,
                       &rest[k].coverage, cache);
    }
    return true;
  }
  if (!usable) {
    std::fill(values, values + std::size_t{4} * static_cast<std::size_t>(count), 0.0f);
    std::fill(coverage, coverage + count, 0.0f);
  } else {
    for (int i = 0; i < count; ++i) coverage[i] = footprints[i].coverage;
    samples_->sample(footprints, count, values);
  }
  writer_->write(target, row, x0, count, values, coverage, cache);
  return true;
}

// Bilinear and bicubic on bytes into bytes: the points straight from the mapping into the loop,
// with no footprints between.
bool SampledRows::fillPoints(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                             EncodeCache& cache) const noexcept {
  double col[kTile];
  double rowOf[kTile];
  float coverage[kTile];
  plan_.points(Y, x0, count, col, rowOf, coverage);
  const PointSpan points{col, rowOf, coverage};
  if (wait_ && !wait_(samples_->firstRow(points, count))) return false;
  samples_->prefetch(points, count);
  std::uint8_t inside[kTile];
  for (int i = 0; i < count; ++i) inside[i] = coverage[i] > 0;
  const bool stored = storesTexels();
  const std::size_t pixelBytes = writer_->writesBgr() ? 3 : samples_->channels();
  for (int from = 0; from < count;) {
    const PointSpan rest{col + from, rowOf + from, coverage + from};
    const int n = count - from;
    int done = 0;
    if (stored) {
      // The row holds its pixels as the texture its texels: straight into it, then the outside.
      done = samples_->filterPointsToStored(
          rest, n, target.scanLine(row) + pixelBytes * static_cast<std::size_t>(x0 + from));
      writer_->writeOutside(target, row, x0 + from, done, inside + from);
    } else {
      std::uint8_t bytes[kTile * 4];
      done = samples_->filterPointsToBytes(rest, n, bytes);
      writer_->writeBytes(target, row, x0 + from, done, bytes, inside + from);
    }
    from += done;
    if (from == count) break;
    // A point out of the loop's reach, as a footprint.
    const Footprint f{col[from], rowOf[from], 0, 0, 0, 0, coverage[from]};
    float values[4];
    samples_->sample(&f, 1, values);
    writer_->write(target, row, x0 + from, 1, values, &coverage[from], cache);
    ++from;
  }
  return true;
}

// Nearest on bytes: the texels' bytes straight into the row, with no footprints and no floats.
bool SampledRows::fillTexels(std::int32_t Y, int x0, int count, TBitmap& target,
                             int row) const noexcept {
  std::int32_t u[kTile];
  std::int32_t v[kTile];
  std::uint8_t inside[kTile];
  std::uint8_t bytes[kTile * 4];
  plan_.texels(Y, x0, count, u, v);
  // Plain loops the compiler vectorises: the rows are never negative, and kOutsideDisc (-1)
  // taken unsigned is larger than any of them.
  std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
  for (int i = 0; i < count; ++i) first = std::min(first, static_cast<std::uint32_t>(v[i]));
  for (int i = 0; i < count; ++i) inside[i] = v[i] != kOutsideDisc;
  // As firstRow() for the unrounded rows, which lie within half a row of these; without a
  // covered pixel, the row it gives for none.
  const int from = first == std::numeric_limits<std::uint32_t>::max()
                       ? samples_->firstRow(nullptr, 0)
                       : std::max(static_cast<int>(first) - 2, 0);
  if (wait_ && !wait_(from)) return false;
  if (samples_->gathersBgr() && writer_->writesBgr()) {
    // Straight into the row; the outside, read as black, then takes its colour.
    samples_->gatherBgr(u, v, count,
                        target.scanLine(row) + std::size_t{3} * static_cast<std::size_t>(x0));
    writer_->writeOutside(target, row, x0, count, inside);
    return true;
  }
  samples_->gather(u, v, count, bytes);
  writer_->writeBytes(target, row, x0, count, bytes, inside);
  return true;
}

bool SampledRows::storesTexels() const noexcept {
  return (writer_->writesBgr() && samples_->storesBgr()) ||
         (writer_->writesSamples() && !samples_->storesBgr());
}

}  // namespace vorrelind
