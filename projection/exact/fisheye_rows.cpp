#include "projection/exact/fisheye_rows.h"

#include <algorithm>
#include <iterator>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "runtime/errors.h"

namespace vorrelind {
namespace {

// Pixels traced and gathered together: their texel indices stay on the stack.
constexpr int kChunk = 512;

}  // namespace

FisheyeRows::FisheyeRows(const BitmapAccess& texture, std::int32_t N, std::int32_t W, int columns)
    : N_(N), W_(W) {
  if (discHasPixel(N)) {
    const TBitmap& pixels = texture();
    if (W == 0) throw EDivByZero();  // as the first texel read inside the disc would
    texels_.emplace(pixels, W);
  }
  xn_.resize(static_cast<std::size_t>(std::clamp(columns, 0, N)));
  for (std::size_t X = 0; X < xn_.size(); ++X)
    xn_[X] = normalizedPosition(static_cast<std::int32_t>(X), N);
}

void FisheyeRows::fill(std::int32_t Y, TBitmap& target, int row,
                       EncodeCache& cache) const noexcept {
  std::int32_t u[kChunk];
  std::int32_t v[kChunk];
  const int columns = this->columns();
  if (!texels_) {
    TColor black[kChunk];
    std::fill(std::begin(black), std::end(black), clBlack);
    for (int x0 = 0; x0 < columns; x0 += kChunk)
      target.writeRow(row, x0, std::min(kChunk, columns - x0), black);
    return;
  }
  const double yn = normalizedPosition(Y, N_);
  for (int x0 = 0; x0 < columns; x0 += kChunk) {
    const int count = std::min(kChunk, columns - x0);
    traceRow(xn_.data() + x0, count, yn, W_, u, v);
    gatherRow(*texels_, target, cache, row, x0, count, u, v);
  }
}

}  // namespace vorrelind
