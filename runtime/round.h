#pragma once

#include <cmath>
#include <cstdint>

namespace vorrelind {

// Nearest integer, ties to the even neighbour (12.5 -> 12, 37.5 -> 38).
// REQUIRES: x is finite and within the 64-bit range.
inline std::int64_t Round(long double x) noexcept {
  return std::llrint(x);
}
inline std::int64_t Round(double x) noexcept {
  return std::llrint(x);
}

}  // namespace vorrelind
