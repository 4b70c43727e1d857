#include "imaging/exr/exr_header_check.h"
#include "imaging/exr/exr_io.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/picture_formats.h"

namespace vorrelind {
namespace {

constexpr std::uint32_t kMagic = 20000630;
constexpr std::uint32_t kTiledFlag = 0x200;
constexpr std::uint32_t kLongNamesFlag = 0x400;
constexpr std::uint32_t kMultiPartFlag = 0x1000;
// Tiles are allowed past the picture's size up to this many pixels (small pictures in the
// usual 64 x 64 tiles); beyond it a tile may not hold more pixels than the picture.
constexpr unsigned long long kFreeTilePixels = 1ULL << 16;
// A chunk takes at least its 8-byte entry in the offset table.
constexpr std::uint64_t kChunkOffsetBytes = 8;

[[noreturn]] void fail(const InputFile& file, const std::string& reason) {
  failInvalidImage(file.name(), "OpenEXR file", reason);
}

// Little-endian reads over the file's headers, bounded by the file's size.
class HeaderCursor {
 public:
  explicit HeaderCursor(const InputFile& file) : file_(file) {}

  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t left() const noexcept {
    return file_.size() > position_ ? file_.size() - position_ : 0;
  }

  std::uint8_t u8() { return load(1)[0]; }
  std::uint8_t peek() {
    const std::uint8_t byte = u8();
    --position_;
    return byte;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = load(4);
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // A null-terminated name of at most maxLength characters.
  std::string name(std::size_t maxLength) {
    std::string text;
    for (char c; (c = static_cast<char>(u8())) != '\0';) {
      if (text.size() == maxLength) fail(file_, "a header name is longer than OpenEXR allows");
      text.push_back(c);
    }
    return text;
  }
  void skip(std::uint64_t count) {
    if (count > left()) fail(file_, "the file ends inside its header");
    position_ += count;
  }

 private:
  const std::uint8_t* load(std::size_t count) {
    if (position_ < start_ || position_ + count > start_ + buffer_.size()) {
      buffer_.resize(64 * 1024);
      start_ = position_;
      buffer_.resize(file_.readAt(position_, buffer_));
      if (buffer_.size() < count) fail(file_, "the file ends inside its header");
    }
    const std::uint8_t* p = buffer_.data() + (position_ - start_);
    position_ += count;
    return p;
  }

  const InputFile& file_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
};

// The attributes of one part that bound what the library allocates for it.
struct PartFacts {
  bool hasDataWindow = false;
  long long left = 0, top = 0, right = -1, bottom = -1;
  int compression = 0;
  bool hasTiles = false;
  std::uint32_t tileWidth = 0, tileHeight = 0;
  std::string type;
  long long chunkCount = -1;

