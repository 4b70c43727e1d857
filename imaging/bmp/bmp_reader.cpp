// The BMP row reader: owns the file, opened as bmp_opening.h opens it, reads the headers first and
// then the pixels, a large uncompressed file's rows straight into the bitmap and only those wanted.

#include <algorithm>
#include <optional>
#include <utility>

#include "imaging/bmp/bmp_header.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_opening.h"
#include "imaging/bmp/bmp_pixels.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

using bmp_detail::BmpLayout;
using bmp_detail::BmpOpening;
using bmp_detail::BmpSource;

// Rows read from the file between two reports of a deferred read.
constexpr std::uint64_t kRowPieceBytes = 256 * 1024;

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
  std::vector<std::uint8_t> profile = bmp_detail::readBmpProfile(layout, file.size(), source);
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
  explicit State(std::unique_ptr<BmpOpening> opened) : opening(std::move(opened)) {}

  std::unique_ptr<BmpOpening> opening;
  int wanted = 0;              // top rows to read
  TBitmap* pending = nullptr;  // the bitmap whose rows are left to read (it may be taken)
  std::unique_ptr<TBitmap> bitmap;
};

BmpFileReader::BmpFileReader(const std::string& fileName, const BmpRowsWanted& rowsWanted)
    : BmpFileReader(std::make_unique<BmpOpening>(fileName), rowsWanted) {}

BmpFileReader::BmpFileReader(std::unique_ptr<bmp_detail::BmpOpening> opening,
                             const BmpRowsWanted& rowsWanted)
    : state_(std::make_unique<State>(std::move(opening))) {
  State& st = *state_;
  const BmpOpening& opened = *st.opening;
  if (std::optional<bmp_detail::BmpStart>& start = st.opening->start()) {
    // The rows are left for readRows, read straight into the bitmap.
    st.bitmap = bmp_detail::makeBmpBitmap(start->layout, std::move(start->palette),
                                          std::move(start->profile));
    const int height = static_cast<int>(start->layout.height);
    st.wanted = rowsWanted
                    ? std::clamp(rowsWanted(static_cast<int>(start->layout.width)), 0, height)
                    : height;
    st.pending = st.bitmap.get();
    return;
  }
  // Small and compressed files, and those that shrank since they were opened, are read whole.
  std::optional<std::vector<std::uint8_t>> bytes = opened.file().readAll(kMaxBmpFileBytes);
  if (!bytes) {
    failInvalidBmp(opened.name(), tooLongReason(std::nullopt, kMaxBmpFileBytes, "bitmap"));
  }
  st.bitmap = decodeBmp(*bytes, opened.name());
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
  const bmp_detail::BmpStart& start = *st.opening->start();
  vorrelind::readRows(start.layout, st.opening->source(), start.held, st.wanted, *target, rowsRead);
}

std::unique_ptr<TBitmap> readBmpFile(const std::string& fileName, const BmpRowsWanted& rowsWanted) {
  BmpFileReader reader(fileName, rowsWanted);
  reader.readRows({});
  return reader.take();
}

}  // namespace vorrelind
