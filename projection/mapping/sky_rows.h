#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "projection/mapping/sky_area.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_nearest_spans.h"
#include "projection/mapping/sky_row_kernels.h"
#include "projection/mapping/sky_span_mapping.h"
#include "projection/mapping/sky_texels.h"
#include "projection/sampling/pixel_writer.h"

namespace vorrelind {

class EncodeCache;
class RowTeam;
class TBitmap;

// The general mapping's result one row at a time, as SampledRows makes the equirect fisheye's:
// each pixel's source point from the mapping, read by the job's filter through the source's
// edge rule, written through PixelWriter. The filter's loops for the texture's layout are chosen
// once, here; nearest, bilinear and bicubic give SkyReference's values, area those of
// SkyAreaReference.
class SkyRows {
 public:
  // texture: the whole texture, every row in; resultWidth x resultHeight the view's size (N x N
  // for a dome, N x N / 2 for an equirect); columns: the target's width (pixels past the view's
  // width are left as they are; a view wider than the target has only `columns` made); layout:
  // the target's format. Throws what SkyMapping throws. REQUIRES: the texture outlives this
  // object unchanged.
  SkyRows(const TBitmap& texture, const SkyJob& job, int resultWidth, int resultHeight, int columns,
          const TBitmap& layout);
  SkyRows(const SkyRows&) = delete;
  SkyRows& operator=(const SkyRows&) = delete;

  int columns() const noexcept { return columns_; }

  // Nearest only: the texture's column and row of the texel each pixel of [x0, x0 + count) of
  // view row Y takes, found[i] 0 where the pixel takes none (outside, or a texel the source
  // lacks: it then has what fillBand makes of a texture of zeros). REQUIRES: count <= kSkySpan.
  void nearestTexels(std::int32_t Y, int x0, int count, int* columns, int* rows,
                     std::uint8_t* found) const noexcept;

  // Reads another texture of the same size and samples from now on: a stream's next frame,
  // through the mapping worked out once. REQUIRES: no fillBand meanwhile; the team is idle.
  void setTexture(const TBitmap& texture, RowTeam& team) { texels_.rebind(texture, team); }

  // View rows [Y, end): row Y into target row `row`, each next one `step` rows further (1 or
  // -1), made a few columns at a time down all of them so that neighbouring rows find their
  // texels in the cache. Threads may call it at once, each with its own cache.
  void fillBand(std::int32_t Y, std::int32_t end, TBitmap& target, int row, int step,
                EncodeCache& cache) const noexcept;

 private:
  static constexpr int kTile = kSkySpan;  // columns made down a band at a time

  void fillSpan(std::int32_t Y, int x0, int count, TBitmap& target, int row,
                EncodeCache& cache) const noexcept;

  SkyMapping mapping_;
  SkySpanMapping spans_;
  std::unique_ptr<SkyNearestSpans> nearest_;  // nearest's quicker spans, where it has them
  Filter filter_;
  int columns_;
  SkyTexels texels_;
  SkyKernel kernel_;
  std::optional<SkyArea> area_;
  PixelWriter writer_;
};

}  // namespace vorrelind
