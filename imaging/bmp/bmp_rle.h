#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vorrelind {

class TBitmap;

// The run-length codings of BMP pixel data: RLE8 and RLE4 (Windows), RLE24 (OS/2).
enum class RleCodec { Rle4, Rle8, Rle24 };

// Decodes the compressed pixel data into the bitmap, whose rows the stream fills from the
// bottom row up. Pixels the stream never sets (skipped by delta or end-of-line codes, or left
// after an early end-of-bitmap) keep the value the bitmap has: 0, palette index 0 or black.
// The stream may end without an end-of-bitmap code, but not inside a code.
// REQUIRES: the bitmap has 4 bits (Rle4), 8 bits (Rle8) or 24 bits (Rle24) per pixel.
// Throws InvalidImage, naming the file and the place, for a run or delta that would leave its
// row or the image, and for a code cut short.
void decodeRle(RleCodec codec, std::span<const std::uint8_t> data, TBitmap& bitmap,
               const std::string& name);

}  // namespace vorrelind
