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
// 40-byte header, bottom-up rows, no explicit masks.
struct BmpForm {
  BmpHeader header = BmpHeader::Info;
  RowOrder rowOrder = RowOrder::BottomUp;
  bool explicitMasks = false;  // masks were written (BI_BITFIELDS or in the header)
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;  // biClrUsed as the file had it (0: the full palette)
  std::uint32_t colorsImportant = 0;
  bool sizeImageZero = false;  // biSizeImage was written as 0
  // Header bytes after the masks (v4/v5 colour space, end points, gamma, intent, profile
  // fields), kept verbatim so that a header comes back as it was.
  std::vector<std::uint8_t> headerTail;
};

}  // namespace vorrelind
