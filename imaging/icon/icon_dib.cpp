/*
 * Validates and decodes icon images stored as uncompressed bitmaps: a header, an optional palette,
 * the colour rows and then a mask of one bit per pixel. layoutOf makes the checks and works out
 * where each part lies. probeDib runs it to report size and depth, and decodeDib runs it again on
 * the same bytes to get the offsets, then reads pixels without further range checks. decodeDib
 * therefore needs the bytes and the ImageInfo of a probe that succeeded.
 */
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/files/bytes.h"
#include "imaging/icon/icon_images.h"

namespace vorrelind::icon_detail {

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;

// Sizes are 64-bit so that sums built from untrusted 32-bit header fields cannot wrap before they
// are compared with the real length.
struct DibLayout {
  std::uint32_t headerSize = 0;
  std::uint64_t paletteEntries = 0;
  std::uint64_t xorStride = 0;
  std::uint64_t andStride = 0;
  bool hasMask = true;
};

// Rows are padded to a multiple of 4 bytes. For 17 pixels at 24 bits, (408 + 31) / 32 * 4 gives 52
// bytes for 51 bytes of pixels; for 33 mask bits it gives 8.
std::uint64_t rowStride(std::uint64_t width, std::uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

DibLayout layoutOf(const ByteReader& dib, const std::string& name, const std::string& what) {
  DibLayout layout;
  // The fixed 40 bytes must be present before any field is read; the last one used below ends at
  // byte 36. A longer header is accepted, and the palette then starts after its stated size.
  if (!dib.has(0, kInfoHeaderSize)) fail(name, what + " is too short for its bitmap header");
  layout.headerSize = dib.u32(0);
  if (layout.headerSize < kInfoHeaderSize || !dib.has(0, layout.headerSize)) {
    fail(name, what + " has a bitmap header of " + std::to_string(layout.headerSize) +
                   " bytes, which does not fit in its " + std::to_string(dib.size()) + " bytes");
  }
  const std::int32_t width = dib.i32(4);
  const std::int32_t doubleHeight = dib.i32(8);
  const int bits = dib.u16(14);
  // Refusing negative heights also rules out bitmaps stored top row first, so decodeDib can count
  // on bottom-up rows.
  if (width <= 0 || doubleHeight <= 0) {
    fail(name, what + " has a size of " + std::to_string(width) + " x " +
                   std::to_string(doubleHeight) + " that is not positive");
  }
  if (doubleHeight % 2 != 0) {
    fail(name, what + " has an odd bitmap height " + std::to_string(doubleHeight) +
                   " (an icon's bitmap holds the image and its mask, twice the image's height)");
  }
  if (width > kMaxIconSide || doubleHeight / 2 > kMaxIconSide) {
    fail(name, what + " is " + std::to_string(width) + " x " + std::to_string(doubleHeight / 2) +
                   " pixels, larger than the " + std::to_string(kMaxIconSide) +
                   " pixels a side an icon may have");
  }
  // The accepted depths below 24 all divide 8, so a palette index never straddles two bytes.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    fail(name, what + " has " + std::to_string(bits) +
                   " bits per pixel (an icon image has 1, 4, 8, 24 or 32)");
  }
  if (dib.u32(16) != kBiRgb) {
    fail(name, what + " uses compression " + std::to_string(dib.u32(16)) +
                   ", but icon images are uncompressed");
  }
  const std::uint32_t colorsUsed = dib.u32(32);
  if (bits <= 8) {
    const std::uint32_t full = 1u << bits;
    if (colorsUsed > full) {
      fail(name, what + " claims " + std::to_string(colorsUsed) + " palette colours for " +
                     std::to_string(bits) + " bits per pixel");
    }
    // Zero stands for a full palette: 16 entries at 4 bits.
    layout.paletteEntries = colorsUsed == 0 ? full : colorsUsed;
  } else {
    // A palette beside true-colour pixels is only a hint for displays; it is skipped.
    layout.paletteEntries = colorsUsed;
  }
  const auto height = static_cast<std::uint64_t>(doubleHeight / 2);
  layout.xorStride = rowStride(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(bits));
  layout.andStride = rowStride(static_cast<std::uint64_t>(width), 1);
  // A 32 x 32 image at 4 bits needs 40 + 16 * 4 = 104 bytes up to the pixels, 16 * 32 = 512 for
  // the colours and 4 * 32 = 128 for the mask, 744 in all.
  const std::uint64_t colours = layout.headerSize + layout.paletteEntries * 4;
  const std::uint64_t withoutMask = colours + layout.xorStride * height;
  const std::uint64_t needed = withoutMask + layout.andStride * height;
  if (needed > dib.size()) {
    // A 32-bit image carries its transparency in its alpha channel; some writers leave the
    // mask out.
    if (bits == 32 && withoutMask <= dib.size()) {
      // A mask that is cut off partway counts as missing too. andStride stays set, so the mask may
      // be read only after hasMask has been tested.
      layout.hasMask = false;
    } else {
      fail(name, what + " is truncated: its " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels at " + std::to_string(bits) +
                     " bits with their mask need " + std::to_string(needed) +
                     " bytes, but it has " + std::to_string(dib.size()));
    }
  }
  return layout;
}

}  // namespace

