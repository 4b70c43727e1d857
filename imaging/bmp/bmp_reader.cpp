// The BMP row reader: owns the file, reads the headers first and then the pixels, a large
// uncompressed file's rows straight into the bitmap and only those wanted.

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "imaging/bmp/bmp_header.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_pixels.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

using bmp_detail::BmpLayout;

// Files up to this size are read whole; of larger ones, this much is read first for the headers.
constexpr std::size_t kReadWholeBytes = 1 << 20;
// Rows read from the file between two reports of a deferred read.
constexpr std::uint64_t kRowPieceBytes = 256 * 1024;
// The bytes that hold every header before the colour table: a bitmap array header, the file
// header, the longest bitmap header and four masks.
constexpr std::size_t kHeadersSize = 14 + 14 + 124 + 16;

// Where the bytes come from: all of the file in memory, or its start in memory and the file
// open for the rest.
struct BmpSource {
  std::span<const std::uint8_t> start;
  const InputFile* file = nullptr;  // null when start is the whole file
  const std::string& name;

  // REQUIRES: [offset, offset + count) lies inside the file.
  void copy(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    if (offset + count <= start.size()) {
      std::memcpy(out, start.data() + offset, count);
      return;
    }
    if (file->readAt(offset, std::span(out, count)) < count) {
      failInvalidBmp(name, "the file was cut short while it was read");
    }
  }
};

// A v5 header's colour profile, kept so that the file can be written back whole.
std::vector<std::uint8_t> readProfile(const BmpLayout& layout, std::uint64_t fileSize,
                                      const BmpSource& source) {
  const std::optional<bmp_detail::ByteRange> range = bmp_detail::bmpProfileRange(layout, fileSize);
  if (!range) return {};
  std::vector<std::uint8_t> profile(range->size);
  source.copy(range->offset, profile.data(), range->size);
  return profile;
}

// The top `wanted` rows of an uncompressed bitmap, of which the file holds `held` pixel bytes,
// read in the file's order a piece at a time; after each piece, rowsRead(first, end) tells that
// bitmap rows [first, end) are in place.
void readRows(const BmpLayout& layout, const BmpSource& source, std::uint64_t held, int wanted,
              TBitmap& bitmap, const std::function<void(int first, int end)>& rowsRead) {
  const int height = static_cast<int>(layout.height);
  const std::uint64_t stride = layout.stride;
  const int firstFileRow = layout.topDown ? 0 : height - wanted;
  const int piece = static_cast<int>(std::max<std::uint64_t>(1, kRowPieceBytes / stride));
  for (int from = firstFileRow; from < firstFileRow + wanted; from += piece) {
    const int to = std::min(firstFileRow + wanted, from + piece);
    for (int i = from; i < to; ++i) {
      const std::uint64_t at = stride * static_cast<std::uint64_t>(i);
      // The last row's padding may be missing.
      const auto count = static_cast<std::size_t>(std::min(stride, held - at));
      source.copy(layout.pixelOffset + at, bitmap.scanLine(bmp_detail::bmpBitmapRow(layout, i)),
                  count);
    }
    if (rowsRead) {
      const int done = to - firstFileRow;
      if (layout.topDown) {
        rowsRead(0, done);
      } else {
        rowsRead(wanted - done, wanted);
      }
    }
  }
}

}  // namespace

std::unique_ptr<TBitmap> decodeBmp(std::span<const std::uint8_t> file, const std::string& name) {
  if (file.empty()) return std::make_unique<TBitmap>(0, 0, 32);
  // With the whole file at hand, the parsers refuse rather than ask for more.
  BmpLayout layout = bmp_detail::parseBmpHeader(file, file.size(), name).value();
  std::vector<TColor> palette = bmp_detail::readBmpPalette(layout, file, file.size(), name).value();
  const BmpSource source{file, nullptr, name};
  std::vector<std::uint8_t> profile = readProfile(layout, file.size(), source);
  const std::uint64_t held = bmp_detail::bmpPixelBytesHeld(layout, file.size(), name);
  if (!layout.uncompressed()) {
    return bmp_detail::decodeBmpRle(layout, std::move(palette), std::move(profile), file, name);
  }
  bmp_detail::checkBmpRowsHeld(layout, held, name);
  auto bitmap = bmp_detail::makeBmpBitmap(layout, std::move(palette), std::move(profile));
  readRows(layout, source, held, static_cast<int>(layout.height), *bitmap, {});
  return bitmap;
}

