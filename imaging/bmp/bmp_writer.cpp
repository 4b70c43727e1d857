#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/files/byte_sink.h"
#include "imaging/files/bytes.h"
#include "imaging/files/safe_save.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiAlphaBitFields = 6;
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kSrgb = 0x73524742;             // 'sRGB'
// Where the colour space type and the profile offset and size sit in a v5 header's tail (the
// bytes after its four masks).
constexpr std::size_t kTailColorSpace = 0;
constexpr std::size_t kTailProfileOffset = 56;
constexpr std::size_t kTailProfileSize = 60;

// A 32-bit size field that cannot hold the value gets 0, which readers take as "not given".
std::uint32_t sizeField(std::uint64_t value) noexcept {
  return value > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(value);
}

bool isWindowsHeader(BmpHeader header) noexcept {
  return header != BmpHeader::Core && header != BmpHeader::Os2Short && header != BmpHeader::Os2;
}

// Everything the layout of the file depends on, decided once.
struct Plan {
  BmpHeader header = BmpHeader::Info;
  std::size_t headerSize = 40;
  bool masks = false;             // written, with BI_BITFIELDS or BI_ALPHABITFIELDS
  std::size_t separateMasks = 0;  // mask bytes after a 40-byte header
  std::size_t paletteEntry = 4;   // bytes per entry
  std::size_t paletteEntries = 0;
  std::uint64_t paletteBytes = 0;
  std::uint64_t pixelBytes = 0;
  std::uint64_t pixelOffset = 0;
  std::uint64_t profileBytes = 0;
  std::uint64_t total = 0;
  bool topDown = false;
};

// The file of a bitmap like `bitmap` (its width, pixel format, palette and form) but `height`
// rows tall.
Plan planFile(const TBitmap& bitmap, int height) {
  const BmpForm& form = bitmap.form();
  const int bits = bitmap.bitsPerPixel();
  Plan plan;
  plan.header = form.header;
  // Where the form's header cannot hold the bitmap, the nearest Windows header that can is
  // written instead: OS/2 headers know 1, 4, 8 and 24 bits only, a core header 16-bit
  // dimensions only, and a 52-byte header no alpha mask.
  const bool os2Bits = bits == 1 || bits == 4 || bits == 8 || bits == 24;
  if (!isWindowsHeader(plan.header) && !os2Bits) plan.header = BmpHeader::Info;
  if (plan.header == BmpHeader::Core && (bitmap.Width() > 0xFFFF || height > 0xFFFF)) {
    plan.header = BmpHeader::Info;
  }
  if (bits == 16 || bits == 32) {
    const ChannelMasks fallback = bits == 16 ? ChannelMasks{0x7C00, 0x03E0, 0x001F, 0}
                                             : ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0};
    // Masks other than the default must be written, or the pixels would read differently.
    plan.masks = form.explicitMasks || bitmap.masks() != fallback;
    if (plan.masks && plan.header == BmpHeader::V2 && bitmap.masks().alpha != 0) {
      plan.header = BmpHeader::V3;
    }
  }
  plan.headerSize = static_cast<std::size_t>(plan.header);
  if (plan.masks && plan.header == BmpHeader::Info) {
    plan.separateMasks = bitmap.masks().alpha != 0 ? 16 : 12;
  }
  plan.topDown = form.rowOrder == RowOrder::TopDown && isWindowsHeader(plan.header);
  plan.paletteEntry = plan.header == BmpHeader::Core ? 3 : 4;
  // Without a colour count in the header, a palette of a 16-, 24- or 32-bit bitmap could not be
  // told from the pixels, so core and short OS/2 headers go without it.
  const bool countless = plan.header == BmpHeader::Core || plan.header == BmpHeader::Os2Short;
  plan.paletteEntries = countless && !bitmap.isPaletted() ? 0 : bitmap.palette().size();
  plan.paletteBytes = plan.paletteEntries * plan.paletteEntry;
  plan.pixelBytes =
      static_cast<std::uint64_t>(bitmap.stride()) * static_cast<std::uint64_t>(height);
  plan.pixelOffset = kFileHeaderSize + plan.headerSize + plan.separateMasks + plan.paletteBytes;
  if (plan.header == BmpHeader::V5) plan.profileBytes = form.profile.size();
  plan.total = plan.pixelOffset + plan.pixelBytes + plan.profileBytes;
  return plan;
}

