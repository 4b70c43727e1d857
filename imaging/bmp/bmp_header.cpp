#include "imaging/bmp/bmp_header.h"

#include <bit>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/files/bytes.h"

namespace vorrelind::bmp_detail {

namespace {

// The headers are read in stages, each once: the file header, the bitmap header, the masks. Each
// stage checks its bytes are there before it reads them.

constexpr std::size_t kFileHeaderSize = 14;
// OS/2 bitmap array: a 14-byte "BA" header in front of an ordinary file header.
constexpr std::size_t kArrayHeaderSize = 14;

constexpr std::uint16_t magic(char a, char b) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b)
                                                                       << 8);
}
constexpr std::uint16_t kMagicBitmap = magic('B', 'M');
constexpr std::uint16_t kMagicArray = magic('B', 'A');

constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
// Where the colour space type and the profile offset and size sit in a v5 header's tail.
constexpr std::size_t kTailProfileOffset = 56;

// Which table a header's compression value is looked up in: after a 64-byte OS/2 header, 3 and
// 4 mean other things than after a Windows header.
enum class Family { Windows, Os2 };

// A compression value as a file holds it, and what it means: a storage this program decodes,
// or the name of one it does not (unsupported).
struct CompressionValue {
  Family family;
  std::uint32_t value;
  Compression compression;
  const char* unsupported;
};

constexpr CompressionValue kCompressionValues[] = {
    {Family::Windows, 0, Compression::None, nullptr},            // BI_RGB
    {Family::Windows, 1, Compression::Rle8, nullptr},            // BI_RLE8
    {Family::Windows, 2, Compression::Rle4, nullptr},            // BI_RLE4
    {Family::Windows, 3, Compression::BitFields, nullptr},       // BI_BITFIELDS
    {Family::Windows, 4, {}, "compression (JPEG)"},              // BI_JPEG
    {Family::Windows, 5, {}, "compression (PNG)"},               // BI_PNG
    {Family::Windows, 6, Compression::AlphaBitFields, nullptr},  // BI_ALPHABITFIELDS
    {Family::Windows, 11, {}, "compression (CMYK)"},  // BI_CMYK, BI_CMYKRLE8, BI_CMYKRLE4
    {Family::Windows, 12, {}, "compression (CMYK)"},
    {Family::Windows, 13, {}, "compression (CMYK)"},
    {Family::Os2, 0, Compression::None, nullptr},
    {Family::Os2, 1, Compression::Rle8, nullptr},
    {Family::Os2, 2, Compression::Rle4, nullptr},
    {Family::Os2, 3, {}, "compression (OS/2 Huffman 1D)"},
    {Family::Os2, 4, Compression::Rle24, nullptr},
};

// Bit counts as a set: bit n stands for n bits per pixel.
constexpr std::uint64_t bitSet(std::initializer_list<int> counts) noexcept {
  std::uint64_t set = 0;
  for (const int n : counts) set |= std::uint64_t{1} << n;
  return set;
}
constexpr std::uint64_t kWindowsBits = bitSet({1, 2, 4, 8, 16, 24, 32});
constexpr std::uint64_t kOs2Bits = bitSet({1, 4, 8, 24});

// What each storage is called in messages, and the bit counts it allows after an OS/2 header
// and after a Windows header.
struct CompressionRule {
  Compression compression;
  const char* name;
  std::uint64_t os2Bits;
  std::uint64_t windowsBits;
};

constexpr CompressionRule kCompressionRules[] = {
    {Compression::None, "uncompressed data", kOs2Bits, kWindowsBits},
    {Compression::Rle8, "RLE8 compression", bitSet({8}), bitSet({8})},
    {Compression::Rle4, "RLE4 compression", bitSet({4}), bitSet({4})},
    {Compression::Rle24, "RLE24 compression", bitSet({24}), 0},
    {Compression::BitFields, "bit-field masks", 0, bitSet({16, 32})},
    {Compression::AlphaBitFields, "alpha bit-field masks", 0, bitSet({16, 32})},
};

