#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/pixels/pixel_memory.h"
#include "projection/exact/fisheye.h"
#include "projection/sampling/footprint.h"
#include "projection/sampling/pixel_writer.h"
#include "projection/sampling/texture_samples.h"

namespace vorrelind {

class EncodeCache;
class TBitmap;

// How a filtered or aimed square is made.
struct Sampling {
  Filter filter = Filter::Nearest;
  Aim aim;
  Outside outside;
  bool operator==(const Sampling&) const noexcept = default;
};

// The texture rows the sampling can read for texture width W at size N: the default aim's
// disc reaches row W / 4, and its filters a few rows past it; any other aim the rows down to its
// axis's polar angle plus fov / 2, and its filters a few past them (all of them when that reaches
// the nadir).
int sampledTextureRows(const Aim& aim, std::int32_t N, std::int32_t W) noexcept;

// Every pixel's footprint of the N x N square, worked out once for a run of textures of one
// width (the batch tool's frame sequences), on `threads` threads (0: the machine's).
// 40 bytes per pixel of the square the canvas holds: 160 MiB at N = 2048.
class SamplingTable {
 public:
  SamplingTable(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W, int columns,
                int rows, int threads = 0);

  int columns() const noexcept { return columns_; }
  int rows() const noexcept { return rows_; }
  const Footprint* row(int Y) const noexcept {
    return footprints_ + static_cast<std::size_t>(Y) * static_cast<std::size_t>(columns_);
  }
  static std::uint64_t bytesFor(int columns, int rows) noexcept {
    return std::uint64_t{sizeof(Footprint)} * static_cast<std::uint64_t>(columns) *
           static_cast<std::uint64_t>(rows);
  }

 private:
  int columns_;
  int rows_;
  // Plain storage the workers fill row by row: clearing 160 MiB on one thread first took longer
  // than working the footprints out (Footprint's default values would clear it too). In huge
  // pages where the system has them, whose first touch costs far less than that of as many
  // ordinary pages.
  PixelMemory storage_;
  Footprint* footprints_ = nullptr;
};

// The square one row at a time, filtered and aimed, as FisheyeRows makes it for the exact
// mapping. As there, the texture is asked for only when the disc has a pixel.
class SampledRows {
 public:
  // Waits until the texture rows from the one given down are in place; false when they never
  // will be (the reading failed).
  using RowWait = std::function<bool(int row)>;

  // table: the footprints to read, or null to work them out row by row. wait: for a texture still
  // being read, which must then be one the filter reads in place (TextureSamples::readsInPlace);
  // empty when all its rows are in. REQUIRES: N > 0; W > 0 when the disc has a pixel; target (the
  // layout the rows are written to) and texture outlive nothing here but must not change while
  // rows are made.
  SampledRows(const BitmapAccess& texture, std::int32_t N, std::int32_t W, int columns,
              const Sampling& sampling, const TBitmap& layout,
              std::shared_ptr<const SamplingTable> table = nullptr, RowWait wait = {});

  int columns() const noexcept { return columns_; }

  // Writes pixels [0, columns()) of square row Y to row `row` of target (of the layout's
  // format), once the texture rows they read are in; should the reading fail, the rest of the row
  // is left as it is. Threads may call it at once.
  void fill(std::int32_t Y, TBitmap& target, int row, EncodeCache& cache) const noexcept;
  // The same for square rows [Y, end): row Y into row `row` of target, each next one `step` rows
  // further (1 or -1), made a few columns at a time down all of them so that neighbouring rows
  // find their texels in the cache (row after row when the footprints come from the table).
  void fillBand(std::int32_t Y, std::int32_t end, TBitmap& target, int row, int step,
                EncodeCache& cache) const noexcept;

 private:
  static constexpr int kTile = 128;  // columns made down a band at a time; at most kMaxSpan

  // Pixels [x0, x0 + count) of square row Y; false when the texture rows they read never come.
  bool fillSpan(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                EncodeCache& cache) const noexcept;
  bool fillTexels(std::int32_t Y, int x0, int count, TBitmap& target, int row) const noexcept;
  // Whether the filters' bytes can go straight into the target's rows: it stores its pixels as
  // the texture its texels (24-bit BGR, or the same samples).
  bool storesTexels() const noexcept;
  bool fillPoints(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                  EncodeCache& cache) const noexcept;

  int columns_;
  SamplingPlan plan_;
  std::shared_ptr<const SamplingTable> table_;
  RowWait wait_;
  std::optional<TextureSamples> samples_;  // none when no pixel lies inside the disc
  std::optional<PixelWriter> writer_;
};

}  // namespace vorrelind
