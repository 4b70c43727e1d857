#pragma once

#include <cstdint>

namespace vorrelind {

// What the BMP reader accepts at most. Larger claims are refused before anything is allocated.

// Either side of a bitmap, in pixels.
inline constexpr std::int64_t kMaxBmpSide = std::int64_t{1} << 20;
// Pixels of a bitmap: 32768 x 32768. Keeps width * height inside an int for every user.
inline constexpr std::int64_t kMaxBmpPixels = std::int64_t{1} << 30;
// Size of a file readBmpFile reads into memory: the pixels of the largest bitmap at 32 bits,
// plus room for headers, a palette, gaps and a colour profile.
inline constexpr std::uint64_t kMaxBmpFileBytes =
    (std::uint64_t{1} << 32) + (std::uint64_t{1} << 26);

// An RLE image can leave pixels unset (end-of-line and delta codes skip them without data), so
// its size is not bounded by its data the way an uncompressed image's is. It may have at most
// kRleFreePixels pixels plus kRlePixelsPerByte pixels for each byte of compressed data: a run
// code of 2 bytes sets at most 255 pixels, so real files stay far below this.
inline constexpr std::int64_t kRleFreePixels = std::int64_t{1} << 24;
inline constexpr std::int64_t kRlePixelsPerByte = 256;

}  // namespace vorrelind