const CompressionRule& ruleOf(Compression compression) noexcept {
  for (const CompressionRule& rule : kCompressionRules) {
    if (rule.compression == compression) return rule;
  }
  return kCompressionRules[0];
}

bool isOs2(BmpHeader header) noexcept {
  return header == BmpHeader::Core || header == BmpHeader::Os2Short || header == BmpHeader::Os2;
}

// The bit counts the storage allows after a header of the given kind.
std::uint64_t allowedBits(BmpHeader header, Compression compression) noexcept {
  // A 52-byte header holds three masks and has no place for the fourth.
  if (compression == Compression::AlphaBitFields && header == BmpHeader::V2) return 0;
  const CompressionRule& rule = ruleOf(compression);
  return isOs2(header) ? rule.os2Bits : rule.windowsBits;
}

constexpr BmpHeader kHeaderKinds[] = {BmpHeader::Core, BmpHeader::Os2Short, BmpHeader::Info,
                                      BmpHeader::V2,   BmpHeader::V3,       BmpHeader::Os2,
                                      BmpHeader::V4,   BmpHeader::V5};

std::optional<BmpHeader> headerKind(std::uint32_t size) noexcept {
  for (const BmpHeader kind : kHeaderKinds) {
    if (static_cast<std::uint32_t>(kind) == size) return kind;
  }
  return std::nullopt;
}

class HeaderParser {
 public:
  HeaderParser(std::span<const std::uint8_t> start, std::uint64_t fileSize,
               const std::string& name) noexcept
      : in_(start), partial_(start.size() < fileSize), name_(name) {}

