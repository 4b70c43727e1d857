#pragma once

#include <cstdint>
#include <functional>

namespace vorrelind {

class TBitmap;

// Hands out a bitmap's pixel access when first asked for it; may throw (a picture without
// pixel access), and may create the bitmap (an empty image gets a white one).
using BitmapAccess = std::function<TBitmap&()>;
// Told the rounded percentage before each column.
using ProgressFn = std::function<void(std::int64_t percent)>;

// Fills the top-left N x N square of the canvas with the fisheye of the texture: the texture's
// top row at the centre of the inscribed disc, row Round(W/4) on the rim, its W columns once
// around, black outside the disc. The canvas is asked for at the first pixel written (never when
// N <= 0), the texture at the first pixel inside the disc. progress is called once per column
// X = 0 ... N-1 with Round(X * 100 / N). A failure propagates unchanged, the pixels already
// written staying; W == 0 raises EDivByZero at the first pixel inside the disc.
void ProjectFisheye(const BitmapAccess& texture, const BitmapAccess& canvas, std::int32_t N,
                    std::int32_t W, const ProgressFn& progress);

}  // namespace vorrelind
