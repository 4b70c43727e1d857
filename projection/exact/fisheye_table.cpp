#include "projection/exact/fisheye_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"
#include "runtime/errors.h"

namespace vorrelind {
namespace {

constexpr int kChunk = 256;
constexpr int kBlockRows = 16;
constexpr std::uint32_t kNarrowBlack = 0xFFFFu;
constexpr std::uint64_t kWideBlack = 0xFFFFFFFFull;
constexpr std::int32_t kNarrowLimit = 65535;
constexpr long long kThreadedPixels = 1 << 16;

// Black where the texel cannot exist in any texture (outside the disc, or a negative index).
bool readsTexel(std::int32_t u, std::int32_t v) noexcept {
  return u >= 0 && v >= 0;
}

int threadsFor(long long pixels, int wanted) noexcept {
  if (pixels < kThreadedPixels) return 1;
  return wanted > 0 ? wanted : RowTeam::machineThreads();
}

}  // namespace

FisheyeTable::FisheyeTable(std::int32_t N, std::int32_t W, int canvasWidth, int canvasHeight,
                           int threads)
    : W_(W), canvasWidth_(canvasWidth), canvasHeight_(canvasHeight) {
  if (N <= 0) return;
  if (W == 0 && discHasPixel(N)) throw EDivByZero();
  columns_ = std::clamp(canvasWidth, 0, N);
  rows_ = std::clamp(canvasHeight, 0, N);
  if (columns_ == 0 || rows_ == 0) return;
  const bool narrow = W <= kNarrowLimit;
  const std::size_t entries = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  memory_ =
      PixelMemory::required(entries * (narrow ? sizeof(std::uint32_t) : sizeof(std::uint64_t)));
  entries_ = entries;
  if (narrow) {
    narrow_ = reinterpret_cast<std::uint32_t*>(memory_.get());
  } else {
    wide_ = reinterpret_cast<std::uint64_t*>(memory_.get());
  }
  std::vector<double> xn(static_cast<std::size_t>(columns_));
  for (int X = 0; X < columns_; ++X) xn[static_cast<std::size_t>(X)] = normalizedPosition(X, N);
  const RowTeam::Job job = [&](int, int rowBegin, int rowEnd) {
    std::int32_t u[kChunk];
    std::int32_t v[kChunk];
    for (int Y = rowBegin; Y < rowEnd; ++Y) {
      const double yn = normalizedPosition(Y, N);
      const std::size_t rowStart = static_cast<std::size_t>(Y) * static_cast<std::size_t>(columns_);
      for (int x0 = 0; x0 < columns_; x0 += kChunk) {
        const int count = std::min(kChunk, columns_ - x0);
        traceRow(xn.data() + x0, count, yn, W, u, v);
        for (int i = 0; i < count; ++i) {
          const std::size_t at = rowStart + static_cast<std::size_t>(x0 + i);
          const bool texel = readsTexel(u[i], v[i]);
          const auto cu = static_cast<std::uint32_t>(u[i]);
          const auto cv = static_cast<std::uint32_t>(v[i]);
          if (narrow) {
            narrow_[at] = texel ? cu | cv << 16 : kNarrowBlack << 16;
          } else {
            wide_[at] = texel ? cu | std::uint64_t{cv} << 32 : kWideBlack << 32;
          }
        }
      }
    }
  };
  RowTeam team(threadsFor(static_cast<long long>(entries), threads));
  team.run(rows_, kBlockRows, job);
}

void FisheyeTable::apply(const TBitmap& texture, TBitmap& canvas) const {
  if (canvas.Width() != canvasWidth_ || canvas.Height() != canvasHeight_) {
    throw std::invalid_argument("The fisheye table was made for a " + std::to_string(canvasWidth_) +
                                " x " + std::to_string(canvasHeight_) + " canvas, not for one of " +
                                std::to_string(canvas.Width()) + " x " +
                                std::to_string(canvas.Height()) + " pixels");
  }
  if (columns_ == 0 || rows_ == 0) return;
  const TexelSource source(texture, W_);
  RowTeam team(threadsFor(static_cast<long long>(columns_) * rows_, 0));
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  const RowTeam::Job job = [&](int worker, int rowBegin, int rowEnd) {
    EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
    for (int Y = rowBegin; Y < rowEnd; ++Y) fillRow(source, Y, canvas, Y, cache);
  };
  team.run(rows_, kBlockRows, job);
}

void FisheyeTable::fillRow(const TexelSource& source, int Y, TBitmap& target, int row,
                           EncodeCache& cache) const noexcept {
  std::int32_t u[kChunk];
  std::int32_t v[kChunk];
  const std::size_t rowStart = static_cast<std::size_t>(Y) * static_cast<std::size_t>(columns_);
  for (int x0 = 0; x0 < columns_; x0 += kChunk) {
    const int count = std::min(kChunk, columns_ - x0);
    const std::size_t at = rowStart + static_cast<std::size_t>(x0);
    if (narrow_ != nullptr) {
      for (int i = 0; i < count; ++i) {
        const std::uint32_t entry = narrow_[at + static_cast<std::size_t>(i)];
        u[i] = static_cast<std::int32_t>(entry & 0xFFFFu);
        v[i] = entry >> 16 == kNarrowBlack ? -1 : static_cast<std::int32_t>(entry >> 16);
      }
    } else {
      for (int i = 0; i < count; ++i) {
        const std::uint64_t entry = wide_[at + static_cast<std::size_t>(i)];
        u[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry));
        v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry >> 32));
      }
    }
    gatherRow(source, target, cache, row, x0, count, u, v);
  }
}

}  // namespace vorrelind
