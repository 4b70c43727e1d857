#pragma once

#include <cstdint>

#include "projection/exact/fisheye.h"

namespace vorrelind {

// The resampling written as its definition reads: column by column, one pixel at a time, each
// texel read and each pixel written through the bitmaps' canvases. Slow, and the yardstick that
// ProjectFisheye is held to: same pixels, same progress calls, same failures. Same contract as
// ProjectFisheye.
void ProjectFisheyeReference(const BitmapAccess& texture, const BitmapAccess& canvas,
                             std::int32_t N, std::int32_t W, const ProgressFn& progress);

}  // namespace vorrelind
