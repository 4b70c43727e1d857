#include "batch/raw/sky_plane_projector.h"

#include <algorithm>
#include <cstring>

#include "batch/raw/sample_depth.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/sky_rows.h"
#include "projection/row_team.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;
// The offset of a pixel that takes no texel: it shows the background.
constexpr std::uint32_t kBackground = 0xFFFFFFFFu;

}  // namespace

SkyPlaneProjector::SkyPlaneProjector(const SkyPlaneSetup& setup)
    : setup_(setup),
      layout_(std::make_unique<TBitmap>(setup.viewWidth, 0, setup.samples)),
      pixelBytes_(static_cast<std::size_t>(setup.samples.pixelBytes())) {
  // The rows are made for a texture of the plane's size and read a blank one (a halved plane:
  // its stretched copy) while the table is made; project binds each frame to them before they
  // read it.
  const bool halved = setup.halving == PlaneHalving::Across;
  const TBitmap blank(halved ? setup.textureWidth - setup.textureWidth / 2 : setup.textureWidth,
                      setup.textureHeight, setup.samples);
  if (halved) {
    stretched_ = std::make_unique<TBitmap>(setup.textureWidth, setup.textureHeight, setup.samples);
    full_ = std::make_unique<TBitmap>(setup.viewWidth, setup.viewRows, setup.samples);
  }
  rows_ = std::make_unique<SkyRows>(halved ? *stretched_ : blank, setup.job, setup.viewWidth,
                                    setup.viewRows, setup.viewWidth, *layout_);
  if (setup.job.sampling.filter != Filter::Nearest) return;
  RowTeam team(RowTeam::machineThreads());
  if (!buildNearestTable(team)) return;
  // What a pixel taking no texel shows does not hang on the texture: the rows' result of any.
  background_ = std::make_unique<TBitmap>(setup.resultWidth(), setup.viewRows, setup.samples);
  makeRows(blank, *background_, team);
}

SkyPlaneProjector::~SkyPlaneProjector() = default;

// Each result pixel's texel as an offset into the plane (a halved plane's column halved): false
// (the rows then serve) when the offsets would not fit 32 bits.
bool SkyPlaneProjector::buildNearestTable(RowTeam& team) {
  const bool halved = setup_.halving == PlaneHalving::Across;
  const std::int32_t planeWidth =
      halved ? setup_.textureWidth - setup_.textureWidth / 2 : setup_.textureWidth;
  stride_ = TBitmap(planeWidth, 0, setup_.samples).stride();
  if (static_cast<std::uint64_t>(setup_.textureHeight) * stride_ >= kBackground) return false;
  const auto columns = static_cast<std::size_t>(setup_.resultWidth());
  offsets_.resize(columns * static_cast<std::size_t>(setup_.viewRows));
  team.run(setup_.viewRows, kBlockRows, [&](int, int begin, int end) {
    int column[kSkySpan];
    int row[kSkySpan];
    std::uint8_t found[kSkySpan];
    for (int Y = begin; Y < end; ++Y) {
      std::uint32_t* out = offsets_.data() + static_cast<std::size_t>(Y) * columns;
      for (int x0 = 0; x0 < setup_.viewWidth; x0 += kSkySpan) {
        const int count = std::min(kSkySpan, setup_.viewWidth - x0);
        rows_->nearestTexels(Y, x0, count, column, row, found);
        for (int i = 0; i < count; ++i) {
          const int X = x0 + i;
          if (halved && X % 2 != 0) continue;
          const int u = halved ? column[i] / 2 : column[i];
          out[halved ? X / 2 : X] =
              found[i] == 0
                  ? kBackground
                  : static_cast<std::uint32_t>(static_cast<std::size_t>(row[i]) * stride_ +
                                               static_cast<std::size_t>(u) * pixelBytes_);
        }
      }
    }
  });
  return true;
}

void SkyPlaneProjector::makeRows(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const bool halved = setup_.halving == PlaneHalving::Across;
  const std::size_t bytes = pixelBytes_;
  TBitmap* view = &target;
  if (halved) {
    // Each texel twice across: the texture at the picture's width.
    const auto W = static_cast<std::size_t>(setup_.textureWidth);
    team.run(setup_.textureHeight, kBlockRows, [&](int, int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const std::uint8_t* in = texture.scanLine(y);
        std::uint8_t* out = stretched_->scanLine(y);
        for (std::size_t u = 0; u < W; ++u) std::memcpy(out + u * bytes, in + u / 2 * bytes, bytes);
      }
    });
    rows_->setTexture(*stretched_, team);
    view = full_.get();
  } else {
    rows_->setTexture(texture, team);
  }
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  const auto columns = static_cast<std::size_t>(setup_.resultWidth());
  team.run(setup_.viewRows, kBlockRows, [&](int worker, int begin, int end) {
    rows_->fillBand(begin, end, *view, begin, 1, caches[static_cast<std::size_t>(worker)]);
    if (!halved) return;
    // The view's even columns are the result's.
    for (int Y = begin; Y < end; ++Y) {
      const std::uint8_t* in = view->scanLine(Y);
      std::uint8_t* out = target.scanLine(Y);
      for (std::size_t X = 0; X < columns; ++X)
        std::memcpy(out + X * bytes, in + 2 * X * bytes, bytes);
    }
  });
}

template <std::size_t Bytes>
void SkyPlaneProjector::gather(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const std::uint8_t* base = texture.scanLine(0);
  const auto columns = static_cast<std::size_t>(setup_.resultWidth());
  const std::size_t bytes = Bytes == 0 ? pixelBytes_ : Bytes;
  team.run(setup_.viewRows, kBlockRows, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      const std::uint32_t* offsets = offsets_.data() + static_cast<std::size_t>(Y) * columns;
      const std::uint8_t* background = background_->scanLine(Y);
      std::uint8_t* out = target.scanLine(Y);
      // Neighbouring pixels may read texels far apart: their reads are asked for ahead.
      constexpr std::size_t kAhead = 32;
      for (std::size_t X = 0; X < columns; ++X, out += bytes) {
        if (X + kAhead < columns && offsets[X + kAhead] != kBackground)
          __builtin_prefetch(base + offsets[X + kAhead]);
        const std::uint32_t offset = offsets[X];
        std::memcpy(out, offset == kBackground ? background + X * bytes : base + offset, bytes);
      }
    }
  });
}

void SkyPlaneProjector::project(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  if (background_ && texture.stride() == stride_) {
    switch (pixelBytes_) {
      case 1:
        gather<1>(texture, target, team);
        break;
      case 2:
        gather<2>(texture, target, team);
        break;
      case 3:
        gather<3>(texture, target, team);
        break;
      case 4:
        gather<4>(texture, target, team);
        break;
      default:
        gather<0>(texture, target, team);
        break;
    }
  } else {
    makeRows(texture, target, team);
  }
  if (setup_.samples.type == SampleType::U16 && setup_.maxSample < 65535)
    clampSamples(target,
                 static_cast<std::size_t>(setup_.resultWidth()) *
                     static_cast<std::size_t>(setup_.samples.channels),
                 setup_.viewRows, setup_.maxSample, team);
}

}  // namespace vorrelind::batch
