// The TIFF row reader: the first directory's header, checked and turned into a bitmap, then only
// the strips or tiles that hold the rows wanted, decoded by libtiff a strip (or a row of tiles) at
// a time.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_memory.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/tiff/tiff_library.h"
#include "imaging/tiff/tiff_opening.h"
#include "imaging/tiff/tiff_samples.h"

namespace vorrelind {
namespace {

using tiff_detail::StoredSamples;
using tiff_detail::tiffBuffer;
using tiff_detail::TiffOpening;
using tiff_detail::TiffPath;

// Rows of the bitmap between two progress reports.
constexpr std::uint64_t kReportBytes = 256 * 1024;
// The pixels libtiff converts to RGBA at a time.
constexpr std::uint64_t kRgbaPiecePixels = 256 * 1024;

// Decodes the rows a checked TiffOpening allows into a bitmap made in the format the opening
// chose. readRows follows the opening's path: strips and tiles pass through a band buffer and
// convertBand, single rows go straight into the bitmap or through a one-row buffer, and RGBA
// pieces come from libtiff already converted. Each path works from the top down and reports
// through rowsDone.
class TiffRows final : public PictureRows {
 public:
  explicit TiffRows(std::unique_ptr<TiffOpening> opening) : opening_(std::move(opening)) {
    // The bitmap has only the rows wanted, not the file's full height. The opening has by now held
    // the claimed size against the file's, so a file refused there costs no bitmap.
    bitmap_ = std::make_unique<TBitmap>(width_, rows_, stored_.out);
    bitmap_->setIccProfile(opening_->iccProfile());
  }

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  // Leaves bitmap_ null, so neither bitmap() nor readRows may be called afterwards.
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }

  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    rowsRead_ = rowsRead;
    reported_ = 0;
    switch (opening_->path()) {
      case TiffPath::Strips:
        return readStrips();
      case TiffPath::Scanlines:
        return readScanlines();
      case TiffPath::Tiles:
        return readTiles();
      case TiffPath::Rgba:
        return readRgba();
    }
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const { opening_->fail(reason); }
  [[noreturn]] void refuse(const std::string& reason) const { opening_->refuse(reason); }
  TIFF* tiff() const noexcept { return opening_->tiff(); }
  std::uint64_t planes() const noexcept { return opening_->planes(); }

  // Tells the caller rows [0, end) are read, every kReportBytes of rows and at the end.
  void rowsDone(int end) {
    if (!rowsRead_) return;
    const bool last = end == rows_;
    // With a stride of 4096 bytes a report comes once 64 more rows are done. The last row is
    // reported however few rows came before it.
    if (!last && static_cast<std::uint64_t>(end - reported_) * bitmap_->stride() < kReportBytes) {
      return;
    }
    reported_ = end;
    rowsRead_(0, end);
  }

  // The band holds its planes one after another, planeBytes apart: row 2 of plane 1 starts at
  // planeBytes + 2 * scanline_. planeBytes is the size for a full band, also when the last band
  // has fewer rows.
  void convertBand(const PixelMemory& band, std::uint64_t planeBytes, int first, int count) {
    std::vector<const std::uint8_t*> rowPlanes(planes());
    for (int r = 0; r < count; ++r) {
      for (std::uint64_t p = 0; p < planes(); ++p) {
        rowPlanes[p] = band.get() + p * planeBytes + static_cast<std::uint64_t>(r) * scanline_;
      }
      tiff_detail::convertStoredRow(stored_, rowPlanes.data(), bitmap_->scanLine(first + r));
    }
    rowsDone(first + count);
  }

  void readStrips() {
    const int stripRows = static_cast<int>(opening_->rowsPerStrip());
    // A file stored as one strip of 1000 rows and read for its top 10 needs a buffer of only 10
    // rows a plane.
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(std::min(stripRows, rows_)) * scanline_;
    const PixelMemory band = tiffBuffer(planeBytes * planes());
    // Each step starts on a strip's first row, as decodeStrip needs. With 64 rows a strip and 150
    // wanted, the counts are 64, 64 and 22.
    for (int first = 0; first < rows_; first += stripRows) {
      const int count = std::min(stripRows, rows_ - first);
      for (std::uint64_t p = 0; p < planes(); ++p) {
        // Only the rows wanted are decoded from the last strip.
        opening_->decodeStrip(first, count, static_cast<std::uint16_t>(p),
                              band.get() + p * planeBytes);
      }
      convertBand(band, planeBytes, first, count);
    }
  }

