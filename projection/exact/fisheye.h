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
// around (column 0 at 9 o'clock, counter-clockwise on screen), black outside the disc. Each pixel
// takes exactly one texel, chosen by the extended-precision arithmetic of fisheye_math.h.
//
// - N <= 0 does nothing and asks for nothing.
// - The canvas is asked for at the first pixel written, the texture at the first pixel inside the
//   disc, even where these lie beyond the canvas (writes there are dropped). Texels below the
//   texture's last row, or right of its last column, read as black.
// - progress(Round(X * 100 / N)) is called once per column X = 0 ... N-1, in order, on the calling
//   thread, while no pixel is being written (it may repaint the canvas). The calls come in bursts,
//   one for each band of columns just before the band is filled, so at the call for X the columns
//   of earlier bands are complete.
// - A failure stops the run with exactly the pixels before it written, in column order, and no
//   further progress call: W == 0 raises EDivByZero at the first pixel inside the disc, after the
//   texture was asked for; a throwing texture access fails there too. A throwing progress call for
//   column X leaves exactly the columns before X written.
// The work runs on all cores; the square's pixels beyond the canvas cost nothing but the progress
// calls of their columns. An empty progress function is never called.
void ProjectFisheye(const BitmapAccess& texture, const BitmapAccess& canvas, std::int32_t N,
                    std::int32_t W, const ProgressFn& progress);

}  // namespace vorrelind