std::uint32_t compressionOf(const Plan& plan) noexcept {
  if (!plan.masks) return kBiRgb;
  return plan.separateMasks == 16 ? kBiAlphaBitFields : kBiBitFields;
}

std::uint32_t colorsUsedOf(const TBitmap& bitmap) noexcept {
  const std::size_t entries = bitmap.palette().size();
  const std::size_t full =
      bitmap.isPaletted() ? std::size_t{1} << bitmap.bitsPerPixel() : std::size_t{0};
  // A full palette is written as 0 ("all of them") unless the file said its length outright.
  if (entries == full && bitmap.form().colorsUsed == 0) return 0;
  return static_cast<std::uint32_t>(entries);
}

void writeInfoHeader(ByteWriter& out, const Plan& plan, const TBitmap& bitmap, int rows) {
  const BmpForm& form = bitmap.form();
  const auto width = static_cast<std::uint32_t>(bitmap.Width());
  const auto height = static_cast<std::uint32_t>(rows);
  out.u32(static_cast<std::uint32_t>(plan.headerSize));
  if (plan.header == BmpHeader::Core) {
    out.u16(width);
    out.u16(height);
    out.u16(1);
    out.u16(static_cast<std::uint32_t>(bitmap.bitsPerPixel()));
    return;
  }
  out.u32(width);
  out.u32(plan.topDown ? 0u - height : height);
  out.u16(1);
  out.u16(static_cast<std::uint32_t>(bitmap.bitsPerPixel()));
  if (plan.header == BmpHeader::Os2Short) return;
  out.u32(compressionOf(plan));
  out.u32(form.sizeImageZero ? 0 : sizeField(plan.pixelBytes));
  out.i32(form.xPelsPerMeter);
  out.i32(form.yPelsPerMeter);
  out.u32(colorsUsedOf(bitmap));
  out.u32(form.colorsImportant);

  const ChannelMasks& masks = bitmap.masks();
  std::size_t written = 40;
  if (plan.header == BmpHeader::Info || plan.header == BmpHeader::Os2) {
    if (plan.separateMasks != 0) {
      out.u32(masks.red);
      out.u32(masks.green);
      out.u32(masks.blue);
      if (plan.separateMasks == 16) out.u32(masks.alpha);
    }
  } else {
    // 52 bytes and longer: the masks are header fields, zero when not in use.
    out.u32(plan.masks ? masks.red : 0);
    out.u32(plan.masks ? masks.green : 0);
    out.u32(plan.masks ? masks.blue : 0);
    written = 52;
    if (plan.headerSize >= 56) {
      out.u32(plan.masks ? masks.alpha : 0);
      written = 56;
    }
  }
  if (plan.headerSize <= written) return;

  std::vector<std::uint8_t> tailBytes(plan.headerSize - written, 0);
  std::copy_n(form.headerTail.begin(), std::min(tailBytes.size(), form.headerTail.size()),
              tailBytes.begin());
  ByteWriter tail(tailBytes);
  if (plan.header == BmpHeader::V5) {
    if (plan.profileBytes != 0) {
      // The profile offset counts from the start of the info header.
      tail.u32At(kTailProfileOffset,
                 sizeField(plan.pixelOffset + plan.pixelBytes - kFileHeaderSize));
      tail.u32At(kTailProfileSize, static_cast<std::uint32_t>(plan.profileBytes));
    } else {
      const std::uint32_t space = ByteReader(tailBytes).u32(kTailColorSpace);
      if (space == kProfileLinked || space == kProfileEmbedded) {
        tail.u32At(kTailColorSpace, kSrgb);
      }
      tail.u32At(kTailProfileOffset, 0);
      tail.u32At(kTailProfileSize, 0);
    }
  }
  out.bytes(tailBytes);
}

