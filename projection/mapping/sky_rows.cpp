#include "projection/mapping/sky_rows.h"

#include <algorithm>
#include <cstddef>

#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

// The columns of an equirect's turn, for the area filter's measure of its footprints.
int wrapWidth(const SkyJob& job, const SkyMapping& mapping) noexcept {
  return job.input.kind == SkyInput::Kind::Equirect ? mapping.faceWidth() : 0;
}

}  // namespace

SkyRows::SkyRows(const TBitmap& texture, const SkyJob& job, int resultWidth, int resultHeight,
                 int columns, const TBitmap& layout)
    : mapping_(job, resultWidth, resultHeight, texture.Width(), texture.Height()),
      spans_(mapping_, resultWidth),
      filter_(job.sampling.filter),
      columns_(std::clamp(columns, 0, resultWidth)),
      texels_(texture, mapping_, filter_),
      kernel_(skyKernel(filter_, texels_)),
      writer_(texels_.format(), layout, job.sampling.outside) {
  if (filter_ == Filter::Area) area_.emplace(mapping_, spans_, texels_, wrapWidth(job, mapping_));
  if (filter_ == Filter::Nearest) nearest_ = SkyNearestSpans::make(mapping_, resultWidth);
}

void SkyRows::fillBand(std::int32_t Y, std::int32_t end, TBitmap& target, int row, int step,
                       EncodeCache& cache) const noexcept {
  // Column by column of kTile pixels down the band: neighbouring pixels read neighbouring
  // texels, so a tile's texels stay in the cache from one row to the next.
  for (int x0 = 0; x0 < columns_; x0 += kTile) {
    const int count = std::min(kTile, columns_ - x0);
    for (std::int32_t y = Y; y < end; ++y)
      fillSpan(y, x0, count, target, row + (y - Y) * step, cache);
  }
}

void SkyRows::nearestTexels(std::int32_t Y, int x0, int count, int* columns, int* rows,
                            std::uint8_t* found) const noexcept {
  SkySpan span;
  if (nearest_) {
    nearest_->span(Y, x0, count, span);
  } else {
    spans_.span(Y, x0, count, span);
  }
  for (int i = 0; i < count; ++i)
    found[i] = skyNearestTexel(texels_, span, i, columns[i], rows[i]) ? 1 : 0;
}

void SkyRows::fillSpan(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                       EncodeCache& cache) const noexcept {
  float values[kTile * 4];
  float coverage[kTile];
  if (area_) {
    area_->span(Y, x0, count, values, coverage);
    writer_.write(target, row, x0, count, values, coverage, cache);
    return;
  }
  SkySpan span;
  if (nearest_) {
    nearest_->span(Y, x0, count, span);
  } else {
    spans_.span(Y, x0, count, span);
  }
  if (kernel_.storedBgr != nullptr && writer_.writesBgr()) {
    // Straight into the row; the outside, read as black, then takes its colour.
    kernel_.storedBgr(texels_, span, count,
                      target.scanLine(row) + std::size_t{3} * static_cast<std::size_t>(x0));
    writer_.writeOutside(target, row, x0, count, span.inside);
    return;
  }
  if (kernel_.bytes != nullptr && writer_.writesBytes()) {
    std::uint8_t bytes[kTile * 4];
    kernel_.bytes(texels_, span, count, bytes);
    writer_.writeBytes(target, row, x0, count, bytes, span.inside);
    return;
  }
  kernel_.values(texels_, span, count, values);
  for (int i = 0; i < count; ++i) coverage[i] = span.inside[i] != 0 ? 1.0f : 0.0f;
  writer_.write(target, row, x0, count, values, coverage, cache);
}

}  // namespace vorrelind
