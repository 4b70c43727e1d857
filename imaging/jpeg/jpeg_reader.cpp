// Reads JPEG files row by row with libjpeg, opened as jpeg_opening.h opens them: baseline and
// progressive, grey (to 8-bit grey samples), YCbCr and RGB (to 24-bit BGR, decoded straight into
// the bitmap), CMYK and YCCK (converted to BGR here, see jpeg_cmyk.h). The EXIF orientation is not
// applied.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/jpeg/jpeg_cmyk.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/jpeg/jpeg_opening.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

using namespace jpeg_detail;

constexpr const char* kKind = "JPEG file";

// Rows are handed on in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = 256 * 1024;

class JpegRows final : public PictureRows {
 public:
  JpegRows(const std::string& fileName, const RowsWanted& rowsWanted);
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }
  void readRows(const std::function<void(int first, int end)>& rowsRead) override;

 private:
  template <typename Call>
  void guarded(Call&& call) {
    opening_.guarded(call);
  }
  // Decodes bitmap rows [first, end).
  void decodeRows(int first, int end);

  JpegOpening opening_;
  jpeg_decompress_struct& info_ = opening_.info();
  bool cmyk_ = opening_.cmyk();
  InkStorage inks_ = opening_.inks();
  std::unique_ptr<TBitmap> bitmap_;
  std::vector<JSAMPROW> rowPointers_;
  std::vector<JSAMPLE> cmykRows_;
  bool read_ = false;
};

JpegRows::JpegRows(const std::string& fileName, const RowsWanted& rowsWanted) : opening_(fileName) {
  const int width = static_cast<int>(info_.image_width);
  const int height = static_cast<int>(info_.image_height);
  const int wanted = rowsWanted ? std::clamp(rowsWanted(width), 0, height) : height;
  bitmap_ = std::make_unique<TBitmap>(width, wanted, opening_.samples());
  bitmap_->setIccProfile(opening_.iccProfile());
}

void JpegRows::decodeRows(int first, int end) {
  const int count = end - first;
  if (rowPointers_.size() < static_cast<std::size_t>(count)) rowPointers_.resize(count);
  const std::size_t cmykStride = std::size_t{4} * info_.output_width;
  if (cmyk_ && cmykRows_.size() < cmykStride * count) cmykRows_.resize(cmykStride * count);
  for (int i = 0; i < count; ++i) {
    rowPointers_[i] = cmyk_ ? cmykRows_.data() + cmykStride * i : bitmap_->scanLine(first + i);
  }
  int done = 0;
  while (done < count) {
    JDIMENSION got = 0;
    guarded([&] {
      got = jpeg_read_scanlines(&info_, rowPointers_.data() + done,
                                static_cast<JDIMENSION>(count - done));
    });
    if (got == 0) failInvalidImage(opening_.file().name(), kKind, "the file ends early");
    done += static_cast<int>(got);
  }
  if (cmyk_) {
    for (int i = 0; i < count; ++i) {
      cmykToBgr(rowPointers_[i], bitmap_->scanLine(first + i), bitmap_->Width(), inks_);
    }
  }
}

void JpegRows::readRows(const std::function<void(int first, int end)>& rowsRead) {
  if (read_) return;
  read_ = true;
  const int wanted = bitmap_->Height();
  if (wanted == 0) return;
  guarded([&] { jpeg_start_decompress(&info_); });
  const int piece =
      static_cast<int>(std::clamp<std::size_t>(kPieceBytes / bitmap_->stride(), 16, 1024));
  for (int row = 0; row < wanted;) {
    const int end = std::min(wanted, row + piece);
    decodeRows(row, end);
    row = end;
    if (rowsRead) rowsRead(0, end);
  }
  // Done with the file even when rows are left: frees libjpeg's buffers (a progressive file's
  // coefficients) while the bitmap lives on.
  jpeg_abort_decompress(&info_);
}

}  // namespace

std::unique_ptr<PictureRows> openJpegRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted) {
  return std::make_unique<JpegRows>(fileName, rowsWanted);
}

}  // namespace vorrelind
