#pragma once

#include <cstddef>
#include <cstdint>

#include "projection/cpu_features.h"

namespace vorrelind {

// A block's weight of column factor `across` and row factor `down` (each 1 = 2^15, neither
// -32768): their product rounded to 16 bits, as the vector loops' rounding multiply forms it.
inline std::int32_t blockWeight(std::int32_t across, std::int32_t down) noexcept {
  return (across * down + (1 << 14)) >> 15;
}

// A run of block pixels (see WeightTable): pixel i sums the texels of `columns` x `rows` from
// texels + offsets[i] (rows `stride` bytes apart), each times its weight, then rounds: (sum +
// 2^14) >> 15, clamped to 0 ... maxLevel. The weights are separable: from weights + i * (columns
// + rows), the columns' factors then the rows', texel (k, j) weighing blockWeight(column k's,
// row j's). The factors may be read up to kBlockWeightsSlack past the last pixel's start, and
// the texels of a block at offset 0.
struct BlockSpan {
  const std::uint8_t* texels = nullptr;
  std::size_t stride = 0;
  const std::uint32_t* offsets = nullptr;
  const std::int16_t* weights = nullptr;
  int count = 0;
  int columns = 4;  // 4 or 8
  int rows = 1;     // 1 to kMostBlockRows
  int maxLevel = 255;
  void* out = nullptr;  // count samples of the texels' size
};

// Blocks of 8-bit or 16-bit samples (sampleBytes 1 or 2); 16-bit samples at most 32767.
using BlockLoop = void (*)(const BlockSpan& span) noexcept;

// The plain integer loop, and the level's: every level's sums are the plain loop's, exact in 32
// bits, so its samples are the same.
BlockLoop portableBlockLoop(int sampleBytes) noexcept;
BlockLoop blockLoop(int sampleBytes, SimdLevel level) noexcept;

// The most rows a block has.
inline constexpr int kMostBlockRows = 8;
// The factors a block span's loads may reach past its last pixel's start: seven pixels more of
// 8 columns and 8 rows, and a pixel's loads.
inline constexpr std::size_t kBlockWeightsSlack = 7 * (8 + kMostBlockRows) + 8 + kMostBlockRows;

}  // namespace vorrelind
