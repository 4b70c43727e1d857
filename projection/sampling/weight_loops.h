#pragma once

#include <cstddef>
#include <cstdint>

#include "projection/cpu_features.h"

namespace vorrelind {

// A run of block pixels (see WeightTable): pixel i sums the texels of `columns` x `rows` from
// texels + offsets[i] (rows `stride` bytes apart), each times its 16-bit weight (columns by rows
// of them from weights + i * columns * rows, row after row; 1 = 2^15), then rounds: (sum + 2^14)
// >> 15, at most maxLevel. The weights may be read up to 32 past the last pixel's.
struct BlockSpan {
  const std::uint8_t* texels = nullptr;
  std::size_t stride = 0;
  const std::uint32_t* offsets = nullptr;
  const std::int16_t* weights = nullptr;
  int count = 0;
  int columns = 4;  // 4 or 8
  int rows = 1;     // 1 to 4
  int maxLevel = 255;
  void* out = nullptr;  // count samples of the texels' size
};

// Blocks of 8-bit or 16-bit samples (sampleBytes 1 or 2); 16-bit samples at most 32767.
using BlockLoop = void (*)(const BlockSpan& span) noexcept;

// The plain integer loop, and the level's: every level's sums are the plain loop's, exact in 32
// bits, so its samples are the same.
BlockLoop portableBlockLoop(int sampleBytes) noexcept;
BlockLoop blockLoop(int sampleBytes, SimdLevel level) noexcept;

// The weights a block span's loads may reach past its last pixel's.
inline constexpr std::size_t kBlockWeightsSlack = 32;

}  // namespace vorrelind
