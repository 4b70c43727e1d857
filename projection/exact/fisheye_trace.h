#pragma once

#include <cstdint>

namespace vorrelind {

// Texel row of a pixel outside the disc, in the arrays traceRow fills.
inline constexpr std::int32_t kOutsideDisc = -1;

// The texels read by `count` pixels of one row: xn[i] and yn are their normalised positions
// (normalizedPosition, xn ascending). Writes u[i] and v[i] exactly as exactTexel gives them, with
// v[i] = kOutsideDisc outside the disc. The angle and the radius come from a fast approximation;
// only pixels whose texel index lands within its error of a .5 tie, or whose radius lands that
// close to 1, are recomputed with exactTexel. REQUIRES W != 0.
void traceRow(const double* xn, int count, double yn, std::int32_t W, std::int32_t* u,
              std::int32_t* v) noexcept;

}  // namespace vorrelind
