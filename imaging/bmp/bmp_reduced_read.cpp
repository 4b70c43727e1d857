// The BMP reduced reader: a large uncompressed file has only its kept rows read, each from where
// it lies in the file into a one-row bitmap of the file's own pixel format; smaller and compressed
// files are read whole and then reduced.

#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/bmp/bmp_header.h"
#include "imaging/bmp/bmp_opening.h"
#include "imaging/bmp/bmp_pixels.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using bmp_detail::BmpLayout;
using bmp_detail::BmpOpening;
using reduced_detail::Picks;

// REQUIRES: the opening read the file's start (a large uncompressed file).
class ReducedBmpRows final : public ReducedPictureRead {
 public:
  ReducedBmpRows(std::unique_ptr<BmpOpening> opening, int boxWidth, int boxHeight)
      : opening_(std::move(opening)),
        layout_(opening_->start()->layout),
        held_(opening_->start()->held) {
    BmpLayout oneRow = layout_;
    oneRow.height = 1;
    row_ = bmp_detail::makeBmpBitmap(oneRow, std::move(opening_->start()->palette), {});
    size_ = reducedSize(width(), height(), boxWidth, boxHeight);
  }
  int width() const noexcept override { return static_cast<int>(layout_.width); }
  int height() const noexcept override { return static_cast<int>(layout_.height); }
  std::uint64_t workBytes() const noexcept override {
    return layout_.stride * static_cast<std::uint64_t>(size_.height);
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width(), height(), size_);
    std::unique_ptr<TBitmap> reduced = blankLike(*row_, size_.width, size_.height);
    const int bits = row_->bitsPerPixel();
    for (int j = 0; j < size_.height; ++j) {
      reduced_detail::checkKeepReading(keepReading);
      const int y = picks.rows()[static_cast<std::size_t>(j)];
      const int fileRow = layout_.topDown ? y : height() - 1 - y;
      const std::uint64_t at = layout_.stride * static_cast<std::uint64_t>(fileRow);
      // The last row's padding may be missing.
      const auto count = static_cast<std::size_t>(std::min(layout_.stride, held_ - at));
      opening_->source().copy(layout_.pixelOffset + at, row_->scanLine(0), count);
      if (bits % 8 == 0) {
        picks.pickColumns(row_->scanLine(0), bits / 8, reduced->scanLine(j));
        continue;
      }
      for (int i = 0; i < size_.width; ++i) {
        reduced->setPixel(i, j, row_->pixel(picks.columns()[static_cast<std::size_t>(i)], 0));
      }
    }
    return reduced;
  }

 private:
  std::unique_ptr<BmpOpening> opening_;
  const BmpLayout& layout_;
  std::uint64_t held_ = 0;
  std::unique_ptr<TBitmap> row_;
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedBmp(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  auto opening = std::make_unique<BmpOpening>(fileName);
  if (opening->start()) {
    return std::make_unique<ReducedBmpRows>(std::move(opening), boxWidth, boxHeight);
  }
  // Small and compressed files, as the whole read reads them.
  return reduceWhole(bmp_detail::openBmpRows(std::move(opening), {}), boxWidth, boxHeight);
}

}  // namespace vorrelind
