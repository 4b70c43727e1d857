#pragma once

// The BMP reader's header parser: the first bytes of a file in, the layout they describe out, or
// the file refused. Reads nothing and allocates nothing the bytes do not justify. Private to the
// BMP room.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_form.h"

namespace vorrelind::bmp_detail {

// How the pixel data is stored, whichever number the file gives it.
enum class Compression { None, Rle8, Rle4, Rle24, BitFields, AlphaBitFields };

// Everything before the colour table, checked.
struct BmpLayout {
  BmpHeader kind = BmpHeader::Info;
  std::uint32_t headerSize = 40;
  std::uint32_t fileReserved = 0;
  std::uint64_t pixelOffset = 0;
  std::size_t dibStart = 0;    // where the bitmap header starts
  std::size_t headersEnd = 0;  // where the colour table starts
  std::int64_t width = 0;
  std::int64_t height = 0;  // positive; topDown tells the row order
  bool topDown = false;
  int bits = 0;
  Compression compression = Compression::None;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
  ChannelMasks masks;  // in use only with explicitMasks
  bool explicitMasks = false;
  std::uint64_t stride = 0;      // bytes of one stored row, padding included
  std::uint64_t pixelBytes = 0;  // stride * height
  // The header's bytes after the fields above (see BmpForm::headerTail).
  std::vector<std::uint8_t> tail;

  bool uncompressed() const noexcept {
    return compression == Compression::None || compression == Compression::BitFields ||
           compression == Compression::AlphaBitFields;
  }
};

// Parses the file header, the bitmap header and the masks at the start of a file of fileSize
// bytes, of which `start` holds the first ones (or all). Throws InvalidImage, with name, for a
// file they refuse. Nothing when `start` is not the whole file and ends before they do: the
// bytes that follow decide.
std::optional<BmpLayout> parseBmpHeader(std::span<const std::uint8_t> start, std::uint64_t fileSize,
                                        const std::string& name);

// Where a v5 header's colour profile lies in the file; nothing for none, or one not inside the
// file (the pixels do not depend on it).
struct ByteRange {
  std::uint64_t offset = 0;
  std::size_t size = 0;
};
std::optional<ByteRange> bmpProfileRange(const BmpLayout& layout, std::uint64_t fileSize);

}  // namespace vorrelind::bmp_detail
