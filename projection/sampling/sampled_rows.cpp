#include "projection/sampling/sampled_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "imaging/pixels/bitmap.h"
#include "projection/fisheye_math.h"
#include "projection/fisheye_trace.h"
#include "projection/row_team.h"
#include "projection/texel_gather.h"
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
  static_assert(alignof(Footprint) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  storage_ = std::make_unique_for_overwrite<std::byte[]>(bytesFor(columns_, rows_));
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
  constexpr int kSpan = PixelWriter::kMaxSpan;
  float values[kSpan * 4];
  float coverage[kSpan];
  const bool usable = samples_ && !samples_->empty();
  const int channels = usable ? samples_->channels() : 3;
  const bool fromTable = table_ && Y < table_->rows() && columns_ <= table_->columns();
  Footprint own[kSpan];
  if (usable && !fromTable && plan_.filter() == Filter::Nearest && samples_->gathersBytes() &&
      writer_->writesBytes()) {
    return fillTexels(Y, target, row);
  }
  // Filtered bytes into bytes: rounded in the vector loops, with no floats between.
  const bool toBytes = usable && samples_->filtersToBytes() && writer_->writesBytes();
  for (int x0 = 0; x0 < columns_; x0 += kSpan) {
    const int count = std::min(kSpan, columns_ - x0);
    if (toBytes) {
      const Footprint* footprints = fromTable ? table_->row(Y) + x0 : own;
      if (!fromTable) plan_.span(Y, x0, count, own);
      if (wait_ && !wait_(samples_->firstRow(footprints, count))) return;
      std::uint8_t bytes[kSpan * 4];
      std::uint8_t inside[kSpan];
      std::uint8_t leftOver[kSpan];
      samples_->filterToBytes(footprints, count, bytes, leftOver);
      bool anyLeft = false;
      for (int i = 0; i < count; ++i) {
        inside[i] = footprints[i].coverage > 0 && leftOver[i] == 0;
        anyLeft = anyLeft || leftOver[i] != 0;
      }
      writer_->writeBytes(target, row, x0, count, bytes, inside);
      if (!anyLeft) continue;
      // The pixels on the rim and the footprints out of the loops' reach, one by one as floats.
      for (int i = 0; i < count; ++i) {
        if (leftOver[i] == 0) continue;
        samples_->sample(footprints + i, 1, values);
        writer_->write(target, row, x0 + i, 1, values, &footprints[i].coverage, cache);
      }
      continue;
    }
    if (!usable) {
      std::fill(values, values + static_cast<std::size_t>(count) * channels, 0.0f);
      std::fill(coverage, coverage + count, 0.0f);
    } else {
      const Footprint* footprints = own;
      if (fromTable) {
        footprints = table_->row(Y) + x0;
      } else {
        plan_.span(Y, x0, count, own);
      }
      if (wait_ && !wait_(samples_->firstRow(footprints, count))) return;
      for (int i = 0; i < count; ++i) coverage[i] = footprints[i].coverage;
      samples_->sample(footprints, count, values);
    }
    writer_->write(target, row, x0, count, values, coverage, cache);
  }
}

// Nearest on bytes: the texels' bytes straight into the row, with no footprints and no floats.
void SampledRows::fillTexels(std::int32_t Y, TBitmap& target, int row) const noexcept {
  constexpr int kSpan = PixelWriter::kMaxSpan;
  std::int32_t u[kSpan];
  std::int32_t v[kSpan];
  std::uint8_t inside[kSpan];
  std::uint8_t bytes[kSpan * 4];
  for (int x0 = 0; x0 < columns_; x0 += kSpan) {
    const int count = std::min(kSpan, columns_ - x0);
    plan_.texels(Y, x0, count, u, v);
    int first = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
      inside[i] = v[i] != kOutsideDisc;
      first = std::min(first, inside[i] != 0 ? v[i] : first);
    }
    // As firstRow() for the unrounded rows, which lie within half a row of these; without a
    // covered pixel, the row it gives for none.
    const int from = first == std::numeric_limits<int>::max() ? samples_->firstRow(nullptr, 0)
                                                              : std::max(first - 2, 0);
    if (wait_ && !wait_(from)) return;
    if (samples_->gathersBgr() && writer_->writesBgr()) {
      // Straight into the row; the outside, read as black, then takes its colour.
      samples_->gatherBgr(u, v, count,
                          target.scanLine(row) + std::size_t{3} * static_cast<std::size_t>(x0));
      writer_->writeOutside(target, row, x0, count, inside);
      continue;
    }
    samples_->gather(u, v, count, bytes);
    writer_->writeBytes(target, row, x0, count, bytes, inside);
  }
}

}  // namespace vorrelind
