/*
 * Shrinks pictures to fit a box by picking source pixels, not by averaging them.
 * openReducedPicture uses the format's own reduced reader when there is one; otherwise the picture
 * is decoded whole and then reduced by reduceBitmap. The target size and the picked rows and
 * columns are worked out in integers, so equal inputs give equal picks. A read is stopped by an
 * exception thrown when the KeepReading callback returns false.
 */
#include "imaging/picture_preview_read.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace reduced_detail {

// Works out the kept columns and rows once. Both lists ascend, which the binary search in
// reducedRow relies on.
Picks::Picks(int width, int height, ReducedSize size)
    : size_(size),
      columns_(reducedPicks(width, size.width)),
      rows_(reducedPicks(height, size.height)) {}

// Gives a source row's place in the reduced picture, or -1 when it is dropped. With 10 rows
// reduced to 4, rows 1, 3, 6 and 8 are kept, so row 6 gives 2 and row 5 gives -1.
int Picks::reducedRow(int y) const noexcept {
  const auto found = std::lower_bound(rows_.begin(), rows_.end(), y);
  if (found == rows_.end() || *found != y) return -1;
  return static_cast<int>(found - rows_.begin());
}

// Moves raw pixels, so out must have room for pixelBytes times the number of kept columns.
void Picks::pickColumns(const std::uint8_t* row, int pixelBytes, std::uint8_t* out) const noexcept {
  const auto bytes = static_cast<std::size_t>(pixelBytes);
  for (const int x : columns_) {
    std::memcpy(out, row + static_cast<std::size_t>(x) * bytes, bytes);
    out += bytes;
  }
}

void checkKeepReading(const KeepReading& keepReading) {
  // An empty callback means the read cannot be abandoned.
  if (keepReading && !keepReading()) throw ReadAbandoned();
}

}  // namespace reduced_detail

namespace {

using reduced_detail::checkKeepReading;

class WholeThenReduced final : public ReducedPictureRead {
 public:
  WholeThenReduced(std::unique_ptr<PictureRows> rows, int boxWidth, int boxHeight)
      : rows_(std::move(rows)),
        size_(reducedSize(rows_->bitmap().Width(), rows_->bitmap().Height(), boxWidth, boxHeight)) {
  }

  int width() const noexcept override { return rows_->bitmap().Width(); }
  int height() const noexcept override { return rows_->bitmap().Height(); }
  std::uint64_t workBytes() const noexcept override {
    return rows_->bitmap().stride() * static_cast<std::uint64_t>(height());
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    checkKeepReading(keepReading);
    // The check throws from inside the row callback, so abandoning ends the decoding partway and
    // skips the reduction.
    rows_->readRows([&](int, int) { checkKeepReading(keepReading); });
    return reduceBitmap(rows_->bitmap(), size_);
  }

 private:
  // Must stay declared before size_: members are initialised in this order, and size_ is computed
  // from the bitmap in rows_.
  std::unique_ptr<PictureRows> rows_;
  ReducedSize size_;
};

}  // namespace

ReducedSize reducedSize(int width, int height, int boxWidth, int boxHeight) noexcept {
  if (width <= boxWidth && height <= boxHeight) return {width, height};
  // As Qt fits a size with its aspect kept: the side that fills the box, the other rounded down.
  const long long across = static_cast<long long>(boxHeight) * width / height;
  // For 4000 x 3000 in a 200 x 200 box, across is 266, too wide, so the width fills the box and
  // down is 150. The max keeps thin pictures visible: 1 x 5000 would otherwise get width 0.
  if (across <= boxWidth) return {std::max(1, static_cast<int>(across)), boxHeight};
  const long long down = static_cast<long long>(boxWidth) * height / width;
  return {boxWidth, std::max(1, static_cast<int>(down))};
}

std::vector<int> reducedPicks(int length, int count) {
  std::vector<int> picks(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The centre (i + 0.5) * length / count, doubled above and below to stay in integers; the
    // product is 64-bit because it can pass the range of int. When count equals length, each pick
    // is i itself.
    picks[static_cast<std::size_t>(i)] = static_cast<int>((2LL * i + 1) * length / (2LL * count));
  }
  return picks;
}

std::unique_ptr<TBitmap> reduceBitmap(const TBitmap& bitmap, ReducedSize size) {
  const reduced_detail::Picks picks(bitmap.Width(), bitmap.Height(), size);
  std::unique_ptr<TBitmap> reduced = blankLike(bitmap, size.width, size.height);
  const int bits = bitmap.bitsPerPixel();
  for (int j = 0; j < size.height; ++j) {
    const int y = picks.rows()[static_cast<std::size_t>(j)];
    // Pixels of whole bytes, 8-bit palette indexes included, are copied raw, so blankLike must
    // return the same pixel format.
    if (bits % 8 == 0) {
      picks.pickColumns(bitmap.scanLine(y), bits / 8, reduced->scanLine(j));
      continue;
    }
    // Palette indexes smaller than a byte: each kept pixel's colour is one of the palette's.
    for (int i = 0; i < size.width; ++i) {
      // setPixel looks the colour up again, so if the palette repeats a colour, the lowest index
      // holding it is stored.
      reduced->setPixel(i, j, bitmap.pixel(picks.columns()[static_cast<std::size_t>(i)], y));
    }
  }
  return reduced;
}

std::unique_ptr<ReducedPictureRead> openReducedWhole(FileFormat format, const std::string& fileName,
                                                     int boxWidth, int boxHeight) {
  return reduceWhole(openPictureRows(format, fileName), boxWidth, boxHeight);
}

std::unique_ptr<ReducedPictureRead> reduceWhole(std::unique_ptr<PictureRows> rows, int boxWidth,
                                                int boxHeight) {
  return std::make_unique<WholeThenReduced>(std::move(rows), boxWidth, boxHeight);
}

std::unique_ptr<ReducedPictureRead> openReducedPicture(FileFormat format,
                                                       const std::string& fileName, int boxWidth,
                                                       int boxHeight) {
  if (format->openReduced) return format->openReduced(fileName, boxWidth, boxHeight);
  return openReducedWhole(format, fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
