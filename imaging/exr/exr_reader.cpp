/*
 * Loads an OpenEXR picture into one bitmap, allocated when the object is built and filled only
 * when readRows is called. ExrOpening checks and decodes the file, and this class decides how many
 * rows to take and in what pieces. take() moves the bitmap out, so bitmap() and readRows must not
 * be used after it.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "imaging/exr/exr_io.h"
#include "imaging/exr/exr_opening.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

using exr_detail::ExrOpening;

class ExrRows final : public PictureRows {
 public:
  ExrRows(const std::string& fileName, const RowsWanted& rowsWanted) : exr_(fileName) {
    const int height = exr_.height();
    // The clamp makes any wish usable: for a picture 100 rows high, 150 gives 100 rows and -5
    // gives 0, for which the loop in readRows does nothing.
    const int rows = rowsWanted ? std::clamp(rowsWanted(exr_.width()), 0, height) : height;
    bitmap_ = std::make_unique<TBitmap>(exr_.width(), rows, exr_.samples());
  }

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }

  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    const int rows = bitmap_->Height();
    const int piece = exr_.pieceRows();
    for (int first = 0; first < rows;) {
      const int end = std::min(rows, first + piece);
      exr_.readRows(first, end, bitmap_->scanLine(first), bitmap_->stride());
      if (rowsRead) rowsRead(first, end);
      first = end;
    }
  }

 private:
  ExrOpening exr_;
  std::unique_ptr<TBitmap> bitmap_;
};

}  // namespace

std::unique_ptr<PictureRows> openExrRows(const std::string& fileName,
                                         const RowsWanted& rowsWanted) {
  return std::make_unique<ExrRows>(fileName, rowsWanted);
}

}  // namespace vorrelind