  long long width() const noexcept { return right - left + 1; }
  long long height() const noexcept { return bottom - top + 1; }
};

unsigned long long saturatingProduct(unsigned long long a, unsigned long long b) noexcept {
  if (a != 0 && b > std::numeric_limits<unsigned long long>::max() / a) {
    return std::numeric_limits<unsigned long long>::max();
  }
  return a * b;
}

// The chunks the library expects of the part, at least: the finest level of a tiled part.
unsigned long long leastChunks(const PartFacts& part, bool tiled) noexcept {
  if (!part.hasDataWindow || part.width() <= 0 || part.height() <= 0) return 0;
  const auto width = static_cast<unsigned long long>(part.width());
  const auto height = static_cast<unsigned long long>(part.height());
  unsigned long long chunks = 0;
  if (tiled && part.tileWidth > 0 && part.tileHeight > 0) {
    chunks = saturatingProduct((width + part.tileWidth - 1) / part.tileWidth,
                               (height + part.tileHeight - 1) / part.tileHeight);
  } else {
    const auto lines = static_cast<unsigned long long>(exrLinesPerChunk(part.compression));
    chunks = (height + lines - 1) / lines;
  }
  return std::max(chunks, static_cast<unsigned long long>(std::max(part.chunkCount, 0LL)));
}

void readAttribute(const InputFile& file, HeaderCursor& cursor, const std::string& name,
                   const std::string& type, PartFacts& part) {
  const std::int32_t size = cursor.i32();
  if (size < 0 || static_cast<std::uint64_t>(size) > cursor.left()) {
    fail(file, "its header attribute \"" + name + "\" claims " + std::to_string(size) +
                   " bytes, more than the file holds");
  }
  const std::uint64_t end = cursor.position() + static_cast<std::uint64_t>(size);
  if (name == "dataWindow" && type == "box2i" && size == 16) {
    part.hasDataWindow = true;
    part.left = cursor.i32();
    part.top = cursor.i32();
    part.right = cursor.i32();
    part.bottom = cursor.i32();
  } else if (name == "tiles" && type == "tiledesc" && size == 9) {
    part.hasTiles = true;
    part.tileWidth = cursor.u32();
    part.tileHeight = cursor.u32();
  } else if (name == "compression" && type == "compression" && size == 1) {
    part.compression = cursor.u8();
  } else if (name == "type" && type == "string" && size < 64) {
    for (std::int32_t i = 0; i < size; ++i) part.type.push_back(static_cast<char>(cursor.u8()));
  } else if (name == "chunkCount" && type == "int" && size == 4) {
    part.chunkCount = cursor.i32();
  } else if (type == "preview" && size >= 8) {
    // The library allocates the preview's pixels from its claimed size.
    const std::uint64_t width = cursor.u32();
    const std::uint64_t height = cursor.u32();
    if (width * height > (static_cast<std::uint64_t>(size) - 8) / 4) {
      fail(file, "its preview claims " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than its attribute holds");
    }
  } else if (type == "stringvector") {
    // Each string's claimed length is allocated before it is read.
    while (cursor.position() < end) {
      const std::int32_t length = cursor.i32();
      if (length < 0 || cursor.position() + static_cast<std::uint64_t>(length) > end) {
        fail(file, "a string of its header attribute \"" + name +
                       "\" claims more bytes than the attribute holds");
      }
      cursor.skip(static_cast<std::uint64_t>(length));
    }
  }
  if (cursor.position() > end) {
    fail(file, "its header attribute \"" + name + "\" is shorter than its type needs");
  }
  cursor.skip(end - cursor.position());
}

}  // namespace

int exrLinesPerChunk(int compression) noexcept {
  constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < 10 ? kLines[compression] : 1;
}

ExrHeaderFacts checkExrHeaders(const InputFile& file) {
  HeaderCursor cursor(file);
  if (file.size() < 8 || cursor.u32() != kMagic) {
    fail(file, "it does not start with OpenEXR's signature");
  }
  const std::uint32_t version = cursor.u32();
  if ((version & 0xff) != 2) {
    fail(file,
         "it is of OpenEXR file version " + std::to_string(version & 0xff) + ", not version 2");
  }
  const bool multiPart = (version & kMultiPartFlag) != 0;
  const bool singleTiled = (version & kTiledFlag) != 0;
  const std::size_t maxName = (version & kLongNamesFlag) != 0 ? 255 : 31;

  std::vector<PartFacts> parts;
  for (;;) {
    PartFacts& part = parts.emplace_back();
    for (std::string name = cursor.name(maxName); !name.empty(); name = cursor.name(maxName)) {
      const std::string type = cursor.name(maxName);
      readAttribute(file, cursor, name, type, part);
    }
    // A multi-part file's headers end with an empty one.
    if (!multiPart || cursor.peek() == 0) break;
  }
  if (multiPart) cursor.skip(1);

  const PartFacts& first = parts.front();
  if (first.type == "deepscanline" || first.type == "deeptile") {
    fail(file, "its first part holds deep data, which is not a picture");
  }
  if (!first.hasDataWindow) fail(file, "it has no data window");
  checkPictureSize(file.name(), &kExrFormat, first.width(), first.height());

  unsigned long long chunks = 0;
  for (const PartFacts& part : parts) {
    const bool tiled =
        multiPart ? part.type == "tiledimage" || part.type == "deeptile" : singleTiled;
    chunks = std::min(chunks + leastChunks(part, tiled),
                      std::numeric_limits<unsigned long long>::max() / 2);
  }
  if (chunks > cursor.left() / kChunkOffsetBytes) {
    fail(file, "its headers claim " + std::to_string(chunks) + " chunks of pixels, more than its " +
                   std::to_string(file.size()) + " bytes can hold");
  }

  const auto pixels = static_cast<unsigned long long>(first.width() * first.height());
  const bool firstTiled = multiPart ? first.type == "tiledimage" : singleTiled;
  if (firstTiled) {
    if (!first.hasTiles || first.tileWidth == 0 || first.tileHeight == 0) {
      fail(file, "it is tiled but gives no tile size");
    }
    const unsigned long long tilePixels = saturatingProduct(first.tileWidth, first.tileHeight);
    if (tilePixels > std::max(pixels, kFreeTilePixels)) {
      fail(file, "its tiles of " + std::to_string(first.tileWidth) + " x " +
                     std::to_string(first.tileHeight) + " pixels are larger than the picture");
    }
  }
  if (pixels > static_cast<unsigned long long>(kExrFreePixels) +
                   saturatingProduct(file.size(), kExrPixelsPerByte)) {
    fail(file, "it claims " + std::to_string(first.width()) + " x " +
                   std::to_string(first.height()) + " pixels, more than its " +
                   std::to_string(file.size()) + " bytes can hold");
  }
  return {first.left, first.top, first.width(), first.height()};
}

}  // namespace vorrelind
