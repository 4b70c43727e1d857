// The TIFF reduced reader: only the strips, or rows of tiles, that hold kept rows are decoded (a
// picture stored as one large strip row by row up to its last kept row), and each kept row is
// converted as the whole read converts it before its kept pixels are taken. Colours libtiff must
// convert itself (CMYK, Lab, YCbCr outside JPEG) are read whole and then reduced.

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_memory.h"
#include "imaging/reduced_readers.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/tiff/tiff_opening.h"
#include "imaging/tiff/tiff_samples.h"

namespace vorrelind {
namespace {

using reduced_detail::checkKeepReading;
using reduced_detail::Picks;
using tiff_detail::StoredSamples;
using tiff_detail::tiffBuffer;
using tiff_detail::TiffOpening;
using tiff_detail::TiffPath;

// REQUIRES: the opening's rows are decoded by strips, rows or rows of tiles.
class ReducedTiff final : public ReducedPictureRead {
 public:
  ReducedTiff(std::unique_ptr<TiffOpening> opening, ReducedSize size)
      : opening_(std::move(opening)), size_(size) {
    if (opening_->path() == TiffPath::Tiles) {
      bandRows_ = opening_->tileLength();
      tile_ = tiffBuffer(static_cast<std::uint64_t>(TIFFTileSize64(tiff())));
    } else {
      bandRows_ = static_cast<int>(opening_->rowsPerStrip());
    }
  }

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  std::uint64_t workBytes() const noexcept override {
    const std::vector<int> rows = reducedPicks(height_, size_.height);
    if (opening_->path() == TiffPath::Scanlines)
      return scanline_ * static_cast<std::uint64_t>(rows.back() + 1);
    std::uint64_t bands = 0;
    int last = -1;
    for (const int y : rows) {
      if (y / bandRows_ != last) ++bands;
      last = y / bandRows_;
    }
    return bands * static_cast<std::uint64_t>(bandRows_) * scanline_ * planes();
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width_, height_, size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, stored_.out);
    converted_.resize(static_cast<std::size_t>(width_) *
                      static_cast<std::size_t>(stored_.out.pixelBytes()));
    if (opening_->path() == TiffPath::Scanlines) {
      readScanlines(picks, *reduced, keepReading);
    } else {
      readBands(picks, *reduced, keepReading);
    }
    return reduced;
  }

 private:
  TIFF* tiff() const noexcept { return opening_->tiff(); }
  std::uint64_t planes() const noexcept { return opening_->planes(); }

  // Converts a decoded row, whose planes lie planeBytes apart from `row`, and keeps its pixels.
  void keepRow(const Picks& picks, const std::uint8_t* row, std::uint64_t planeBytes, int kept,
               TBitmap& reduced) {
    std::vector<const std::uint8_t*> rowPlanes(planes());
    for (std::uint64_t p = 0; p < planes(); ++p) rowPlanes[p] = row + p * planeBytes;
    tiff_detail::convertStoredRow(stored_, rowPlanes.data(), converted_.data());
    picks.pickColumns(converted_.data(), stored_.out.pixelBytes(), reduced.scanLine(kept));
  }

  void readScanlines(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> row(scanline_);
    // Compressed rows come one after the other: every row up to the last kept one is decoded.
    for (int y = 0; y <= picks.rows().back(); ++y) {
      checkKeepReading(keepReading);
      opening_->decodeRow(y, row.data());
      const int kept = picks.reducedRow(y);
      if (kept >= 0) keepRow(picks, row.data(), 0, kept, reduced);
    }
  }

  // Strips or rows of tiles, each decoded once up to its last kept row.
  void readBands(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(std::min(bandRows_, height_)) * scanline_;
    const PixelMemory band = tiffBuffer(planeBytes * planes());
    const std::vector<int>& rows = picks.rows();
    for (std::size_t j = 0; j < rows.size();) {
      checkKeepReading(keepReading);
      const int first = rows[j] / bandRows_ * bandRows_;
      std::size_t end = j;
      while (end < rows.size() && rows[end] < first + bandRows_) ++end;
      const int count = rows[end - 1] - first + 1;
      for (std::uint64_t p = 0; p < planes(); ++p) {
        std::uint8_t* into = band.get() + p * planeBytes;
        if (opening_->path() == TiffPath::Tiles) {
          opening_->decodeTileRow(first, count, static_cast<std::uint16_t>(p), tile_.get(), into);
        } else {
          opening_->decodeStrip(first, count, static_cast<std::uint16_t>(p), into);
        }
      }
      for (; j < end; ++j) {
        const std::uint64_t offset = static_cast<std::uint64_t>(rows[j] - first) * scanline_;
        keepRow(picks, band.get() + offset, planeBytes, static_cast<int>(j), reduced);
      }
    }
  }

  std::unique_ptr<TiffOpening> opening_;
  const int width_ = opening_->width();
  const int height_ = opening_->height();
  const std::uint64_t scanline_ = opening_->scanline();
  const StoredSamples& stored_ = opening_->stored();
  ReducedSize size_;
  int bandRows_ = 1;  // rows of a strip or of a row of tiles
  std::vector<std::uint8_t> converted_;
  PixelMemory tile_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedTiff(const std::string& fileName, int boxWidth,
                                                    int boxHeight) {
  // Checked as a whole read is, so that the same files are refused with the same messages.
  auto opening = std::make_unique<TiffOpening>(fileName, RowsWanted());
  const ReducedSize size = reducedSize(opening->width(), opening->height(), boxWidth, boxHeight);
  if (opening->path() == TiffPath::Rgba) {
    return reduceWhole(tiff_detail::tiffRows(std::move(opening)), boxWidth, boxHeight);
  }
  return std::make_unique<ReducedTiff>(std::move(opening), size);
}

}  // namespace vorrelind
