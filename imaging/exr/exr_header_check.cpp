#include "imaging/exr/exr_header_check.h"
#include "imaging/exr/exr_io.h"

#include <algorithm>
#include <limits>
#include <utility>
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
// Channel names may be this long whatever the version's flags say, as OpenEXR reads them.
constexpr std::size_t kMaxChannelName = 255;
// The bytes OpenEXR sets aside for one chunk of the first part once decompressed (a scanline
// chunk of every channel's row times the compression's rows, or a tile) may reach this, plus
// kChunkBytesPerByte for each byte of the file. The chunks of legitimate files stay well within
// it: a 65536-pixel row of half RGBA in DWAB's 256-row chunks is 128 MiB, and such a file takes
// more than 2 KB even when the picture is black.
constexpr unsigned long long kFreeChunkBytes = 1ULL << 24;
constexpr unsigned long long kChunkBytesPerByte = 1ULL << 16;
// OpenEXR's RGBA interface keeps 33 rows of 8-byte pixels to filter luminance and chroma.
constexpr unsigned long long kChromaRowBytes = 33 * 8;

// The size OpenEXR reads for an attribute of a fixed-size type, whatever size the file gives it;
// 0 for the other types.
std::uint32_t fixedTypeSize(const std::string& type) noexcept {
  struct Fixed {
    const char* type;
    std::uint32_t size;
  };
  static constexpr Fixed kFixed[] = {{"box2i", 16},
                                     {"box2f", 16},
                                     {"chromaticities", 32},
                                     {"compression", 1},
                                     {"deepImageState", 1},
                                     {"double", 8},
                                     {"envmap", 1},
                                     {"float", 4},
                                     {"int", 4},
                                     {"keycode", 28},
                                     {"lineOrder", 1},
                                     {"m33f", 36},
                                     {"m33d", 72},
                                     {"m44f", 64},
                                     {"m44d", 128},
                                     {"rational", 8},
                                     {"tiledesc", 9},
                                     {"timecode", 8},
                                     {"v2i", 8},
                                     {"v2f", 8},
                                     {"v2d", 16},
                                     {"v3i", 12},
                                     {"v3f", 12},
                                     {"v3d", 24}};
  for (const Fixed& fixed : kFixed) {
    if (type == fixed.type) return fixed.size;
  }
  return 0;
}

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

// One channel of a part's channel list.
struct ChannelFacts {
  std::string name;
  std::int32_t type = 0;  // UINT 0, HALF 1, FLOAT 2
  std::int32_t xSampling = 1;
};

