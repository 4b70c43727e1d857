// The PNG reduced reader: libpng decodes the rows one at a time into a row of our own, and only
// the kept rows' kept pixels stay. An interlaced file's passes each add pixels to a row, so the
// kept rows are held whole until the last pass has filled them.

#include <cstdint>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_library.h"
#include "imaging/png/png_opening.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using png_detail::pngGuarded;
using png_detail::PngOpening;
using reduced_detail::checkKeepReading;
using reduced_detail::Picks;

class ReducedPng final : public ReducedPictureRead {
 public:
  ReducedPng(const std::string& fileName, int boxWidth, int boxHeight)
      : opening_(fileName), size_(reducedSize(width_, height_, boxWidth, boxHeight)) {}

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  std::uint64_t workBytes() const noexcept override {
    return opening_.file().size() + rowBytes_ * static_cast<std::uint64_t>(height_);
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width_, height_, size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, samples_);
    if (passes_ > 1) {
      readInterlaced(picks, *reduced, keepReading);
    } else {
      readProgressive(picks, *reduced, keepReading);
    }
    return reduced;
  }

 private:
  [[noreturn]] void fail() const { opening_.fail(); }

  // Rows up to the last kept one, each decoded into the same row.
  void readProgressive(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> row(rowBytes_);
    for (int y = 0; y <= picks.rows().back(); ++y) {
      checkKeepReading(keepReading);
      if (!pngGuarded(png_, [&] { png_read_row(png_, row.data(), nullptr); })) fail();
      const int kept = picks.reducedRow(y);
      if (kept >= 0) picks.pickColumns(row.data(), samples_.pixelBytes(), reduced.scanLine(kept));
    }
  }

  void readInterlaced(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> kept(rowBytes_ * picks.rows().size());
    std::vector<std::uint8_t> scratch(rowBytes_);
    for (int pass = 0; pass < passes_; ++pass) {
      for (int y = 0; y < height_; ++y) {
        if (y % 64 == 0) checkKeepReading(keepReading);
        const int at = picks.reducedRow(y);
        std::uint8_t* into =
            at >= 0 ? kept.data() + rowBytes_ * static_cast<std::size_t>(at) : scratch.data();
        if (!pngGuarded(png_, [&] { png_read_row(png_, into, nullptr); })) fail();
      }
    }
    for (int j = 0; j < size_.height; ++j) {
      picks.pickColumns(kept.data() + rowBytes_ * static_cast<std::size_t>(j),
                        samples_.pixelBytes(), reduced.scanLine(j));
    }
  }

  PngOpening opening_;
  png_structp png_ = opening_.png();
  SampleFormat samples_ = opening_.samples();
  std::size_t rowBytes_ = opening_.rowBytes();
  int width_ = opening_.width();
  int height_ = opening_.height();
  int passes_ = opening_.passes();
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedPng(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  return std::make_unique<ReducedPng>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
