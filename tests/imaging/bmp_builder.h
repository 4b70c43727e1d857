#pragma once

// Builds BMP files byte by byte for the reader's tests, so that each case states the fields it
// is about and nothing else.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/pixels/color.h"

namespace vorrelind::testing_util {

struct BmpFields {
  std::uint16_t magic = 'B' | 'M' << 8;
  std::uint32_t headerSize = 40;
  std::int32_t width = 4;
  std::int32_t height = 2;  // negative: top-down
  std::uint16_t planes = 1;
  std::uint16_t bits = 8;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 2835;
  std::int32_t yPelsPerMeter = 2835;
  std::optional<std::uint32_t> colorsUsed;  // default: the palette's length
  std::uint32_t colorsImportant = 0;
  std::uint32_t fileReserved = 0;
  // R, G, B(, A): inside a header of 52 bytes or more, else after the header.
  std::vector<std::uint32_t> masks;
  std::vector<std::uint8_t> headerTail;      // bytes after the masks of a v4/v5 or the OS/2 fields
  std::vector<TColor> palette;               // written as 3-byte entries after a 12-byte header
  std::vector<std::uint8_t> gap;             // between the palette and the pixels
  std::vector<std::uint8_t> pixels;          // exactly as stored
  std::vector<std::uint8_t> trailer;         // after the pixels
  std::optional<std::uint32_t> pixelOffset;  // default: where the pixels are put
};

class ByteSink {
 public:
  void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void append(const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> buildBmp(const BmpFields& fields) {
  ByteSink dib;
  dib.u32(fields.headerSize);
  if (fields.headerSize == 12) {
    dib.u16(static_cast<std::uint32_t>(fields.width));
    dib.u16(static_cast<std::uint32_t>(fields.height));
    dib.u16(fields.planes);
    dib.u16(fields.bits);
  } else {
    dib.u32(static_cast<std::uint32_t>(fields.width));
    dib.u32(static_cast<std::uint32_t>(fields.height));
    dib.u16(fields.planes);
    dib.u16(fields.bits);
    if (fields.headerSize > 16) {
      dib.u32(fields.compression);
      dib.u32(fields.sizeImage);
      dib.u32(static_cast<std::uint32_t>(fields.xPelsPerMeter));
      dib.u32(static_cast<std::uint32_t>(fields.yPelsPerMeter));
      dib.u32(fields.colorsUsed.value_or(static_cast<std::uint32_t>(fields.palette.size())));
      dib.u32(fields.colorsImportant);
    }
  }
  const bool masksInHeader = fields.headerSize >= 52 && fields.headerSize != 64;
  if (masksInHeader) {
    const std::size_t slots = fields.headerSize == 52 ? 3 : 4;
    for (std::size_t i = 0; i < slots; ++i) dib.u32(i < fields.masks.size() ? fields.masks[i] : 0);
  }
  dib.append(fields.headerTail);
  // Headers pad out to their stated size, but an absurd size is only stated, never filled.
  const std::size_t paddedSize = std::min<std::size_t>(fields.headerSize, 4096);
  while (dib.bytes.size() < paddedSize) dib.u8(0);
  if (!masksInHeader) {
    for (const std::uint32_t mask : fields.masks) dib.u32(mask);
  }
  for (const TColor color : fields.palette) {
    dib.u8(blueOf(color));
    dib.u8(greenOf(color));
    dib.u8(redOf(color));
    if (fields.headerSize != 12) dib.u8(0);
  }
  dib.append(fields.gap);

  ByteSink file;
  const auto offset = static_cast<std::uint32_t>(14 + dib.bytes.size());
  const auto total = offset + fields.pixels.size() + fields.trailer.size();
  file.u16(fields.magic);
  file.u32(static_cast<std::uint32_t>(total));
  file.u32(fields.fileReserved);
  file.u32(fields.pixelOffset.value_or(offset));
  file.append(dib.bytes);
  file.append(fields.pixels);
  file.append(fields.trailer);
  return file.bytes;
}

// A small valid 8-bit file: 4 x 2 pixels, indices 0 1 2 3 / 3 2 1 0 (top row first), a
// 4-entry palette of black, red, green, blue.
inline BmpFields smallPal8() {
  BmpFields fields;
  fields.palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  fields.pixels = {3, 2, 1, 0, 0, 1, 2, 3};  // bottom row first
  return fields;
}

}  // namespace vorrelind::testing_util
