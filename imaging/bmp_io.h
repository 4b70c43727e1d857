#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorrelind {

class TBitmap;

// Decodes a whole BMP file held in memory. name is only used in messages. An empty file gives
// an empty bitmap (0 x 0). Throws InvalidImage ("<name> is not a valid bitmap: <reason>") for a
// malformed file and for formats not decoded; never allocates more than the file can justify.
std::unique_ptr<TBitmap> decodeBmp(std::span<const std::uint8_t> file, const std::string& name);

// Reads and decodes a BMP file. Throws FileError when it cannot be read.
std::unique_ptr<TBitmap> readBmpFile(const std::string& fileName);

// Encodes the bitmap as a BMP file in the bitmap's own form, in memory.
std::vector<std::uint8_t> encodeBmp(const TBitmap& bitmap);

// Saves safely (see saveFileSafely) exactly what encodeBmp gives, streamed from the bitmap's rows
// to the file without a copy of the whole file in memory.
void writeBmpFile(const TBitmap& bitmap, const std::string& fileName);

}  // namespace vorrelind