struct BmpFileReader::State {
  explicit State(const std::string& fileName) : name(fileName), file(fileName) {}

  // Reads the headers of a large uncompressed file from its start and makes its bitmap, the rows
  // left for readRows. False, with nothing done, for a file that is to be read whole.
  bool readInPart(const BmpRowsWanted& rowsWanted) {
    const std::uint64_t size = file.size();
    start = file.readStart(kReadWholeBytes);
    if (start.size() != kReadWholeBytes) return false;  // it shrank since it was opened
    std::optional<BmpLayout> parsed = bmp_detail::parseBmpHeader(start, size, name);
    if (!parsed || !parsed->uncompressed()) return false;  // compressed data is decoded whole
    std::optional<std::vector<TColor>> palette =
        bmp_detail::readBmpPalette(*parsed, start, size, name);
    if (!palette) return false;
    layout = std::move(*parsed);
    std::vector<std::uint8_t> profile = readProfile(layout, size, source());
    held = bmp_detail::bmpPixelBytesHeld(layout, size, name);
    bmp_detail::checkBmpRowsHeld(layout, held, name);
    bitmap = bmp_detail::makeBmpBitmap(layout, std::move(*palette), std::move(profile));
    const int height = static_cast<int>(layout.height);
    wanted =
        rowsWanted ? std::clamp(rowsWanted(static_cast<int>(layout.width)), 0, height) : height;
    pending = bitmap.get();
    return true;
  }

  BmpSource source() const { return BmpSource{start, &file, name}; }

  std::string name;
  InputFile file;
  std::vector<std::uint8_t> start;
  BmpLayout layout;
  std::uint64_t held = 0;      // pixel bytes the file holds
  int wanted = 0;              // top rows to read
  TBitmap* pending = nullptr;  // the bitmap whose rows are left to read (it may be taken)
  std::unique_ptr<TBitmap> bitmap;
};

BmpFileReader::BmpFileReader(const std::string& fileName, const BmpRowsWanted& rowsWanted)
    : state_(std::make_unique<State>(fileName)) {
  State& st = *state_;
  const std::uint64_t size = st.file.size();
  if (size > kMaxBmpFileBytes) {
    failInvalidBmp(fileName, tooLongReason(size, kMaxBmpFileBytes, "bitmap"));
  }
  // A file its first bytes already refuse is not read on.
  if (size > 0) bmp_detail::parseBmpHeader(st.file.readStart(kHeadersSize), size, st.name);
  // A large uncompressed file has its headers read first and its pixels read straight into the
  // bitmap, without a copy of the whole file in between.
  if (size > kReadWholeBytes && st.readInPart(rowsWanted)) return;
  // Small and compressed files, and those that shrank since they were opened, are read whole.
  std::optional<std::vector<std::uint8_t>> bytes = st.file.readAll(kMaxBmpFileBytes);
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
  State& st = *state_;
  TBitmap* const target = std::exchange(st.pending, nullptr);
  if (target == nullptr) return;
  vorrelind::readRows(st.layout, st.source(), st.held, st.wanted, *target, rowsRead);
}

std::unique_ptr<TBitmap> readBmpFile(const std::string& fileName, const BmpRowsWanted& rowsWanted) {
  BmpFileReader reader(fileName, rowsWanted);
  reader.readRows({});
  return reader.take();
}

}  // namespace vorrelind
