#pragma once

#include <cstdint>
#include <vector>

namespace vorrelind {

// Channel masks of a 16- or 32-bit pixel. A zero alpha mask means no alpha.
struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;
  friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

// The BMP header the file had, named by its size in bytes.
enum class BmpHeader : std::uint32_t {
  Core = 12,      // OS/2 1.x: 16-bit dimensions, 3-byte palette entries
  Os2Short = 16,  // OS/2 2.x, cut short
  Info = 40,      // Windows BITMAPINFOHEADER
  V2 = 52,        // masks inside the header
  V3 = 56,        // masks and alpha mask inside the header
  Os2 = 64,       // OS/2 2.x
  V4 = 108,
  V5 = 124,
};

enum class RowOrder { BottomUp, TopDown };

// What the writer needs to give a file back in its own form. A new bitmap has the defaults: a
// 40-byte header, bottom-up rows, no explicit masks. The palette (including one a 16-, 24- or
// 32-bit file carries) is the bitmap's own.
struct BmpForm {
  BmpHeader header = BmpHeader::Info;
  RowOrder rowOrder = RowOrder::BottomUp;
  // Masks were written (BI_BITFIELDS, or BI_ALPHABITFIELDS when the alpha mask is non-zero with
  // a 40-byte header). Without them, the mask fields of a 52-byte or longer header are zero.
  bool explicitMasks = false;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;  // biClrUsed as the file had it (0: the full palette)
  std::uint32_t colorsImportant = 0;
  bool sizeImageZero = false;      // biSizeImage was written as 0
  std::uint32_t fileReserved = 0;  // bfReserved1 and bfReserved2, as one little-endian word
  // Header bytes after the ones the writer composes, kept verbatim so that a header comes back
  // as it was: for 108 and 124 bytes those after the four masks (colour space, end points,
  // gamma; v5 intent, profile offset and size, reserved), for the 64-byte OS/2 header those
  // after the first 40. Missing bytes are written as zeros.
  std::vector<std::uint8_t> headerTail;
  // A v5 header's embedded or linked colour profile, written after the pixels with its offset
  // fixed. Empty: the profile offset and size are written as zero.
  std::vector<std::uint8_t> profile;
};

}  // namespace vorrelind
