#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "projection/exact/fisheye.h"
#include "projection/exact/texel_gather.h"

namespace vorrelind {

class TBitmap;

// The fisheye square one row at a time, in any order and from several threads at once, for a
// caller that passes rows on as they are made (the batch tool writes them to the result file
// while later rows are still being made). Row Y gets exactly the pixels that ProjectFisheye
// gives row Y of the square.
class FisheyeRows {
 public:
  // The rows of the N x N square, as far as `columns` columns of it. As in a run, the texture is
  // asked for only when the disc has a pixel, and then W == 0 throws EDivByZero. REQUIRES: N > 0;
  // the texture outlives this object and is not written meanwhile.
  FisheyeRows(const BitmapAccess& texture, std::int32_t N, std::int32_t W, int columns);

  int columns() const noexcept { return static_cast<int>(xn_.size()); }

  // Writes pixels [0, columns()) of square row Y (0 <= Y < N) to row `row` of target, in
  // target's own format. REQUIRES: target has that row and those columns and is not the texture.
  void fill(std::int32_t Y, TBitmap& target, int row, EncodeCache& cache) const noexcept;

 private:
  std::int32_t N_;
  std::int32_t W_;
  std::optional<TexelSource> texels_;  // none when no pixel lies inside the disc
  std::vector<double> xn_;
};

}  // namespace vorrelind