// Collects the pieces of a file in memory.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) noexcept : out_(out) {}
  void write(std::span<const std::uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// A BMP header cannot describe a bitmap without pixels; such a bitmap is the empty file, which
// reads back as an empty bitmap.
bool hasPixels(const TBitmap& layout, int height) noexcept {
  return layout.Width() != 0 && height != 0;
}

// The file in three parts: the headers and palette, the rows in the file's order, and a v5
// profile. rows() gives the next piece of the rows: whole rows, in the file's order and layout.
using RowPieces = std::function<std::span<const std::uint8_t>()>;

void writeBmp(const TBitmap& layout, int height, const RowPieces& rows, ByteSink& sink) {
  if (!hasPixels(layout, height)) return;
  const Plan plan = planFile(layout, height);
  std::vector<std::uint8_t> head;
  head.reserve(static_cast<std::size_t>(plan.pixelOffset));
  ByteWriter out(head);
  out.u16('B' | 'M' << 8);
  out.u32(sizeField(plan.total));
  out.u32(layout.form().fileReserved);
  out.u32(static_cast<std::uint32_t>(plan.pixelOffset));
  writeInfoHeader(out, plan, layout, height);
  for (std::size_t i = 0; i < plan.paletteEntries; ++i) {
    const TColor color = layout.palette()[i];
    const std::uint8_t entry[4] = {blueOf(color), greenOf(color), redOf(color), 0};
    out.bytes(std::span<const std::uint8_t>(entry, plan.paletteEntry));
  }
  sink.write(head);

  for (std::uint64_t left = plan.pixelBytes; left > 0;) {
    const std::span<const std::uint8_t> piece = rows();
    if (piece.empty() || piece.size() > left || piece.size() % layout.stride() != 0)
      throw std::logic_error("A bitmap's rows were given in pieces that are not whole rows");
    sink.write(piece);
    left -= piece.size();
  }
  if (plan.profileBytes != 0) sink.write(layout.form().profile);
}

// A bitmap's own rows: all of them at once when the file holds them top first, as they are
// stored, else one at a time from the bottom.
RowPieces storedRows(const TBitmap& bitmap) {
  const bool topDown = bmpRowsTopDown(bitmap);
  return [&bitmap, topDown, next = bitmap.Height() - 1]() mutable {
    const std::size_t stride = bitmap.stride();
    if (topDown) return std::span<const std::uint8_t>(bitmap.scanLine(0), stride * bitmap.Height());
    return std::span<const std::uint8_t>(bitmap.scanLine(next--), stride);
  };
}

}  // namespace

bool bmpRowsTopDown(const TBitmap& layout) {
  return planFile(layout, 1).topDown;
}

std::uint64_t bmpFileBytes(const TBitmap& layout, int height) {
  return hasPixels(layout, height) ? planFile(layout, height).total : 0;
}

std::vector<std::uint8_t> encodeBmp(const TBitmap& bitmap) {
  std::vector<std::uint8_t> file;
  if (hasPixels(bitmap, bitmap.Height())) {
    const std::uint64_t total = planFile(bitmap, bitmap.Height()).total;
    try {
      file.reserve(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
      throw ImagingError("Not enough memory to encode a bitmap of " +
                         std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height()) +
                         " pixels (" + std::to_string(total) + " bytes)");
    }
  }
  VectorSink sink(file);
  writeBmp(bitmap, bitmap.Height(), storedRows(bitmap), sink);
  return file;
}

// Streamed to the file, so saving needs no memory beside the bitmap's own.
void writeBmpFile(const TBitmap& bitmap, const std::string& fileName) {
  saveFileSafely(fileName, [&bitmap](ByteSink& sink) {
    writeBmp(bitmap, bitmap.Height(), storedRows(bitmap), sink);
  });
}

void writeBmpFile(const TBitmap& layout, int height, const BmpRowSource& rows,
                  const std::string& fileName) {
  if (height < 0) throw ImagingError("A bitmap cannot have " + std::to_string(height) + " rows");
  saveFileSafely(fileName, [&](ByteSink& sink) { writeBmp(layout, height, rows, sink); });
}

}  // namespace vorrelind
