#pragma once

#include <cstdint>
#include <string>

namespace vorrelind {

class InputFile;

// What the first part of an OpenEXR file says of its pixels, read by walking every header of the
// file with bounds of our own before OpenEXR reads them. OpenEXR sizes some allocations from the
// header alone (an attribute's claimed length, a preview's size, one chunk offset for every chunk
// the data window implies, a tile's size), so a file claiming far more than it holds is refused
// here with a reason, before the library allocates anything for it.
struct ExrHeaderFacts {
  long long left = 0;  // the data window's first column and row
  long long top = 0;
  long long width = 0;  // the data window's size, the picture's size
  long long height = 0;
  // The bytes of one decompressed chunk of the first part: a buffer OpenEXR allocates for each
  // chunk it keeps in flight.
  unsigned long long chunkBytes = 0;
};

// Throws InvalidImage "<file> is not a valid OpenEXR file: <reason>" for a file that is not
// OpenEXR, whose headers do not fit the file (an attribute longer than the file, or of a size
// its type does not have), whose first part has no data window, whose picture fails
// checkPictureSize, or which claims more chunks, larger tiles, larger chunks or more pixels
// than its size can hold; InvalidImage "<file>: OpenEXR with deep data is not supported" when
// its first part is deep data.
ExrHeaderFacts checkExrHeaders(const InputFile& file);

// The scanlines a chunk of a scanline file holds under OpenEXR's compression of this number
// (NONE 0 ... DWAB 9): 1 for an unknown one.
int exrLinesPerChunk(int compression) noexcept;

// Pixels a picture may claim for each byte of its file, plus kExrFreePixels. The most compact
// legitimate files are black pictures in DWAB's 256-row chunks: 6773 pixels a byte measured at
// 16384 x 4096 grey, growing slowly with the width. Past this a file is a decompression bomb.
inline constexpr long long kExrPixelsPerByte = 1LL << 15;
inline constexpr long long kExrFreePixels = 1LL << 24;

}  // namespace vorrelind
