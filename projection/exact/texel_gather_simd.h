#pragma once

#include <cstddef>
#include <cstdint>

#include "projection/cpu_features.h"

namespace vorrelind {

// Writes `count` 24-bit pixels to out (3 bytes each) from the texels (u[i], v[i]) of a 24-bit
// texture whose first row starts at base: black where u >= columns or v >= rows (as unsigned).
// Each texel is read as 4 bytes, so the byte after the last texel of the region must be
// readable, and the region must be under 2 GiB.
using Bgr24Gather = void (*)(const std::uint8_t* base, std::uint32_t stride, std::uint32_t columns,
                             std::uint32_t rows, std::uint8_t* out, int count,
                             const std::int32_t* u, const std::int32_t* v) noexcept;

// The vector gather for it at that level, or null where the level has none (the portable loop
// then does the work).
Bgr24Gather vectorBgr24Gather(SimdLevel level) noexcept;

}  // namespace vorrelind
