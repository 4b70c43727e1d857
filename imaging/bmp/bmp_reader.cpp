#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "imaging/bitmap.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_rle.h"
#include "imaging/bytes.h"
#include "imaging/errors.h"
#include "imaging/input_file.h"

namespace vorrelind {

namespace {

// A BMP file is read in stages, each once: the file header, the DIB header, the masks, the
// colour table, the pixel data. Each stage checks its bytes are there before it reads them.

constexpr std::size_t kFileHeaderSize = 14;
// Files up to this size are read whole; of larger ones, this much is read first for the headers.
constexpr std::size_t kReadWholeBytes = 1 << 20;
// Rows read from the file between two reports of a deferred read.
constexpr std::uint64_t kRowPieceBytes = 256 * 1024;
// OS/2 bitmap array: a 14-byte "BA" header in front of an ordinary file header.
constexpr std::size_t kArrayHeaderSize = 14;
// The bytes that hold every header before the colour table: a bitmap array header, the file
// header, the longest bitmap header and four masks.
constexpr std::size_t kHeadersSize = kArrayHeaderSize + kFileHeaderSize + 124 + 16;

constexpr std::uint16_t magic(char a, char b) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b)
                                                                       << 8);
}
constexpr std::uint16_t kMagicBitmap = magic('B', 'M');
constexpr std::uint16_t kMagicArray = magic('B', 'A');

// Compression values as files hold them.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;
constexpr std::uint32_t kBiCmyk = 11;
constexpr std::uint32_t kBiCmykRle4 = 13;
// After a 64-byte OS/2 header, 3 and 4 mean other things.
constexpr std::uint32_t kOs2Huffman = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

enum class Compression { None, Rle8, Rle4, Rle24, BitFields, AlphaBitFields };

const char* compressionName(Compression compression) noexcept {
  switch (compression) {
    case Compression::None:
      return "uncompressed data";
    case Compression::Rle8:
      return "RLE8 compression";
    case Compression::Rle4:
      return "RLE4 compression";
    case Compression::Rle24:
      return "RLE24 compression";
    case Compression::BitFields:
      return "bit-field masks";
    case Compression::AlphaBitFields:
      return "alpha bit-field masks";
  }
  return "compression";
}

// Bit counts as a set: bit n stands for n bits per pixel.
constexpr std::uint64_t bitSet(std::initializer_list<int> counts) noexcept {
  std::uint64_t set = 0;
  for (const int n : counts) set |= std::uint64_t{1} << n;
  return set;
}
constexpr std::uint64_t kWindowsBits = bitSet({1, 2, 4, 8, 16, 24, 32});
constexpr std::uint64_t kOs2Bits = bitSet({1, 4, 8, 24});

bool isOs2(BmpHeader header) noexcept {
  return header == BmpHeader::Core || header == BmpHeader::Os2Short || header == BmpHeader::Os2;
}

// The bit counts each compression allows after a header of the given kind.
std::uint64_t allowedBits(BmpHeader header, Compression compression) noexcept {
  const bool os2 = isOs2(header);
  switch (compression) {
    case Compression::None:
      return os2 ? kOs2Bits : kWindowsBits;
    case Compression::Rle8:
      return bitSet({8});
    case Compression::Rle4:
      return bitSet({4});
    case Compression::Rle24:
      return os2 ? bitSet({24}) : 0;
    case Compression::BitFields:
      return os2 ? 0 : bitSet({16, 32});
    case Compression::AlphaBitFields:
      // A 52-byte header holds three masks and has no place for the fourth.
      return os2 || header == BmpHeader::V2 ? 0 : bitSet({16, 32});
  }
  return 0;
}

std::optional<BmpHeader> headerKind(std::uint32_t size) noexcept {
  switch (size) {
    case 12:
      return BmpHeader::Core;
    case 16:
      return BmpHeader::Os2Short;
    case 40:
      return BmpHeader::Info;
    case 52:
      return BmpHeader::V2;
    case 56:
      return BmpHeader::V3;
    case 64:
      return BmpHeader::Os2;
    case 108:
      return BmpHeader::V4;
    case 124:
      return BmpHeader::V5;
    default:
      return std::nullopt;
  }
}

