#include "batch/raw/sky_plane_projector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_rows.h"
#include "projection/row_team.h"
#include "projection/texel_gather.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;

}  // namespace

SkyPlaneProjector::SkyPlaneProjector(const SkyPlaneSetup& setup)
    : setup_(setup), layout_(std::make_unique<TBitmap>(setup.viewWidth, 0, setup.samples)) {
  // The rows are made for a texture of the plane's size; each frame is bound to them in turn.
  // Until the first, they read a blank one (a halved plane: its stretched copy, bound for good).
  std::unique_ptr<TBitmap> blank;
  const TBitmap* texture = nullptr;
  if (setup.halving == PlaneHalving::Across) {
    stretched_ = std::make_unique<TBitmap>(setup.textureWidth, setup.textureHeight, setup.samples);
    full_ = std::make_unique<TBitmap>(setup.viewWidth, setup.viewRows, setup.samples);
    texture = stretched_.get();
  } else {
    blank = std::make_unique<TBitmap>(setup.textureWidth, setup.textureHeight, setup.samples);
    texture = blank.get();
  }
  rows_ = std::make_unique<SkyRows>(*texture, setup.job, setup.viewWidth, setup.viewRows,
                                    setup.viewWidth, *layout_);
}

SkyPlaneProjector::~SkyPlaneProjector() = default;

void SkyPlaneProjector::project(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const bool halved = setup_.halving == PlaneHalving::Across;
  const auto bytes = static_cast<std::size_t>(setup_.samples.pixelBytes());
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
  if (setup_.samples.type == SampleType::U16 && setup_.maxSample < 65535)
    clampToDepth(target, team);
}

// A 10-bit plane holds no sample past 1023: not a filter's overshoot, nor a stray high bit of
// the stream's own.
void SkyPlaneProjector::clampToDepth(TBitmap& target, RowTeam& team) const {
  const std::uint16_t top = setup_.maxSample;
  const auto samples = static_cast<std::size_t>(setup_.resultWidth()) *
                       static_cast<std::size_t>(setup_.samples.channels);
  team.run(setup_.viewRows, kBlockRows, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      std::uint8_t* row = target.scanLine(Y);
      for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        v = std::min(v, top);
        std::memcpy(row + 2 * i, &v, 2);
      }
    }
  });
}

}  // namespace vorrelind::batch
