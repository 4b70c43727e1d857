// The OpenEXR reduced reader: the file opened, checked and its channels chosen as a whole read
// does, then only the scanlines kept are read, each into the same row of our own, so only the
// chunks (or rows of tiles) that hold them are decompressed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/exr/exr_opening.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using exr_detail::ExrOpening;
using reduced_detail::Picks;

class ReducedExr final : public ReducedPictureRead {
 public:
  ReducedExr(const std::string& fileName, int boxWidth, int boxHeight)
      : exr_(fileName), size_(reducedSize(width(), height(), boxWidth, boxHeight)) {
    row_.resize(static_cast<std::size_t>(width()) *
                static_cast<std::size_t>(exr_.samples().pixelBytes()));
  }

  int width() const noexcept override { return exr_.width(); }
  int height() const noexcept override { return exr_.height(); }
  std::uint64_t workBytes() const noexcept override {
    // Each kept row decompresses its chunk, once.
    const int unitRows = exr_.unitRows();
    std::uint64_t chunks = 0;
    int last = -1;
    for (const int y : reducedPicks(height(), size_.height)) {
      if (y / unitRows != last) ++chunks;
      last = y / unitRows;
    }
    return chunks * static_cast<std::uint64_t>(unitRows) * row_.size();
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width(), height(), size_);
    const int pixelBytes = exr_.samples().pixelBytes();
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, exr_.samples());
    for (int j = 0; j < size_.height; ++j) {
      reduced_detail::checkKeepReading(keepReading);
      const int y = picks.rows()[static_cast<std::size_t>(j)];
      exr_.readRows(y, y + 1, row_.data(), 0);
      picks.pickColumns(row_.data(), pixelBytes, reduced->scanLine(j));
    }
    return reduced;
  }

 private:
  ExrOpening exr_;
  ReducedSize size_;
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedExr(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  return std::make_unique<ReducedExr>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
