#include "batch/raw/plane_projector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "batch/raw/sample_depth.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_table.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"
#include "projection/sampling/filter_plan.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;
// The offset of a texel the texture does not have: black.
constexpr std::uint32_t kBlackTexel = 0xFFFFFFFFu;

bool isOneSampleInteger(SampleFormat samples) noexcept {
  return samples.channels == 1 && !samples.isFloat();
}

}  // namespace

PlaneProjector::PlaneProjector(const PlaneSetup& setup, std::uint64_t& tableRoom,
                               std::shared_ptr<const SamplingTable> shared)
    : setup_(setup) {
  const std::int32_t N = setup.N;
  const SampleFormat samples = setup.samples;
  pixelBytes_ = static_cast<std::size_t>(samples.pixelBytes());
  if (samples.channels == 1 && samples.type == SampleType::U8) {
    blackPixel_[0] = static_cast<std::uint8_t>(setup.black);
  } else if (isOneSampleInteger(samples)) {
    std::memcpy(blackPixel_, &setup.black, 2);
  } else {
    samplesOfColor(samples, clBlack, blackPixel_);
  }
  if (setup.exact) {
    if (buildDiscRows()) return;
    if (setup.halving == PlaneHalving::None) {
      exact_ = std::make_unique<FisheyeTable>(N, setup.W, N, N);
      if (setup.black == 0) return;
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
    // A plane halved across whose offsets do not fit takes the filtered path's nearest texels,
    // with its black as the outside.
  }
  layout_ = std::make_unique<TBitmap>(N, 0, samples);
  const SamplingTable* table = shared.get();
  if (table != nullptr && table->columns() == N && table->rows() == N) {
    table_ = std::move(shared);
    return;
  }
  // The filter's finished weights where they fit, else the footprints; a plane halved across
  // is weighed as the texture it is stretched to, the picture's width.
  const FilterPlan plan(setup.sampling, N, setup.W, setup.H, samples,
                        TBitmap(setup.W, 0, samples).stride(), tableRoom, setup.maxSample);
  weights_ = plan.shared();
  table_ = plan.footprints();
}

PlaneProjector::~PlaneProjector() = default;

// The exact mapping's texels as offsets into a texture of this height and its row length: false
// (another path then serves) when the offsets would not fit 32 bits or the pixels are of a size
// the gather does not copy.
bool PlaneProjector::buildDiscRows() {
  const std::int32_t N = setup_.N;
  const std::int32_t W = setup_.W;
  const std::int32_t H = setup_.H;
  const bool halved = setup_.halving == PlaneHalving::Across;
  if (N <= 0 || W <= 0 || !discHasPixel(N)) return false;
  if (pixelBytes_ != 1 && pixelBytes_ != 2 && pixelBytes_ != 3 && pixelBytes_ != 4 &&
      pixelBytes_ != 6 && pixelBytes_ != 8)
    return false;
  const std::int32_t textureWidth = halved ? W - W / 2 : W;
  stride_ = TBitmap(textureWidth, 0, setup_.samples).stride();
  if (static_cast<std::uint64_t>(discTextureRows(W)) * stride_ >= kBlackTexel) return false;
  // The result's columns and where each lies in the square: every column, or the even ones.
  const std::int32_t columns = setup_.resultWidth();
  std::vector<double> xn(static_cast<std::size_t>(columns));
  for (std::int32_t X = 0; X < columns; ++X)
    xn[static_cast<std::size_t>(X)] = normalizedPosition(halved ? 2 * X : X, N);
  disc_.resize(static_cast<std::size_t>(N));
  std::atomic<bool> fits{true};
  RowTeam team(RowTeam::machineThreads());
  team.run(N, kBlockRows, [&](int, int begin, int end) {
    std::vector<std::int32_t> u(static_cast<std::size_t>(columns));
    std::vector<std::int32_t> v(static_cast<std::size_t>(columns));
    for (int Y = begin; Y < end; ++Y) {
      traceRow(xn.data(), columns, normalizedPosition(Y, N), W, u.data(), v.data());
      DiscRow& row = disc_[static_cast<std::size_t>(Y)];
      std::int32_t first = 0;
      while (first < columns && v[static_cast<std::size_t>(first)] == kOutsideDisc) ++first;
      std::int32_t last = columns;
      while (last > first && v[static_cast<std::size_t>(last - 1)] == kOutsideDisc) --last;
      row.first = first;
      row.offsets.resize(static_cast<std::size_t>(last - first));
      for (std::int32_t X = first; X < last; ++X) {
        const std::int32_t tu = u[static_cast<std::size_t>(X)];
        const std::int32_t tv = v[static_cast<std::size_t>(X)];
        if (tu < 0 || tu >= W || tv < 0) {
          fits = false;
          return;
        }
        // A texel past the texture's last row reads black, as the exact path's does.
        std::uint32_t& offset = row.offsets[static_cast<std::size_t>(X - first)];
        if (tv >= H) {
          offset = kBlackTexel;
          row.black = true;
        } else {
          const std::int32_t column = halved ? tu / 2 : tu;
          offset = static_cast<std::uint32_t>(static_cast<std::size_t>(tv) * stride_ +
                                              static_cast<std::size_t>(column) * pixelBytes_);
        }
      }
    }
  });
  if (!fits) disc_.clear();
  return fits;
}

void PlaneProjector::fillBlack(std::uint8_t* row, std::size_t from, std::size_t to) const noexcept {
  if (pixelBytes_ == 1 || std::all_of(blackPixel_ + 1, blackPixel_ + pixelBytes_,
                                      [&](std::uint8_t b) { return b == blackPixel_[0]; })) {
    std::memset(row + from * pixelBytes_, blackPixel_[0], (to - from) * pixelBytes_);
    return;
  }
  for (std::size_t x = from; x < to; ++x)
    std::memcpy(row + x * pixelBytes_, blackPixel_, pixelBytes_);
}

template <std::size_t Bytes>
void PlaneProjector::gatherDisc(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const std::uint8_t* base = texture.scanLine(0);
  const auto columns = static_cast<std::size_t>(setup_.resultWidth());
  team.run(setup_.N, kBlockRows, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      const DiscRow& row = disc_[static_cast<std::size_t>(Y)];
      std::uint8_t* out = target.scanLine(Y);
      const auto first = static_cast<std::size_t>(row.first);
      const std::size_t count = row.offsets.size();
      fillBlack(out, 0, first);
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
      fillBlack(out, first + count, columns);
    }
  });
}

