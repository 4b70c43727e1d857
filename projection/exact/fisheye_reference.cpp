#include "projection/exact/fisheye_reference.h"

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"

namespace vorrelind {

void ProjectFisheyeReference(const BitmapAccess& texture, const BitmapAccess& canvas,
                             std::int32_t N, std::int32_t W, const ProgressFn& progress) {
  if (N <= 0) return;
  TBitmap* source = nullptr;  // asked for at the first pixel inside the disc
  TBitmap* target = nullptr;  // asked for at the first pixel written
  for (std::int32_t X = 0; X < N; ++X) {
    if (progress) progress(progressPercent(X, N));
    for (std::int32_t Y = 0; Y < N; ++Y) {
      const double xn = normalizedPosition(X, N);
      const double yn = normalizedPosition(Y, N);
      const double theta = fisheyeAngle(xn, yn);
      const double r = fisheyeRadius(xn, yn);
      TColor color = clBlack;
      if (!(r > 1)) {
        const std::int64_t v = texelRow(W, r);
        const std::int64_t turn = texelTurn(W, theta);
        if (source == nullptr) source = &texture();
        const std::int64_t u = wrapColumn(turn, W);
        // Below the last row (or left of column 0 when W < 0) the read is negative: black.
        color = source->Canvas().Pixels(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v));
      }
      if (target == nullptr) target = &canvas();
      target->Canvas().Pixels(X, Y, color);
    }
  }
}

}  // namespace vorrelind