// The attributes of one part that bound what the library allocates for it.
struct PartFacts {
  std::vector<ChannelFacts> channels;
  bool hasDataWindow = false;
  long long left = 0, top = 0, right = -1, bottom = -1;
  // OpenEXR's default when a header names none: ZIP, 16 rows a chunk.
  int compression = 3;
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

[[noreturn]] void failAttribute(const InputFile& file, const std::string& name,
                                const std::string& what) {
  fail(file, "its header attribute \"" + name + "\" " + what);
}

// A channel list: names, each with its sample type and sampling, up to an empty name that must
// be the attribute's last byte.
void readChannels(const InputFile& file, HeaderCursor& cursor, const std::string& name,
                  std::uint64_t end, PartFacts& part) {
  for (;;) {
    if (cursor.position() >= end) failAttribute(file, name, "ends inside its channel list");
    std::string channelName = cursor.name(kMaxChannelName);
    if (channelName.empty()) break;
    ChannelFacts& channel = part.channels.emplace_back();
    channel.name = std::move(channelName);
    channel.type = cursor.i32();
    cursor.skip(4);  // pLinear and three reserved bytes
    channel.xSampling = cursor.i32();
    cursor.skip(4);  // ySampling: the bound counts every channel in every row
  }
}

void readAttribute(const InputFile& file, HeaderCursor& cursor, const std::string& name,
                   const std::string& type, PartFacts& part) {
  // The library refuses negative sizes; shown as the unsigned number the file holds.
  const std::uint32_t size = cursor.u32();
  if (size > cursor.left()) {
    failAttribute(file, name,
                  "claims " + std::to_string(size) + " bytes, more than the file holds");
  }
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    failAttribute(file, name, "claims " + std::to_string(size) + " bytes, an impossible size");
  }
  // OpenEXR reads a fixed-size type's bytes whatever the size says; a different size would have
  // it read the rest of the header out of step with the walk here.
  if (const std::uint32_t fixed = fixedTypeSize(type); fixed != 0 && size != fixed) {
    failAttribute(file, name,
                  "of type " + type + " holds " + std::to_string(size) + " bytes, not " +
                      std::to_string(fixed));
  }
  if (type == "floatvector" && size % 4 != 0) {
    failAttribute(file, name, "holds " + std::to_string(size) + " bytes, not whole floats");
  }
  if (type == "idmanifest") {
    // OpenEXR 3.1 reads four bytes more of an ID manifest than the size it gives.
    failUnsupportedImage(file.name(), "OpenEXR", "an ID manifest");
  }
  const std::uint64_t end = cursor.position() + size;
  if (name == "dataWindow" && type == "box2i") {
    part.hasDataWindow = true;
    part.left = cursor.i32();
    part.top = cursor.i32();
    part.right = cursor.i32();
    part.bottom = cursor.i32();
  } else if (name == "tiles" && type == "tiledesc") {
    part.hasTiles = true;
    part.tileWidth = cursor.u32();
    part.tileHeight = cursor.u32();
  } else if (name == "compression" && type == "compression") {
    part.compression = cursor.u8();
  } else if (name == "type" && type == "string" && size < 64) {
    for (std::uint32_t i = 0; i < size; ++i) part.type.push_back(static_cast<char>(cursor.u8()));
  } else if (name == "chunkCount" && type == "int") {
    part.chunkCount = cursor.i32();
  } else if (type == "chlist") {
    if (name == "channels") part.channels.clear();
    PartFacts ignored;
    readChannels(file, cursor, name, end, name == "channels" ? part : ignored);
  } else if (type == "preview") {
    // The library allocates the preview's pixels from its claimed size.
    if (size < 8) {
      failAttribute(file, name,
                    "holds " + std::to_string(size) + " bytes, too few for a preview's size");
    }
    const std::uint64_t width = cursor.u32();
    const std::uint64_t height = cursor.u32();
    if (width * height != (size - 8) / 4 || size % 4 != 0) {
      fail(file, "its preview claims " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, but its attribute holds " + std::to_string(size) + " bytes");
    }
  } else if (type == "stringvector") {
    // Each string's claimed length is allocated before it is read.
    while (cursor.position() < end) {
      const std::uint32_t length = cursor.u32();
      if (cursor.position() + length > end) {
        failAttribute(file, name, "holds a string longer than the attribute");
      }
      cursor.skip(length);
    }
  }
  if (cursor.position() > end) failAttribute(file, name, "is shorter than its type needs");
  if (type == "chlist" && cursor.position() != end) {
    failAttribute(file, name, "holds bytes past the end of its channel list");
  }
  cursor.skip(end - cursor.position());
}

// The bytes of one decompressed chunk of the part, as OpenEXR sizes its buffers: every
// channel's samples of one row times the rows of a chunk, or of one tile.
unsigned long long chunkBytes(const PartFacts& part, bool tiled) noexcept {
  const auto width = static_cast<unsigned long long>(part.width());
  unsigned long long rowBytes = 0;
  for (const ChannelFacts& channel : part.channels) {
    const unsigned long long sampleBytes = channel.type == 1 ? 2 : 4;
    const auto xSampling = static_cast<unsigned long long>(std::max(channel.xSampling, 1));
    const unsigned long long samples = tiled ? part.tileWidth : width / xSampling + 1;
    rowBytes = std::min(rowBytes + saturatingProduct(samples, sampleBytes),
                        std::numeric_limits<unsigned long long>::max() / 2);
  }
  const unsigned long long rows =
      tiled ? part.tileHeight : static_cast<unsigned long long>(exrLinesPerChunk(part.compression));
  return saturatingProduct(rowBytes, rows);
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
  // Deep parts name their type, single-part files too.
  if (first.type == "deepscanline" || first.type == "deeptile") {
    failUnsupportedImage(file.name(), "OpenEXR", "deep data");
  }
  if (!first.hasDataWindow) fail(file, "it has no data window");
  if (first.right < first.left || first.bottom < first.top) {
    fail(file, "its data window runs from (" + std::to_string(first.left) + ", " +
                   std::to_string(first.top) + ") back to (" + std::to_string(first.right) + ", " +
                   std::to_string(first.bottom) + "), which holds no pixels");
  }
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
  const unsigned long long chunk = chunkBytes(first, firstTiled);
  if (chunk > kFreeChunkBytes + saturatingProduct(file.size(), kChunkBytesPerByte)) {
    fail(file, "its chunks of pixels would take " + std::to_string(chunk) +
                   " bytes each once decompressed, more than its " + std::to_string(file.size()) +
                   " bytes can hold");
  }
  // Luminance and chroma are turned into RGBA through rows of half RGBA kept for the filter.
  const bool chroma =
      std::any_of(first.channels.begin(), first.channels.end(),
                  [](const ChannelFacts& c) { return c.name == "RY" || c.name == "BY"; });
  const unsigned long long chromaRows =
      chroma ? saturatingProduct(static_cast<unsigned long long>(first.width()), kChromaRowBytes)
             : 0;
  if (chromaRows > kFreeChunkBytes + saturatingProduct(file.size(), kChunkBytesPerByte)) {
    fail(file, "its luminance and chroma claim " + std::to_string(chromaRows) +
                   " bytes of rows to convert, more than its " + std::to_string(file.size()) +
                   " bytes can hold");
  }
  return {first.left, first.top, first.width(), first.height(), chunk};
}

}  // namespace vorrelind