std::string bytesText(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

struct DibHeader {
  BmpHeader kind = BmpHeader::Info;
  std::uint32_t size = 40;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top row first
  std::uint32_t planes = 1;
  int bits = 0;
  std::uint32_t compressionField = kBiRgb;
  Compression compression = Compression::None;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
  ChannelMasks masks;  // as the header holds them (52 bytes and longer)
  std::vector<std::uint8_t> tail;
};

// Thrown when a decoder that was given only the start of a file needs bytes past it; the
// caller then reads the whole file.
struct NeedWholeFile {};

// Where the bytes come from: all of them in memory, or the start of a file in memory and the
// file open for the rest, so that large pixel data is read straight into the bitmap.
struct BmpSource {
  std::span<const std::uint8_t> start;  // the whole file, or its first bytes
  std::uint64_t fileSize = 0;
  int fd = -1;  // open for the bytes past start; -1 when start is the whole file
  const BmpRowsWanted* rowsWanted = nullptr;  // null: every row
};

class BmpDecoder {
 public:
  BmpDecoder(const BmpSource& source, const std::string& name)
      : file_(source.start),
        fileSize_(source.fileSize),
        fd_(source.fd),
        rowsWanted_(source.rowsWanted),
        name_(name),
        in_(source.start) {}

  // With deferRows, an uncompressed file read from its descriptor gets its bitmap made but its
  // rows left for readRows().
  std::unique_ptr<TBitmap> decode(bool deferRows = false) {
    deferRows_ = deferRows;
    readFileHeader();
    readDibHeader();
    chooseCompression();
    checkFormat();
    checkDimensions();
    readMasks();
    readPalette();
    readProfile();
    return readPixels();
  }

  // The checks the headers decide, on the first bytes of a file: a file they refuse is refused
  // here as decode() would refuse it; what needs bytes past them is left for decode().
  void checkHeaders() {
    try {
      readFileHeader();
      readDibHeader();
      chooseCompression();
      checkFormat();
      checkDimensions();
      readMasks();
    } catch (const NeedWholeFile&) {
    }
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const { failInvalidBmp(name_, reason); }

  // The file ends before the bytes a stage needs.
  void need(std::uint64_t count, const char* what) const {
    if (!in_.has(count)) {
      if (partial()) throw NeedWholeFile{};
      fail("the file ends inside the " + std::string(what) + " (" + bytesText(in_.remaining()) +
           " of " + bytesText(count) + " at byte " + std::to_string(in_.position()) + ")");
    }
  }

  void readFileHeader() {
    need(2, "file header");
    std::uint16_t signature = in_.u16();
    if (signature == kMagicArray) {
      // An OS/2 bitmap array: the first image is an ordinary file header and bitmap that
      // follow the array header, with offsets counted from the start of the whole file.
      need(kArrayHeaderSize - 2, "bitmap array header");
      in_.skip(kArrayHeaderSize - 2);
      need(2, "file header");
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
    need(kFileHeaderSize - 2, "file header");
    in_.skip(4);  // bfSize: several writers get it wrong, and nothing is sized from it
    fileReserved_ = in_.u32();
    pixelOffset_ = in_.u32();
    dibStart_ = in_.position();
  }

  void readDibHeader() {
    need(4, "bitmap header");
    header_.size = in_.u32();
    const std::optional<BmpHeader> kind = headerKind(header_.size);
    if (!kind) {
      fail("its header size " + std::to_string(header_.size) +
           " is not one of 12, 16, 40, 52, 56, 64, 108 and 124");
    }
    header_.kind = *kind;
    need(header_.size - 4, "bitmap header");
    if (header_.kind == BmpHeader::Core) {
      header_.width = in_.u16();
      header_.height = in_.u16();
      header_.planes = in_.u16();
      header_.bits = in_.u16();
      return;
    }
    header_.width = in_.i32();
    header_.height = in_.i32();
    header_.planes = in_.u16();
    header_.bits = in_.u16();
    if (header_.kind == BmpHeader::Os2Short) return;  // every later field counts as zero
    header_.compressionField = in_.u32();
    header_.sizeImage = in_.u32();
    header_.xPelsPerMeter = in_.i32();
    header_.yPelsPerMeter = in_.i32();
    header_.colorsUsed = in_.u32();
    header_.colorsImportant = in_.u32();
    if (header_.kind == BmpHeader::Os2) {
      // The OS/2 fields (units, recording, rendering, colour encoding) are kept to write back.
      const auto rest = in_.bytes(header_.size - 40);
      header_.tail.assign(rest.begin(), rest.end());
      return;
    }
    if (header_.size >= 52) {
      header_.masks.red = in_.u32();
      header_.masks.green = in_.u32();
      header_.masks.blue = in_.u32();
    }
    if (header_.size >= 56) header_.masks.alpha = in_.u32();
    if (header_.size > 56) {
      const auto rest = in_.bytes(header_.size - 56);
      header_.tail.assign(rest.begin(), rest.end());
    }
  }

  void chooseCompression() {
    const std::uint32_t value = header_.compressionField;
    if (header_.kind == BmpHeader::Os2) {
      switch (value) {
        case kBiRgb:
          header_.compression = Compression::None;
          return;
        case kBiRle8:
          header_.compression = Compression::Rle8;
          return;
        case kBiRle4:
          header_.compression = Compression::Rle4;
          return;
        case kOs2Huffman:
          failUnsupportedBmp(name_, "compression (OS/2 Huffman 1D)");
        case kOs2Rle24:
          header_.compression = Compression::Rle24;
          return;
        default:
          fail("compression " + std::to_string(value) + " is not an OS/2 bitmap compression");
      }
    }
    switch (value) {
      case kBiRgb:
        header_.compression = Compression::None;
        return;
      case kBiRle8:
        header_.compression = Compression::Rle8;
        return;
      case kBiRle4:
        header_.compression = Compression::Rle4;
        return;
      case kBiBitFields:
        header_.compression = Compression::BitFields;
        return;
      case kBiAlphaBitFields:
        header_.compression = Compression::AlphaBitFields;
        return;
      case kBiJpeg:
        failUnsupportedBmp(name_, "compression (JPEG)");
      case kBiPng:
        failUnsupportedBmp(name_, "compression (PNG)");
      default:
        if (value >= kBiCmyk && value <= kBiCmykRle4) {
          failUnsupportedBmp(name_, "compression (CMYK)");
        }
        fail("compression " + std::to_string(value) + " is not a BMP compression");
    }
  }

  void checkFormat() const {
    if (header_.planes != 1) {
      fail("it has " + std::to_string(header_.planes) + " colour planes, not 1");
    }
    const int bits = header_.bits;
    if (bits == 64) failUnsupportedBmp(name_, "bit depth (64 bits per pixel)");
    if (bits <= 0 || bits > 32 || ((kWindowsBits >> bits) & 1) == 0) {
      fail("its bit count " + std::to_string(bits) + " is not one of 1, 2, 4, 8, 16, 24 and 32");
    }
    if (((allowedBits(header_.kind, header_.compression) >> bits) & 1) == 0) {
      fail(std::string(compressionName(header_.compression)) + " with " + std::to_string(bits) +
           " bits per pixel is not a format a " + std::to_string(header_.size) +
           "-byte header allows");
    }
  }

  void checkDimensions() {
    const std::int64_t width = header_.width;
    const std::int64_t height = header_.height;
    if (width <= 0) fail("its width is " + std::to_string(width));
    if (height == 0) fail("its height is 0");
    topDown_ = height < 0;
    height_ = topDown_ ? -height : height;
    width_ = width;
    if (topDown_ && header_.compression != Compression::None &&
        header_.compression != Compression::BitFields &&
        header_.compression != Compression::AlphaBitFields) {
      fail("compressed rows cannot be stored top row first (negative height)");
    }
    if (width_ > kMaxBmpSide || height_ > kMaxBmpSide || width_ * height_ > kMaxBmpPixels) {
      fail(std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels is more than this program reads (" + std::to_string(kMaxBmpSide) +
           " per side, " + std::to_string(kMaxBmpPixels) + " in all)");
    }
    // Both factors are bounded above, so neither product can overflow 64 bits.
    stride_ = (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(header_.bits) + 31) /
              32 * 4;
    pixelBytes_ = stride_ * static_cast<std::uint64_t>(height_);
  }

  void readMasks() {
    const int bits = header_.bits;
    if (header_.compression != Compression::BitFields &&
        header_.compression != Compression::AlphaBitFields) {
      return;  // the default layouts of 16 and 32 bits; masks in the header mean nothing here
    }
    const bool withAlpha = header_.compression == Compression::AlphaBitFields;
    ChannelMasks masks = header_.masks;
    if (header_.kind == BmpHeader::Info) {
      // After a 40-byte header the masks follow it, before the palette.
      need(withAlpha ? 16 : 12, "bit-field masks");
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
    masks_ = masks;
    explicitMasks_ = true;
  }

  void readPalette() {
    const bool core = header_.kind == BmpHeader::Core;
    const std::size_t entrySize = core ? 3 : 4;
    const std::uint64_t start = in_.position();
    if (pixelOffset_ < start) {
      fail("its pixel data offset " + std::to_string(pixelOffset_) +
           " lies inside the headers, which end at byte " + std::to_string(start));
    }
    const bool paletted = header_.bits <= 8;
    const std::uint64_t full = paletted ? std::uint64_t{1} << header_.bits : 0;
    std::uint64_t count = header_.colorsUsed;
    if (core || (paletted && count == 0)) count = full;
    if (paletted) count = std::min(count, full);
    // The colour table ends where the pixels begin; for a core header that is how its length
    // is told, and a longer claim elsewhere cannot be more than what lies there.
    count = std::min<std::uint64_t>(count, (pixelOffset_ - start) / entrySize);
    if (paletted && count == 0) {
      fail("it has " + std::to_string(header_.bits) +
           " bits per pixel but no colour table before its pixel data");
    }
    if (!in_.has(count * entrySize)) {
      if (partial()) throw NeedWholeFile{};
      fail("its colour table of " + std::to_string(count) + " entries at byte " +
           std::to_string(start) + " runs past the end of the file");
    }
    palette_.resize(static_cast<std::size_t>(count));
    for (TColor& color : palette_) {
      const auto entry = in_.bytes(entrySize);
      color = rgbColor(entry[2], entry[1], entry[0]);
    }
  }

  // A v5 header can carry a colour profile, kept so that the file can be written back whole.
  // A profile outside the file is dropped: the pixels do not depend on it.
  void readProfile() {
    if (header_.kind != BmpHeader::V5) return;
    ByteReader tail(header_.tail);
    const std::uint32_t space = tail.u32();
    if (space != kProfileLinked && space != kProfileEmbedded) return;
    tail.seek(56);
    const std::uint64_t offset = dibStart_ + std::uint64_t{tail.u32()};
    const std::uint32_t size = tail.u32();
    if (size == 0 || offset > fileSize_ || size > fileSize_ - offset) return;
    profile_.resize(size);
    copyFromFile(offset, profile_.data(), size);
  }

  // True when only the start of the file is in memory.
  bool partial() const noexcept { return file_.size() < fileSize_; }

  // REQUIRES: [offset, offset + count) lies inside the file.
  void copyFromFile(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    if (offset + count <= file_.size()) {
      std::memcpy(out, file_.data() + offset, count);
      return;
    }
    while (count > 0) {
      const ssize_t got = pread(fd_, out, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw FileError("Cannot read file " + name_ + ": " + systemReason(errno));
      if (got == 0) fail("the file was cut short while it was read");
      out += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
  }

  std::unique_ptr<TBitmap> readPixels() {
    if (pixelOffset_ > fileSize_) {
      fail("its pixel data offset " + std::to_string(pixelOffset_) +
           " lies past the end of the file (" + bytesText(fileSize_) + ")");
    }
    std::unique_ptr<TBitmap> bitmap;
    switch (header_.compression) {
      case Compression::None:
      case Compression::BitFields:
      case Compression::AlphaBitFields:
        bitmap = readUncompressed(fileSize_ - pixelOffset_);
        break;
      case Compression::Rle8:
        bitmap = readRle(RleCodec::Rle8);
        break;
      case Compression::Rle4:
        bitmap = readRle(RleCodec::Rle4);
        break;
      case Compression::Rle24:
        bitmap = readRle(RleCodec::Rle24);
        break;
    }
    bitmap->setForm(form());
    return bitmap;
  }

  std::unique_ptr<TBitmap> makeBitmap() {
    return std::make_unique<TBitmap>(static_cast<int>(width_), static_cast<int>(height_),
                                     header_.bits, std::move(palette_), masks_);
  }

  std::unique_ptr<TBitmap> readUncompressed(std::uint64_t available) {
    // The last row's padding may be missing; its pixels may not.
    const std::uint64_t lastRow =
        (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(header_.bits) + 7) / 8;
    const std::uint64_t needed = pixelBytes_ - stride_ + lastRow;
    if (needed > available) {
      fail("the file is truncated: its pixels need " + bytesText(needed) + " from byte " +
           std::to_string(pixelOffset_) + ", but only " + bytesText(available) + " are there");
    }
    auto bitmap = makeBitmap();
    const int height = static_cast<int>(height_);
    const int wanted = rowsWanted_ != nullptr && *rowsWanted_
                           ? std::clamp((*rowsWanted_)(static_cast<int>(width_)), 0, height)
                           : height;
    pending_ = Pending{bitmap.get(), available, wanted};
    if (!(deferRows_ && partial())) readRows({});
    return bitmap;
  }

 public:
  // Reads the rows decode() left, in the file's order, a piece at a time; after each piece,
  // rowsRead(first, end) tells that bitmap rows [first, end) are in place.
  void readRows(const std::function<void(int first, int end)>& rowsRead) {
    if (pending_.bitmap == nullptr) return;
    const Pending job = std::exchange(pending_, Pending{});
    const int height = static_cast<int>(height_);
    // File row i holds bitmap row i (top down) or height - 1 - i (bottom up).
    const int firstFileRow = topDown_ ? 0 : height - job.wanted;
    const int piece = static_cast<int>(std::max<std::uint64_t>(1, kRowPieceBytes / stride_));
    for (int from = firstFileRow; from < firstFileRow + job.wanted; from += piece) {
      const int to = std::min(firstFileRow + job.wanted, from + piece);
      for (int i = from; i < to; ++i) {
        const std::uint64_t at = stride_ * static_cast<std::uint64_t>(i);
        const auto count = static_cast<std::size_t>(std::min(stride_, job.available - at));
        copyFromFile(pixelOffset_ + at, job.bitmap->scanLine(topDown_ ? i : height - 1 - i), count);
      }
      if (rowsRead) {
        const int done = to - firstFileRow;
        if (topDown_) {
          rowsRead(0, done);
        } else {
          rowsRead(job.wanted - done, job.wanted);
        }
      }
    }
  }

 private:
  std::unique_ptr<TBitmap> readRle(RleCodec codec) {
    // Compressed data is decoded from memory.
    if (partial()) throw NeedWholeFile{};
    auto data = file_.subspan(static_cast<std::size_t>(pixelOffset_));
    // biSizeImage gives the length of the compressed data; when it is missing or larger than
    // what the file holds, the data runs to the end of the file.
    if (header_.sizeImage != 0 && header_.sizeImage < data.size()) {
      data = data.first(header_.sizeImage);
    }
    const std::int64_t justified =
        kRleFreePixels + kRlePixelsPerByte * static_cast<std::int64_t>(data.size());
    if (width_ * height_ > justified) {
      fail(std::to_string(width_) + " x " + std::to_string(height_) + " pixels is more than " +
           bytesText(data.size()) + " of compressed data can describe");
    }
    auto bitmap = makeBitmap();
    decodeRle(codec, data, *bitmap, name_);
    return bitmap;
  }

  BmpForm form() {
    BmpForm form;
    form.header = header_.kind;
    form.rowOrder = topDown_ ? RowOrder::TopDown : RowOrder::BottomUp;
    form.explicitMasks = explicitMasks_;
    form.xPelsPerMeter = header_.xPelsPerMeter;
    form.yPelsPerMeter = header_.yPelsPerMeter;
    form.colorsUsed = header_.colorsUsed;
    form.colorsImportant = header_.colorsImportant;
    form.sizeImageZero = header_.sizeImage == 0;
    form.fileReserved = fileReserved_;
    form.headerTail = std::move(header_.tail);
    form.profile = std::move(profile_);
    return form;
  }

  std::span<const std::uint8_t> file_;  // all of the file, or its start
  std::uint64_t fileSize_;
  int fd_;
  const BmpRowsWanted* rowsWanted_;
  const std::string& name_;
  ByteReader in_;
  std::uint32_t fileReserved_ = 0;
  std::uint64_t pixelOffset_ = 0;
  std::size_t dibStart_ = 0;
  DibHeader header_;
  bool topDown_ = false;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::uint64_t stride_ = 0;
  std::uint64_t pixelBytes_ = 0;
  ChannelMasks masks_;
  bool explicitMasks_ = false;
  std::vector<TColor> palette_;
  std::vector<std::uint8_t> profile_;
  // The rows of an uncompressed bitmap still to be read.
  struct Pending {
    TBitmap* bitmap = nullptr;
    std::uint64_t available = 0;  // pixel bytes the file holds
    int wanted = 0;               // top rows to read
  };
  bool deferRows_ = false;
  Pending pending_;
};

}  // namespace

std::unique_ptr<TBitmap> decodeBmp(std::span<const std::uint8_t> file, const std::string& name) {
  if (file.empty()) return std::make_unique<TBitmap>(0, 0, 32);
  return BmpDecoder(BmpSource{file, file.size(), -1}, name).decode();
}

struct BmpFileReader::State {
  State(const std::string& fileName, const BmpRowsWanted& wanted)
      : name(fileName), rowsWanted(wanted), file(fileName) {}
  std::string name;
  BmpRowsWanted rowsWanted;
  InputFile file;
  std::vector<std::uint8_t> start;
  std::unique_ptr<BmpDecoder> decoder;  // while rows are left to read
  std::unique_ptr<TBitmap> bitmap;
};

BmpFileReader::BmpFileReader(const std::string& fileName, const BmpRowsWanted& rowsWanted)
    : state_(std::make_unique<State>(fileName, rowsWanted)) {
  State& st = *state_;
  const InputFile& file = st.file;
  const std::uint64_t size = file.size();
  if (size > kMaxBmpFileBytes) {
    failInvalidBmp(fileName, tooLongReason(size, kMaxBmpFileBytes, "bitmap"));
  }
  // A file its first bytes already refuse is not read on.
  if (size > 0) {
    const std::vector<std::uint8_t> head = file.readStart(kHeadersSize);
    BmpDecoder(BmpSource{head, size, -1}, st.name).checkHeaders();
  }
  // A large uncompressed file has its headers read first and its pixels read straight into the
  // bitmap, without a copy of the whole file in between.
  if (size > kReadWholeBytes) {
    st.start = file.readStart(kReadWholeBytes);
    try {
      if (st.start.size() == kReadWholeBytes) {
        st.decoder = std::make_unique<BmpDecoder>(
            BmpSource{st.start, size, file.fd(), &st.rowsWanted}, st.name);
        st.bitmap = st.decoder->decode(true);
        return;
      }
    } catch (const NeedWholeFile&) {
      st.decoder.reset();
    }
  }
  // Small and compressed files, and those that shrank since they were opened, are read whole.
  std::optional<std::vector<std::uint8_t>> bytes = file.readAll(kMaxBmpFileBytes);
  if (!bytes) failInvalidBmp(fileName, tooLongReason(std::nullopt, kMaxBmpFileBytes, "bitmap"));
  st.bitmap = decodeBmp(*bytes, fileName);
}

BmpFileReader::~BmpFileReader() = default;

TBitmap& BmpFileReader::bitmap() noexcept {
  return *state_->bitmap;
}

std::unique_ptr<TBitmap> BmpFileReader::take() noexcept {
  return std::move(state_->bitmap);
}

void BmpFileReader::readRows(const std::function<void(int first, int end)>& rowsRead) {
  if (!state_->decoder) return;
  state_->decoder->readRows(rowsRead);
  state_->decoder.reset();
}

std::unique_ptr<TBitmap> readBmpFile(const std::string& fileName, const BmpRowsWanted& rowsWanted) {
  BmpFileReader reader(fileName, rowsWanted);
  reader.readRows({});
  return reader.take();
}

}  // namespace vorrelind