  void readScanlines() {
    // The buffer stays null when rows need no conversion; libtiff then decodes directly into the
    // bitmap.
    const PixelMemory row = stored_.copiesRows() ? PixelMemory() : tiffBuffer(scanline_);
    // Rows are asked for in rising order because libtiff decodes a compressed strip forwards, and
    // going back would start the strip again.
    for (int y = 0; y < rows_; ++y) {
      std::uint8_t* into = row.get() == nullptr ? bitmap_->scanLine(y) : row.get();
      opening_->decodeRow(y, into);
      if (row.get() != nullptr) {
        // One plane is enough: choosePath takes this path only for files that are not stored as
        // separate planes.
        const std::uint8_t* planes[] = {row.get()};
        tiff_detail::convertStoredRow(stored_, planes, bitmap_->scanLine(y));
      }
      rowsDone(y + 1);
    }
  }

  void readTiles() {
    // If the rows wanted are fewer than a tile's, one pass covers them all; otherwise bandRows is
    // the tile length, so first stays at the top of a row of tiles.
    const int bandRows = std::min(opening_->tileLength(), rows_);
    const std::uint64_t planeBytes = static_cast<std::uint64_t>(bandRows) * scanline_;
    const PixelMemory band = tiffBuffer(planeBytes * planes());
    const PixelMemory tile = tiffBuffer(static_cast<std::uint64_t>(TIFFTileSize64(tiff())));
    for (int first = 0; first < rows_; first += bandRows) {
      const int count = std::min(bandRows, rows_ - first);
      for (std::uint64_t p = 0; p < planes(); ++p) {
        opening_->decodeTileRow(first, count, static_cast<std::uint16_t>(p), tile.get(),
                                band.get() + p * planeBytes);
      }
      convertBand(band, planeBytes, first, count);
    }
  }

  void readRgba() {
    char reason[1024] = "";
    TIFFRGBAImage image{};
    // The 1 makes libtiff stop at a decoding error, so that TIFFRGBAImageGet reports it instead of
    // going on.
    if (TIFFRGBAImageBegin(&image, tiff(), 1, reason) != 1) {
      refuse(std::string("its colours cannot be converted (") + reason + ")");
    }
    // Declared only once the image has begun, this releases it on every way out, including the
    // exception fail throws below.
    struct End {
      TIFFRGBAImage* image;
      ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // libtiff otherwise puts the bottom row first in the raster, while the copy below takes raster
    // row 0 as the top one.
    image.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint64_t rowPixels = static_cast<std::uint64_t>(width_);
    // A width of 1000 gives 262 rows a piece; one of 300000 gives 0, raised to 1. The inner max
    // keeps the upper bound from falling below 1 when no rows are wanted.
    const int pieceRows = static_cast<int>(std::clamp<std::uint64_t>(
        kRgbaPiecePixels / rowPixels, 1, static_cast<std::uint64_t>(std::max(rows_, 1))));
    std::vector<std::uint32_t> raster(rowPixels * static_cast<std::uint64_t>(pieceRows));
    for (int first = 0; first < rows_; first += pieceRows) {
      const int count = std::min(pieceRows, rows_ - first);
      image.row_offset = first;
      image.col_offset = 0;
      if (TIFFRGBAImageGet(&image, raster.data(), static_cast<std::uint32_t>(width_),
                           static_cast<std::uint32_t>(count)) != 1) {
        fail("rows from " + std::to_string(first) + " cannot be decoded");
      }
      for (int r = 0; r < count; ++r) {
        std::uint8_t* out = bitmap_->scanLine(first + r);
        const std::uint32_t* in = raster.data() + static_cast<std::uint64_t>(r) * rowPixels;
        for (std::uint64_t x = 0; x < rowPixels; ++x, out += 4) {
          // The macros take the channels from the packed value by shifting, so the bytes come out
          // as R, G, B, A whatever the machine's byte order.
          out[0] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
          out[1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
          out[2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
          out[3] = static_cast<std::uint8_t>(TIFFGetA(in[x]));
        }
      }
      rowsDone(first + count);
    }
  }

  // Must stay the first member: the initialisers of the next four read from it, and members are
  // initialised in the order of declaration. stored_ refers into the opening, which therefore has
  // to live as long as this reader.
  std::unique_ptr<TiffOpening> opening_;
  const int width_ = opening_->width();
  const int rows_ = opening_->rows();
  const std::uint64_t scanline_ = opening_->scanline();
  const StoredSamples& stored_ = opening_->stored();
  std::unique_ptr<TBitmap> bitmap_;
  std::function<void(int, int)> rowsRead_;
  int reported_ = 0;
};

}  // namespace

namespace tiff_detail {

std::unique_ptr<PictureRows> tiffRows(std::unique_ptr<TiffOpening> opening) {
  return std::make_unique<TiffRows>(std::move(opening));
}

}  // namespace tiff_detail

// A file with refused headers throws here, while the opening is made; pixels are decoded only in
// readRows.
std::unique_ptr<PictureRows> openTiffRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted) {
  return tiff_detail::tiffRows(std::make_unique<TiffOpening>(fileName, rowsWanted));
}

}  // namespace vorrelind