ImageInfo probeDib(std::span<const std::uint8_t> image, const std::string& name,
                   const std::string& what) {
  const ByteReader dib(image);
  // Called for its checks alone; once it returns, the fields read below are present and within
  // limits.
  layoutOf(dib, name, what);
  return ImageInfo{dib.i32(4), dib.i32(8) / 2, dib.u16(14), TIcon::Storage::Dib};
}

std::vector<std::uint8_t> decodeDib(std::span<const std::uint8_t> image, const ImageInfo& info) {
  const ByteReader dib(image);
  // probeDib has already passed these bytes through the same checks, so the call only supplies the
  // layout here.
  const DibLayout layout = layoutOf(dib, std::string(), std::string());
  const auto width = static_cast<std::size_t>(info.width);
  const auto height = static_cast<std::size_t>(info.height);
  const std::size_t paletteAt = layout.headerSize;
  const std::size_t xorAt = paletteAt + static_cast<std::size_t>(layout.paletteEntries) * 4;
  const std::size_t andAt = xorAt + static_cast<std::size_t>(layout.xorStride) * height;
  const auto xorStride = static_cast<std::size_t>(layout.xorStride);
  const auto andStride = static_cast<std::size_t>(layout.andStride);
  const int bits = info.bitCount;

  // Old 32-bit icons leave the alpha bytes at zero and rely on the mask.
  bool useAlpha = false;
  // A single non-zero alpha byte makes the alpha channel count for the whole image, and the mask
  // is then ignored. If all are zero and there is no mask either, the image comes out opaque.
  if (bits == 32) {
    for (std::size_t row = 0; row < height && !useAlpha; ++row) {
      for (std::size_t x = 0; x < width; ++x) {
        if (dib.u8(xorAt + row * xorStride + x * 4 + 3) != 0) {
          useAlpha = true;
          break;
        }
      }
    }
  }

  // The zero fill matters: a pixel whose index lies past the palette is not written below and
  // stays black.
  std::vector<std::uint8_t> rgba(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t row = height - 1 - y;  // rows are stored bottom-up
    const std::size_t src = xorAt + row * xorStride;
    std::uint8_t* out = rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      std::uint8_t alpha = 255;
      if (bits <= 8) {
        const std::size_t bitIndex = x * static_cast<std::size_t>(bits);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and is
        // shifted by 4, while x = 3 starts at bit 12 and is shifted by 0, both from byte 1.
        const int shift = 8 - bits - static_cast<int>(bitIndex % 8);
        const std::size_t index = (dib.u8(src + bitIndex / 8) >> shift) & ((1u << bits) - 1);
        // An index past a short palette has no colour; it shows black.
        if (index < layout.paletteEntries) {
          const std::size_t entry = paletteAt + index * 4;
          // Palette entries, like true-colour pixels, are stored blue, green, red; the fourth byte
          // of an entry is not used.
          out[0] = dib.u8(entry + 2);
          out[1] = dib.u8(entry + 1);
          out[2] = dib.u8(entry);
        }
      } else {
        const std::size_t at = src + x * static_cast<std::size_t>(bits / 8);
        out[0] = dib.u8(at + 2);
        out[1] = dib.u8(at + 1);
        out[2] = dib.u8(at);
        if (useAlpha) alpha = dib.u8(at + 3);
      }
      if (!useAlpha && layout.hasMask) {
        // The mask is bottom-up as well, so it shares row with the colours. For x = 10 the bit is
        // number 5 of byte 1; a set bit makes the pixel transparent but leaves its colour in
        // place.
        const std::uint8_t maskByte = dib.u8(andAt + row * andStride + x / 8);
        if ((maskByte >> (7 - x % 8)) & 1) alpha = 0;
      }
      out[3] = alpha;
    }
  }
  return rgba;
}

}  // namespace vorrelind::icon_detail
