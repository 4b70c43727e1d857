#pragma once

#include <cstdint>

#include "projection/cpu_features.h"
#include "projection/sampling/footprint.h"

namespace vorrelind {

// An 8-bit texture read in place: each texel pixelBytes bytes (at most 4), channel c at byte
// channelByte[c] of it; rows `stride` bytes apart from base, `width` texels each (the wrap), rows
// 0 ... lastRow kept. Bytes [0, readable) from base may be read; REQUIRES: 4 <= readable < 2^31.
struct ByteTexels {
  const std::uint8_t* base = nullptr;
  std::uint32_t stride = 0;
  std::uint32_t readable = 0;
  std::uint32_t width = 0;
  std::uint32_t lastRow = 0;
  int pixelBytes = 0;
  int channels = 0;
  int channelByte[4] = {};
};

// Bilinear (or bicubic) samples of `count` footprints, as TextureSamples gives them for bytes
// (the same arithmetic, so the same floats), channels numbers each into out. Returns how many
// footprints from the first it did: it stops at the first covered footprint it cannot take (a
// column or row beyond +-2^31, +-2^30 for bicubic, or not a number), which the caller then works
// out itself.
using PointBytes = int (*)(const ByteTexels& texels, const Footprint* f, int count,
                           float* out) noexcept;

// The same for footprints of pixels wholly covered or not at all (the point filters'), in
// the byte arithmetic (byte_filters.h): channels bytes each into out, unspecified for a
// footprint not covered. Returns how many from the first it did, stopping as above. Nothing is
// written past the footprints it did.
using PointToBytes = int (*)(const ByteTexels& texels, const Footprint* f, int count,
                             std::uint8_t* out) noexcept;

// The points of a span of pixels, one array of each: the point filters' input without the
// footprints' other fields.
struct PointSpan {
  const double* col = nullptr;
  const double* row = nullptr;
  const float* coverage = nullptr;  // 0 or 1
};

// As PointToBytes, for points.
using PointsToBytes = int (*)(const ByteTexels& texels, const PointSpan& points, int count,
                              std::uint8_t* out) noexcept;

// The area filter's samples of `count` footprints as TextureSamples gives them for bytes (the
// same arithmetic), for those footprints summed texel by texel: a few columns wide (wider than
// kNarrow, reaching at most kDirectReach texels either side) and a few rows. Sets leftOver[i]
// to 1 for each covered footprint it leaves to the caller (its out for the caller to set), else
// to 0.
using AreaBytes = void (*)(const ByteTexels& texels, const Footprint* f, int count, float* out,
                           std::uint8_t* leftOver) noexcept;

// The same in the byte arithmetic (byte_filters.h), channels bytes each, for the footprints of
// pixels wholly covered only, at most kAreaRows rows tall: every other covered one is left over,
// its bytes (and those of a footprint not covered) unspecified.
using AreaToBytes = void (*)(const ByteTexels& texels, const Footprint* f, int count,
                             std::uint8_t* out, std::uint8_t* leftOver) noexcept;

// A filter's loops on bytes at one level; each null where the level has none. The loops into
// floats are vector loops only; those into bytes are the portable ones (byte_filters.h) where the
// level has no vector loop, with the same results.
struct ByteLoops {
  PointBytes point = nullptr;  // bilinear or bicubic
  PointToBytes pointToBytes = nullptr;
  PointsToBytes pointsToBytes = nullptr;
  AreaBytes area = nullptr;
  AreaToBytes areaToBytes = nullptr;
};

// The filter's loops at that level (none for nearest, whose loops are the texel gathers').
ByteLoops byteLoops(Filter filter, SimdLevel level) noexcept;

// The area filter's limits, shared by the scalar and vector loops: a box narrower than kNarrow
// texels counts as none; footprints reaching no further than kDirectReach texels either side of
// their centre are summed texel by texel.
inline constexpr double kNarrow = 0.01;
inline constexpr double kDirectReach = 6;
inline constexpr int kDirectColumns = 2 * static_cast<int>(kDirectReach) + 2;
// Rows a footprint may span in the area loops into bytes; taller ones are left over.
inline constexpr int kAreaRows = 8;

}  // namespace vorrelind
