#pragma once

#include <cstdint>
#include <string>

namespace vorrelind {

class MapSource;

// The largest texture side ffmpeg's remap filter can address through 16-bit maps: one value
// more is kept for the pixels that show nothing.
inline constexpr int kFfmpegMapLargestSide = 65535;
// What the maps hold for a pixel that shows nothing: past every column and row of any texture
// they take, so that remap gives it its fill colour (black unless told otherwise).
inline constexpr std::uint16_t kFfmpegMapNothing = 65535;

// Throws std::invalid_argument, naming the texture, when a side of it is wider or taller than
// 16-bit maps can address.
void checkFfmpegMapTexture(const std::string& texture, int width, int height);

// Writes the maps of ffmpeg's remap filter: two binary 16-bit PGM files (P5, maxval 65535,
// big-endian samples), the texture column of each pixel's nearest texel in xFile and its row in
// yFile, so that `ffmpeg -i TEXTURE -i xFile -i yFile -lavfi remap OUT` reads each pixel's texel
// as the tool's nearest filter does. Both files are saved safely, and only once both are whole:
// yFile is put in place first, then xFile. The rows are made on `threads` threads.
// REQUIRES: the source's texture passes checkFfmpegMapTexture.
void writeFfmpegMaps(const MapSource& source, const std::string& xFile, const std::string& yFile,
                     int threads);

}  // namespace vorrelind