  std::optional<BmpLayout> parse() {
    if (!readFileHeader() || !readDibHeader()) return std::nullopt;
    chooseCompression();
    checkFormat();
    checkDimensions();
    if (!readMasks()) return std::nullopt;
    layout_.headersEnd = in_.position();
    return std::move(layout_);
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const { failInvalidBmp(name_, reason); }

  // False when the bytes end before count more and the file goes on past them; refuses the file
  // when it ends there.
  bool need(std::uint64_t count, const char* what) const {
    if (in_.has(count)) return true;
    if (partial_) return false;
    fail("the file ends inside the " + std::string(what) + " (" + bytesText(in_.remaining()) +
         " of " + bytesText(count) + " at byte " + std::to_string(in_.position()) + ")");
  }

  bool readFileHeader() {
    if (!need(2, "file header")) return false;
    std::uint16_t signature = in_.u16();
    if (signature == kMagicArray) {
      // An OS/2 bitmap array: the first image is an ordinary file header and bitmap that
      // follow the array header, with offsets counted from the start of the whole file.
      if (!need(kArrayHeaderSize - 2, "bitmap array header")) return false;
      in_.skip(kArrayHeaderSize - 2);
      if (!need(2, "file header")) return false;
      signature = in_.u16();
      if (signature != kMagicBitmap) {
        failNotPlainBmp(name_, "its bitmap array holds an icon or pointer, not a bitmap");
      }
    } else if (signature != kMagicBitmap) {
      const char first = static_cast<char>(signature & 0xFF);
      const char second = static_cast<char>(signature >> 8);
      for (const char* os2Kind : {"CI", "CP", "IC", "PT"}) {
        if (first == os2Kind[0] && second == os2Kind[1]) {
          failNotPlainBmp(name_, "it is an OS/2 icon or pointer");
        }
      }
      fail("it does not start with \"BM\"");
    }
    if (!need(kFileHeaderSize - 2, "file header")) return false;
    in_.skip(4);  // bfSize: several writers get it wrong, and nothing is sized from it
    layout_.fileReserved = in_.u32();
    layout_.pixelOffset = in_.u32();
    layout_.dibStart = in_.position();
    return true;
  }

  bool readDibHeader() {
    if (!need(4, "bitmap header")) return false;
    layout_.headerSize = in_.u32();
    const std::optional<BmpHeader> kind = headerKind(layout_.headerSize);
    if (!kind) {
      fail("its header size " + std::to_string(layout_.headerSize) +
           " is not one of 12, 16, 40, 52, 56, 64, 108 and 124");
    }
    layout_.kind = *kind;
    if (!need(layout_.headerSize - 4, "bitmap header")) return false;
    if (layout_.kind == BmpHeader::Core) {
      width_ = in_.u16();
      height_ = in_.u16();
      planes_ = in_.u16();
      layout_.bits = in_.u16();
      return true;
    }
    width_ = in_.i32();
    height_ = in_.i32();
    planes_ = in_.u16();
    layout_.bits = in_.u16();
    if (layout_.kind == BmpHeader::Os2Short) return true;  // every later field counts as zero
    compressionValue_ = in_.u32();
    layout_.sizeImage = in_.u32();
    layout_.xPelsPerMeter = in_.i32();
    layout_.yPelsPerMeter = in_.i32();
    layout_.colorsUsed = in_.u32();
    layout_.colorsImportant = in_.u32();
    if (layout_.kind == BmpHeader::Os2) {
      // The OS/2 fields (units, recording, rendering, colour encoding) are kept to write back.
      keepTail(layout_.headerSize - 40);
      return true;
    }
    if (layout_.headerSize >= 52) {
      headerMasks_.red = in_.u32();
      headerMasks_.green = in_.u32();
      headerMasks_.blue = in_.u32();
    }
    if (layout_.headerSize >= 56) headerMasks_.alpha = in_.u32();
    if (layout_.headerSize > 56) keepTail(layout_.headerSize - 56);
    return true;
  }

  void keepTail(std::size_t count) {
    const auto rest = in_.bytes(count);
    layout_.tail.assign(rest.begin(), rest.end());
  }

  void chooseCompression() {
    const Family family = layout_.kind == BmpHeader::Os2 ? Family::Os2 : Family::Windows;
    for (const CompressionValue& entry : kCompressionValues) {
      if (entry.family != family || entry.value != compressionValue_) continue;
      if (entry.unsupported != nullptr) failUnsupportedBmp(name_, entry.unsupported);
      layout_.compression = entry.compression;
      return;
    }
    fail("compression " + std::to_string(compressionValue_) +
         (family == Family::Os2 ? " is not an OS/2 bitmap compression"
                                : " is not a BMP compression"));
  }

  void checkFormat() const {
    if (planes_ != 1) fail("it has " + std::to_string(planes_) + " colour planes, not 1");
    const int bits = layout_.bits;
    if (bits == 64) failUnsupportedBmp(name_, "bit depth (64 bits per pixel)");
    if (bits <= 0 || bits > 32 || ((kWindowsBits >> bits) & 1) == 0) {
      fail("its bit count " + std::to_string(bits) + " is not one of 1, 2, 4, 8, 16, 24 and 32");
    }
    if (((allowedBits(layout_.kind, layout_.compression) >> bits) & 1) == 0) {
      fail(std::string(ruleOf(layout_.compression).name) + " with " + std::to_string(bits) +
           " bits per pixel is not a format a " + std::to_string(layout_.headerSize) +
           "-byte header allows");
    }
  }

  void checkDimensions() {
    if (width_ <= 0) fail("its width is " + std::to_string(width_));
    if (height_ == 0) fail("its height is 0");
    layout_.topDown = height_ < 0;
    const std::int64_t height = layout_.topDown ? -height_ : height_;
    const std::int64_t width = width_;
    layout_.width = width;
    layout_.height = height;
    if (layout_.topDown && !layout_.uncompressed()) {
      fail("compressed rows cannot be stored top row first (negative height)");
    }
    if (width > kMaxBmpSide || height > kMaxBmpSide || width * height > kMaxBmpPixels) {
      fail(std::to_string(width) + " x " + std::to_string(height) +
           " pixels is more than this program reads (" + std::to_string(kMaxBmpSide) +
           " per side, " + std::to_string(kMaxBmpPixels) + " in all)");
    }
    // Both factors are bounded above, so neither product can overflow 64 bits.
    layout_.stride =
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(layout_.bits) + 31) / 32 *
        4;
    layout_.pixelBytes = layout_.stride * static_cast<std::uint64_t>(height);
  }

