// The JPEG reduced reader: libjpeg decodes the picture at the smallest of its scales M/8 that is
// still at least the reduced size, so most of each block's transform is skipped, and only the
// kept rows and columns of that are taken.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/errors.h"
#include "imaging/jpeg/jpeg_cmyk.h"
#include "imaging/jpeg/jpeg_opening.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using namespace jpeg_detail;
using reduced_detail::Picks;

constexpr const char* kKind = "JPEG file";
// libjpeg scales by M/8.
constexpr unsigned int kScaleDenominator = 8;

// The constructor reads the headers and settles the reduced size and the scale, so width(),
// height() and workBytes() can answer before any pixel is decoded; read() does the decoding.
class ReducedJpeg final : public ReducedPictureRead {
 public:
  ReducedJpeg(const std::string& fileName, int boxWidth, int boxHeight)
      : opening_(fileName), size_(reducedSize(width(), height(), boxWidth, boxHeight)) {
    chooseScale();
  }

  int width() const noexcept override { return static_cast<int>(info_.image_width); }
  int height() const noexcept override { return static_cast<int>(info_.image_height); }
  std::uint64_t workBytes() const noexcept override {
    // Uses the scaled output that chooseScale() settled: 1000 x 750 in BGR adds 2,250,000 to the
    // file's size. The 64-bit first factor keeps the product from wrapping at 32 bits.
    return opening_.file().size() + std::uint64_t{info_.output_width} * info_.output_height *
                                        static_cast<std::uint64_t>(info_.out_color_components);
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    // The progress monitor asks as well, because jpeg_start_decompress can run long before the
    // loop below gets its first row.
    opening_.keepReadingWhile(keepReading);
    reduced_detail::checkKeepReading(keepReading);
    const Picks picks(static_cast<int>(info_.output_width), static_cast<int>(info_.output_height),
                      size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, samples_);
    const auto components = static_cast<int>(info_.out_color_components);
    // The buffers live outside the guarded lambdas: a libjpeg failure jumps over those frames, and
    // the exception thrown afterwards frees the vectors normally.
    std::vector<JSAMPLE> row(std::size_t{info_.output_width} *
                             static_cast<std::size_t>(components));
    std::vector<JSAMPLE> inks(cmyk_ ? std::size_t{4} * static_cast<std::size_t>(size_.width) : 0);
    guarded([&] { jpeg_start_decompress(&info_); });
    // libjpeg gives rows only in order, so unwanted ones are decoded and dropped, but none after
    // the last entry of picks.rows() is asked for.
    for (int y = 0; y <= picks.rows().back(); ++y) {
      reduced_detail::checkKeepReading(keepReading);
      JSAMPROW into = row.data();
      JDIMENSION got = 0;
      guarded([&] { got = jpeg_read_scanlines(&info_, &into, 1); });
      if (got != 1) failInvalidImage(opening_.file().name(), kKind, "the file ends early");
      const int kept = picks.reducedRow(y);
      if (kept < 0) continue;
      if (cmyk_) {
        // Picking comes before converting, so only size_.width pixels a row go through
        // cmykToBgr().
        picks.pickColumns(row.data(), components, inks.data());
        cmykToBgr(inks.data(), reduced->scanLine(kept), size_.width, inkStorage_);
      } else {
        picks.pickColumns(row.data(), components, reduced->scanLine(kept));
      }
    }
    // Abort rather than finish, as jpeg_finish_decompress fails when rows are left unread.
    jpeg_abort_decompress(&info_);
    return reduced;
  }

 private:
  template <typename Call>
  void guarded(Call&& call) {
    opening_.guarded(call);
  }

  // The smallest scale whose output still holds the reduced size.
  void chooseScale() {
    // For a 4000 x 3000 picture reduced to 900 x 675, 1/8 gives 500 x 375, too small, and 2/8
    // gives 1000 x 750, which is taken. If no scale is enough, 8/8 stays set.
    for (unsigned int scale = 1; scale <= kScaleDenominator; ++scale) {
      info_.scale_num = scale;
      info_.scale_denom = kScaleDenominator;
      guarded([&] { jpeg_calc_output_dimensions(&info_); });
      if (info_.output_width >= static_cast<JDIMENSION>(size_.width) &&
          info_.output_height >= static_cast<JDIMENSION>(size_.height)) {
        return;
      }
    }
  }

  // Declaration order matters: the members below are initialised from opening_, and size_ follows
  // info_ because width() and height() read it.
  JpegOpening opening_;
  jpeg_decompress_struct& info_ = opening_.info();
  SampleFormat samples_ = opening_.samples();
  bool cmyk_ = opening_.cmyk();
  InkStorage inkStorage_ = opening_.inks();
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedJpeg(const std::string& fileName, int boxWidth,
                                                    int boxHeight) {
  return std::make_unique<ReducedJpeg>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
