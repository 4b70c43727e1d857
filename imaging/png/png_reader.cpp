// The PNG row reader: the file opened as png_opening.h opens it, every colour type and depth to
// the samples it holds (8-bit RGB as BGR), rows read top first and only as many as are wanted.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "imaging/png/png_library.h"
#include "imaging/png/png_opening.h"

namespace vorrelind {
namespace {

using png_detail::pngGuarded;
using png_detail::PngOpening;

// Rows read between two progress reports.
constexpr int kRowsPerReport = 16;

class PngReader final : public PictureRows {
 public:
  PngReader(const std::string& fileName, const RowsWanted& rowsWanted);

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }
  void readRows(const std::function<void(int first, int end)>& rowsRead) override;

 private:
  void readProgressive(const std::function<void(int first, int end)>& rowsRead);
  void readInterlaced(const std::function<void(int first, int end)>& rowsRead);
  [[noreturn]] void fail() const { opening_.fail(); }

  PngOpening opening_;
  png_structp png_ = opening_.png();
  std::unique_ptr<TBitmap> bitmap_;
  int height_ = opening_.height();  // the file's
  int kept_ = 0;                    // the bitmap's
  int passes_ = opening_.passes();
};

PngReader::PngReader(const std::string& fileName, const RowsWanted& rowsWanted)
    : opening_(fileName) {
  const int width = opening_.width();
  kept_ = rowsWanted ? std::clamp(rowsWanted(width), 0, height_) : height_;
  bitmap_ = std::make_unique<TBitmap>(width, kept_, opening_.samples());
  bitmap_->setIccProfile(opening_.iccProfile());
}

void PngReader::readRows(const std::function<void(int first, int end)>& rowsRead) {
  if (passes_ > 1) {
    readInterlaced(rowsRead);
  } else {
    readProgressive(rowsRead);
  }
  // A whole read also checks what follows the pixels (the last chunks' CRCs, IEND).
  if (kept_ == height_ && !pngGuarded(png_, [&] { png_read_end(png_, nullptr); })) fail();
}

void PngReader::readProgressive(const std::function<void(int first, int end)>& rowsRead) {
  std::vector<png_bytep> rows(kRowsPerReport);
  for (int first = 0; first < kept_; first += kRowsPerReport) {
    const int end = std::min(kept_, first + kRowsPerReport);
    for (int y = first; y < end; ++y)
      rows[static_cast<std::size_t>(y - first)] = bitmap_->scanLine(y);
    const auto count = static_cast<png_uint_32>(end - first);
    if (!pngGuarded(png_, [&] { png_read_rows(png_, rows.data(), nullptr, count); })) fail();
    if (rowsRead) rowsRead(first, end);
  }
}

void PngReader::readInterlaced(const std::function<void(int first, int end)>& rowsRead) {
  // Rows past the wanted ones still hold earlier passes' pixels the file sends before the last
  // pass reaches the wanted rows; they land here and are dropped.
  std::vector<std::uint8_t> scratch(opening_.rowBytes());
  for (int pass = 0; pass < passes_; ++pass) {
    const bool last = pass == passes_ - 1;
    const int end = last ? kept_ : height_;
    for (int first = 0; first < end; first += kRowsPerReport) {
      const int to = std::min(end, first + kRowsPerReport);
      const bool ok = pngGuarded(png_, [&] {
        for (int y = first; y < to; ++y) {
          png_read_row(png_, y < kept_ ? bitmap_->scanLine(y) : scratch.data(), nullptr);
        }
      });
      if (!ok) fail();
      if (last && rowsRead) rowsRead(first, to);
    }
  }
}

}  // namespace

std::unique_ptr<PictureRows> openPngRows(const std::string& fileName,
                                         const RowsWanted& rowsWanted) {
  return std::make_unique<PngReader>(fileName, rowsWanted);
}

}  // namespace vorrelind
