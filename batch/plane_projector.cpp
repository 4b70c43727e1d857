#include "batch/plane_projector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/fisheye_math.h"
#include "projection/fisheye_table.h"
#include "projection/fisheye_trace.h"
#include "projection/row_team.h"
#include "projection/sampling/filter_plan.h"
#include "projection/texel_gather.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;
// The offset of a texel the texture does not have: black.
constexpr std::uint32_t kBlackTexel = 0xFFFFFFFFu;

}  // namespace

PlaneProjector::PlaneProjector(std::int32_t N, std::int32_t W, std::int32_t H, SampleFormat samples,
                               const Sampling& sampling, std::uint8_t black,
                               std::uint64_t& tableRoom)
    : N_(N), W_(W), sampling_(sampling), black_(black) {
  pixelBytes_ = static_cast<std::size_t>(samples.pixelBytes());
  if (samples.channels == 1 && samples.type == SampleType::U8) {
    blackPixel_[0] = black;
  } else {
    samplesOfColor(samples, clBlack, blackPixel_);
  }
  if (sampling == Sampling{}) {
    if (buildDiscRows(H, samples)) return;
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
  plan_ = std::make_unique<FilterPlan>(sampling, N, W, H, samples, TBitmap(W, 0, samples).stride(),
                                       tableRoom);
  layout_ = std::make_unique<TBitmap>(N, 0, samples);
}

PlaneProjector::~PlaneProjector() = default;

// The exact mapping's texels as offsets into a texture of this height and its row length: false
// (the general table then serves) when the offsets would not fit 32 bits or the pixels are of a
// size the gather does not copy.
bool PlaneProjector::buildDiscRows(std::int32_t H, SampleFormat samples) {
  if (N_ <= 0 || W_ <= 0 || !discHasPixel(N_)) return false;
  if (pixelBytes_ != 1 && pixelBytes_ != 3 && pixelBytes_ != 4 && pixelBytes_ != 6) return false;
  stride_ = TBitmap(W_, 0, samples).stride();
  if (static_cast<std::uint64_t>(discTextureRows(W_)) * stride_ >= kBlackTexel) return false;
  std::vector<double> xn(static_cast<std::size_t>(N_));
  for (std::int32_t X = 0; X < N_; ++X) xn[static_cast<std::size_t>(X)] = normalizedPosition(X, N_);
  disc_.resize(static_cast<std::size_t>(N_));
  std::atomic<bool> fits{true};
  RowTeam team(RowTeam::machineThreads());
  team.run(N_, kBlockRows, [&](int, int begin, int end) {
    std::vector<std::int32_t> u(static_cast<std::size_t>(N_));
    std::vector<std::int32_t> v(static_cast<std::size_t>(N_));
    for (int Y = begin; Y < end; ++Y) {
      traceRow(xn.data(), N_, normalizedPosition(Y, N_), W_, u.data(), v.data());
      DiscRow& row = disc_[static_cast<std::size_t>(Y)];
      std::int32_t first = 0;
      while (first < N_ && v[static_cast<std::size_t>(first)] == kOutsideDisc) ++first;
      std::int32_t last = N_;
      while (last > first && v[static_cast<std::size_t>(last - 1)] == kOutsideDisc) --last;
      row.first = first;
      row.offsets.resize(static_cast<std::size_t>(last - first));
      for (std::int32_t X = first; X < last; ++X) {
        const std::int32_t tu = u[static_cast<std::size_t>(X)];
        const std::int32_t tv = v[static_cast<std::size_t>(X)];
        if (tu < 0 || tu >= W_ || tv < 0) {
          fits = false;
          return;
        }
        // A texel past the texture's last row reads black, as the exact path's does.
        std::uint32_t& offset = row.offsets[static_cast<std::size_t>(X - first)];
        if (tv >= H) {
          offset = kBlackTexel;
          row.black = true;
        } else {
          offset = static_cast<std::uint32_t>(static_cast<std::size_t>(tv) * stride_ +
                                              static_cast<std::size_t>(tu) * pixelBytes_);
        }
      }
    }
  });
  if (!fits) disc_.clear();
  return fits;
}

template <std::size_t Bytes>
void PlaneProjector::gatherDisc(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const std::uint8_t* base = texture.scanLine(0);
  team.run(N_, kBlockRows, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      const DiscRow& row = disc_[static_cast<std::size_t>(Y)];
      std::uint8_t* out = target.scanLine(Y);
      const auto first = static_cast<std::size_t>(row.first);
      const std::size_t count = row.offsets.size();
      const auto fill = [&](std::size_t from, std::size_t to) {
        if constexpr (Bytes == 1) {
          std::memset(out + from, blackPixel_[0], to - from);
        } else {
          for (std::size_t x = from; x < to; ++x) std::memcpy(out + x * Bytes, blackPixel_, Bytes);
        }
      };
      fill(0, first);
      const std::uint32_t* offsets = row.offsets.data();
      std::uint8_t* at = out + first * Bytes;
      // Neighbouring pixels read texels far apart: their reads are asked for ahead.
      constexpr std::size_t kAhead = 32;
      if (row.black) {
        for (std::size_t i = 0; i < count; ++i, at += Bytes)
          std::memcpy(at, offsets[i] == kBlackTexel ? blackPixel_ : base + offsets[i], Bytes);
      } else {
        for (std::size_t i = 0; i < count; ++i, at += Bytes) {
          if (i + kAhead < count) __builtin_prefetch(base + offsets[i + kAhead]);
          std::memcpy(at, base + offsets[i], Bytes);
        }
      }
      fill(first + count, static_cast<std::size_t>(N_));
    }
  });
}

void PlaneProjector::project(TBitmap& texture, TBitmap& target, RowTeam& team) const {
  if (!disc_.empty() && texture.stride() == stride_) {
    switch (pixelBytes_) {
      case 1:
        return gatherDisc<1>(texture, target, team);
      case 3:
        return gatherDisc<3>(texture, target, team);
      case 4:
        return gatherDisc<4>(texture, target, team);
      default:
        return gatherDisc<6>(texture, target, team);
    }
  }
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  if (exact_) {
    const TexelSource source(texture, W_);
    team.run(N_, kBlockRows, [&](int worker, int begin, int end) {
      EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
      for (int Y = begin; Y < end; ++Y) {
        exact_->fillRow(source, Y, target, Y, cache);
        if (insideFirst_.empty()) continue;
        // Outside the disc the table writes zeros; this plane's black is another value.
        std::uint8_t* row = target.scanLine(Y);
        const auto first = static_cast<std::size_t>(insideFirst_[static_cast<std::size_t>(Y)]);
        const auto last = static_cast<std::size_t>(insideEnd_[static_cast<std::size_t>(Y)]);
        std::memset(row, black_, first * pixelBytes_);
        std::memset(row + last * pixelBytes_, black_,
                    (static_cast<std::size_t>(N_) - last) * pixelBytes_);
      }
    });
    return;
  }
  const WeightTable* weights = plan_->weights();
  if (weights != nullptr && texture.stride() == weights->plane().stride)
    return weights->project(texture, target, team);
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N_, W_, N_, sampling_, *layout_,
                         plan_->footprints());
  team.run(N_, kBlockRows, [&](int worker, int begin, int end) {
    EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
    rows.fillBand(begin, end, target, begin, 1, cache);
  });
}

}  // namespace vorrelind::batch
