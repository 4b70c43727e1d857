#include "batch/plane_projector.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "projection/fisheye_math.h"
#include "projection/fisheye_table.h"
#include "projection/row_team.h"
#include "projection/texel_gather.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;

}  // namespace

PlaneProjector::PlaneProjector(std::int32_t N, std::int32_t W, SampleFormat samples,
                               const Sampling& sampling, std::uint8_t black)
    : N_(N), W_(W), sampling_(sampling), black_(black) {
  if (sampling == Sampling{}) {
    exact_ = std::make_unique<FisheyeTable>(N, W, N, N);
    if (black == 0) return;
    // The disc's span of each row: r grows with |xn| on a row, so the inside is one run.
    insideFirst_.assign(static_cast<std::size_t>(N), 0);
    insideEnd_.assign(static_cast<std::size_t>(N), 0);
    for (std::int32_t Y = 0; Y < N; ++Y) {
      const double yn = normalizedPosition(Y, N);
      std::int32_t first = N;
      std::int32_t end = 0;
      for (std::int32_t X = 0; X < N; ++X) {
        if (fisheyeRadius(normalizedPosition(X, N), yn) > 1) continue;
        first = std::min(first, X);
        end = X + 1;
      }
      insideFirst_[static_cast<std::size_t>(Y)] = std::min(first, end);
      insideEnd_[static_cast<std::size_t>(Y)] = end;
    }
    return;
  }
  table_ = std::make_shared<SamplingTable>(sampling.aim, sampling.filter, N, W, N, N);
  layout_ = std::make_unique<TBitmap>(N, 0, samples);
}

PlaneProjector::~PlaneProjector() = default;

void PlaneProjector::project(TBitmap& texture, TBitmap& target, RowTeam& team) const {
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  if (exact_) {
    const TexelSource source(texture, W_);
    const std::size_t pixelBytes = static_cast<std::size_t>(target.bitsPerPixel() / 8);
    team.run(N_, kBlockRows, [&](int worker, int begin, int end) {
      EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
      for (int Y = begin; Y < end; ++Y) {
        exact_->fillRow(source, Y, target, Y, cache);
        if (insideFirst_.empty()) continue;
        // Outside the disc the table writes zeros; this plane's black is another value.
        std::uint8_t* row = target.scanLine(Y);
        const auto first = static_cast<std::size_t>(insideFirst_[static_cast<std::size_t>(Y)]);
        const auto last = static_cast<std::size_t>(insideEnd_[static_cast<std::size_t>(Y)]);
        std::memset(row, black_, first * pixelBytes);
        std::memset(row + last * pixelBytes, black_,
                    (static_cast<std::size_t>(N_) - last) * pixelBytes);
      }
    });
    return;
  }
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N_, W_, N_, sampling_, *layout_,
                         table_);
  team.run(N_, kBlockRows, [&](int worker, int begin, int end) {
    EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
    for (int Y = begin; Y < end; ++Y) rows.fill(Y, target, Y, cache);
  });
}

}  // namespace vorrelind::batch