void PlaneProjector::projectExact(TBitmap& texture, TBitmap& target, RowTeam& team) const {
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  const TexelSource source(texture, setup_.W);
  const auto N = static_cast<std::size_t>(setup_.N);
  team.run(setup_.N, kBlockRows, [&](int worker, int begin, int end) {
    EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
    for (int Y = begin; Y < end; ++Y) {
      exact_->fillRow(source, Y, target, Y, cache);
      if (insideFirst_.empty()) continue;
      // Outside the disc the table writes zeros; this plane's black is another value.
      std::uint8_t* row = target.scanLine(Y);
      fillBlack(row, 0, static_cast<std::size_t>(insideFirst_[static_cast<std::size_t>(Y)]));
      fillBlack(row, static_cast<std::size_t>(insideEnd_[static_cast<std::size_t>(Y)]), N);
    }
  });
}

void PlaneProjector::projectFiltered(TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const std::int32_t N = setup_.N;
  const bool halved = setup_.halving == PlaneHalving::Across;
  TBitmap* source = &texture;
  TBitmap* square = &target;
  if (halved) {
    if (!stretched_) {
      stretched_ = std::make_unique<TBitmap>(setup_.W, setup_.H, setup_.samples);
      full_ = std::make_unique<TBitmap>(N, N, setup_.samples);
    }
    // Each texel twice across: the texture at the picture's width.
    const std::size_t bytes = pixelBytes_;
    const auto W = static_cast<std::size_t>(setup_.W);
    team.run(setup_.H, kBlockRows, [&](int, int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const std::uint8_t* in = texture.scanLine(y);
        std::uint8_t* out = stretched_->scanLine(y);
        for (std::size_t u = 0; u < W; ++u) std::memcpy(out + u * bytes, in + u / 2 * bytes, bytes);
      }
    });
    source = stretched_.get();
    square = full_.get();
  }
  // The square's even columns are the result's.
  const auto evenColumns = [&](int begin, int end) {
    const std::size_t bytes = pixelBytes_;
    const auto columns = static_cast<std::size_t>(setup_.resultWidth());
    for (int Y = begin; Y < end; ++Y) {
      const std::uint8_t* in = square->scanLine(Y);
      std::uint8_t* out = target.scanLine(Y);
      for (std::size_t X = 0; X < columns; ++X)
        std::memcpy(out + X * bytes, in + 2 * X * bytes, bytes);
    }
  };
  if (weights_ && source->stride() == weights_->plane().stride) {
    weights_->project(*source, *square, team);
    if (halved) team.run(N, kBlockRows, [&](int, int begin, int end) { evenColumns(begin, end); });
    return;
  }
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  const SampledRows rows([&]() -> TBitmap& { return *source; }, N, setup_.W, N, setup_.sampling,
                         *layout_, table_);
  team.run(N, kBlockRows, [&](int worker, int begin, int end) {
    EncodeCache& cache = caches[static_cast<std::size_t>(worker)];
    rows.fillBand(begin, end, *square, begin, 1, cache);
    if (halved) evenColumns(begin, end);
  });
}

void PlaneProjector::project(TBitmap& texture, TBitmap& target, RowTeam& team) const {
  if (!disc_.empty() && texture.stride() == stride_) {
    switch (pixelBytes_) {
      case 1:
        gatherDisc<1>(texture, target, team);
        break;
      case 2:
        gatherDisc<2>(texture, target, team);
        break;
      case 3:
        gatherDisc<3>(texture, target, team);
        break;
      case 4:
        gatherDisc<4>(texture, target, team);
        break;
      case 6:
        gatherDisc<6>(texture, target, team);
        break;
      default:
        gatherDisc<8>(texture, target, team);
        break;
    }
  } else if (exact_) {
    projectExact(texture, target, team);
  } else {
    projectFiltered(texture, target, team);
  }
  if (setup_.samples.type == SampleType::U16 && setup_.maxSample < 65535)
    clampSamples(target,
                 static_cast<std::size_t>(setup_.resultWidth()) *
                     static_cast<std::size_t>(setup_.samples.channels),
                 setup_.N, setup_.maxSample, team);
}

}  // namespace vorrelind::batch
