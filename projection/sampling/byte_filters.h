#pragma once

#include <algorithm>
#include <cstdint>

#include "projection/sampling/footprint.h"
#include "projection/sampling/texture_samples_simd.h"

namespace vorrelind {

// The byte arithmetic: bilinear, bicubic and area from an 8-bit texture into 8-bit samples.
//
// Positions, weights and shares are worked out in doubles as for every texture, then taken to
// single precision; the texels enter as their levels, 0 to 255, and every product and sum is
// rounded on its own, in this order:
// - bilinear: top = a + (b - a) fx and bottom = d + (e - d) fx, then top + (bottom - top) fy;
// - bicubic: each of the four rows' wx0 t0 + wx1 t1 + wx2 t2 + wx3 t3, left to right, then the
//   sum of wy_j times it from the top row down, starting from 0;
// - area: each row's sum of share_k times its texel, left to right from 0, then the sum of the
//   row's weight times it from the top row down, from 0.
// The level is then rounded once: clamped to [0, 255], plus a half, truncated.
//
// Single precision holds these sums to about 1e-4 of a level, so a byte is the float path's
// rounding (doubles on byte / 255) but where that value lies that close to a half, and then one
// step from it. The vector loops and the portable ones here do the same operations, so a result
// is the same on every processor.

// A level rounded to its byte.
inline std::uint8_t levelByte(float level) noexcept {
  return static_cast<std::uint8_t>(std::min(std::max(level, 0.0f), 255.0f) + 0.5f);
}

// The portable loops into bytes (pointToBytes, pointsToBytes, areaToBytes) of a filter, for a
// processor without vector loops; none for nearest.
ByteLoops portableByteLoops(Filter filter) noexcept;

}  // namespace vorrelind