  bool readMasks() {
    const int bits = layout_.bits;
    if (layout_.compression != Compression::BitFields &&
        layout_.compression != Compression::AlphaBitFields) {
      return true;  // the default layouts of 16 and 32 bits; masks in the header mean nothing here
    }
    const bool withAlpha = layout_.compression == Compression::AlphaBitFields;
    ChannelMasks masks = headerMasks_;
    if (layout_.kind == BmpHeader::Info) {
      // After a 40-byte header the masks follow it, before the palette.
      if (!need(withAlpha ? 16 : 12, "bit-field masks")) return false;
      masks.red = in_.u32();
      masks.green = in_.u32();
      masks.blue = in_.u32();
      masks.alpha = withAlpha ? in_.u32() : 0;
    }
    // A header with room for an alpha mask carries it with plain BI_BITFIELDS too.
    const std::uint32_t pixelBits = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    if ((masks.alpha & ~pixelBits) != 0) masks.alpha = 0;  // written for 32 bits; not ours
    const std::pair<const char*, std::uint32_t> channels[] = {
        {"red", masks.red}, {"green", masks.green}, {"blue", masks.blue}, {"alpha", masks.alpha}};
    std::uint32_t seen = 0;
    for (const auto& [channel, mask] : channels) {
      const std::string what = std::string("the ") + channel + " mask " + hexDigits(mask, 8);
      if (mask == 0) {
        if (std::string_view(channel) == "alpha") continue;
        fail(std::string("the ") + channel + " mask is empty");
      }
      if ((mask & ~pixelBits) != 0) {
        fail(what + " has bits outside the " + std::to_string(bits) + "-bit pixel");
      }
      const std::uint32_t run = mask >> std::countr_zero(mask);
      if ((run & (run + 1)) != 0) fail(what + " is not one run of bits");
      if ((seen & mask) != 0) fail(what + " overlaps another mask");
      seen |= mask;
    }
    layout_.masks = masks;
    layout_.explicitMasks = true;
    return true;
  }

  ByteReader in_;
  bool partial_;
  const std::string& name_;
  BmpLayout layout_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;  // negative: rows stored top row first
  std::uint32_t planes_ = 1;
  std::uint32_t compressionValue_ = 0;
  ChannelMasks headerMasks_;  // as the header holds them (52 bytes and longer)
};

}  // namespace

std::optional<BmpLayout> parseBmpHeader(std::span<const std::uint8_t> start, std::uint64_t fileSize,
                                        const std::string& name) {
  return HeaderParser(start, fileSize, name).parse();
}

std::optional<ByteRange> bmpProfileRange(const BmpLayout& layout, std::uint64_t fileSize) {
  if (layout.kind != BmpHeader::V5) return std::nullopt;
  const ByteReader tail(layout.tail);
  const std::uint32_t space = tail.u32(0);
  if (space != kProfileLinked && space != kProfileEmbedded) return std::nullopt;
  const std::uint64_t offset = layout.dibStart + std::uint64_t{tail.u32(kTailProfileOffset)};
  const std::uint32_t size = tail.u32(kTailProfileOffset + 4);
  if (size == 0 || offset > fileSize || size > fileSize - offset) return std::nullopt;
  return ByteRange{offset, size};
}

}  // namespace vorrelind::bmp_detail
