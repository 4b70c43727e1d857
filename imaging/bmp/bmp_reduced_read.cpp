// The BMP reduced reader: a large uncompressed file has only its kept rows read, each from where
// it lies in the file into a one-row bitmap of the file's own pixel format; smaller and compressed
// files are read whole and then reduced.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/bmp/bmp_header.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_pixels.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using bmp_detail::BmpLayout;
using reduced_detail::Picks;

// As the whole read: files up to this size are read whole, and of larger ones this much is read
// first for the headers.
constexpr std::size_t kReadWholeBytes = 1 << 20;

class ReducedBmpRows final : public ReducedPictureRead {
 public:
  ReducedBmpRows(const std::string& fileName, BmpLayout layout, std::vector<TColor> palette,
                 int boxWidth, int boxHeight)
      : file_(fileName), layout_(std::move(layout)) {
    held_ = bmp_detail::bmpPixelBytesHeld(layout_, file_.size(), fileName);
    bmp_detail::checkBmpRowsHeld(layout_, held_, fileName);
    BmpLayout oneRow = layout_;
    oneRow.height = 1;
    row_ = bmp_detail::makeBmpBitmap(oneRow, std::move(palette), {});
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
      if (file_.readAt(layout_.pixelOffset + at, std::span(row_->scanLine(0), count)) < count) {
        failInvalidBmp(file_.name(), "the file was cut short while it was read");
      }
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
  InputFile file_;
  BmpLayout layout_;
  std::uint64_t held_ = 0;
  std::unique_ptr<TBitmap> row_;
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedBmp(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  {
    const InputFile file(fileName);
    const std::uint64_t size = file.size();
    if (size > kMaxBmpFileBytes) {
      failInvalidBmp(fileName, tooLongReason(size, kMaxBmpFileBytes, "bitmap"));
    }
    if (size > kReadWholeBytes) {
      const std::vector<std::uint8_t> start = file.readStart(kReadWholeBytes);
      std::optional<BmpLayout> layout = start.size() == kReadWholeBytes
                                            ? bmp_detail::parseBmpHeader(start, size, fileName)
                                            : std::nullopt;
      if (layout && layout->uncompressed()) {
        std::optional<std::vector<TColor>> palette =
            bmp_detail::readBmpPalette(*layout, start, size, fileName);
        if (palette) {
          return std::make_unique<ReducedBmpRows>(fileName, std::move(*layout), std::move(*palette),
                                                  boxWidth, boxHeight);
        }
      }
    }
  }
  // Small and compressed files, as the whole read reads them.
  return openReducedWhole(&kBmpFormat, fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
