#include "imaging/bmp/bmp_opening.h"

#include <cstring>
#include <utility>

#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_pixels.h"

namespace vorrelind::bmp_detail {
namespace {

// Files up to this size are read whole; of larger ones, this much is read first for the headers.
constexpr std::size_t kReadWholeBytes = 1 << 20;
// The bytes that hold every header before the colour table: a bitmap array header, the file
// header, the longest bitmap header and four masks.
constexpr std::size_t kHeadersSize = 14 + 14 + 124 + 16;

}  // namespace

void BmpSource::copy(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
  if (offset + count <= start.size()) {
    std::memcpy(out, start.data() + offset, count);
    return;
  }
  if (file->readAt(offset, std::span(out, count)) < count) {
    failInvalidBmp(name, "the file was cut short while it was read");
  }
}

std::vector<std::uint8_t> readBmpProfile(const BmpLayout& layout, std::uint64_t fileSize,
                                         const BmpSource& source) {
  const std::optional<ByteRange> range = bmpProfileRange(layout, fileSize);
  if (!range) return {};
  std::vector<std::uint8_t> profile(range->size);
  source.copy(range->offset, profile.data(), range->size);
  return profile;
}

BmpOpening::BmpOpening(const std::string& fileName) : name_(fileName), file_(fileName) {
  const std::uint64_t size = file_.size();
  if (size > kMaxBmpFileBytes) {
    failInvalidBmp(name_, tooLongReason(size, kMaxBmpFileBytes, "bitmap"));
  }
  // A file its first bytes already refuse is not read on.
  if (size > 0) parseBmpHeader(file_.readStart(kHeadersSize), size, name_);
  // A large uncompressed file has its headers read first and its pixels read where they lie,
  // without a copy of the whole file in between.
  if (size > kReadWholeBytes) start_ = readStart(size);
}

std::optional<BmpStart> BmpOpening::readStart(std::uint64_t size) const {
  std::vector<std::uint8_t> bytes = file_.readStart(kReadWholeBytes);
  if (bytes.size() != kReadWholeBytes) return std::nullopt;  // it shrank since it was opened
  std::optional<BmpLayout> layout = parseBmpHeader(bytes, size, name_);
  if (!layout || !layout->uncompressed()) return std::nullopt;  // compressed data is decoded whole
  std::optional<std::vector<TColor>> palette = readBmpPalette(*layout, bytes, size, name_);
  if (!palette) return std::nullopt;
  BmpStart start{std::move(bytes), std::move(*layout), std::move(*palette), {}, 0};
  start.profile = readBmpProfile(start.layout, size, BmpSource{start.bytes, &file_, name_});
  start.held = bmpPixelBytesHeld(start.layout, size, name_);
  checkBmpRowsHeld(start.layout, start.held, name_);
  return start;
}

}  // namespace vorrelind::bmp_detail
