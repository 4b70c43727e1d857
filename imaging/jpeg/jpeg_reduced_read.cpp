// The JPEG reduced reader: libjpeg decodes the picture at the smallest of its scales M/8 that is
// still at least the reduced size, so most of each block's transform is skipped, and only the
// kept rows and columns of that are taken.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/jpeg/jpeg_cmyk.h"
#include "imaging/jpeg/jpeg_errors.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/jpeg/jpeg_source.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using namespace jpeg_detail;
using reduced_detail::Picks;

constexpr const char* kKind = "JPEG file";
// As the whole read: more pixels than this a byte, or more scans, is no real file.
constexpr std::uint64_t kMaxPixelsPerByte = 1024;
constexpr int kMaxScans = 500;
// libjpeg scales by M/8.
constexpr unsigned int kScaleDenominator = 8;

// libjpeg's progress monitor, which also sees whether the read is to go on: a progressive file
// reads all its scans before the first row comes out.
struct Progress {
  jpeg_progress_mgr manager{};  // first: libjpeg hands our callback a pointer to it
  const KeepReading* keepReading = nullptr;
  bool abandoned = false;
};

void watchProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    failJpegCall(info, "it has more than 500 scans");
  }
  auto* progress = reinterpret_cast<Progress*>(info->progress);
  if (*progress->keepReading && !(*progress->keepReading)()) {
    progress->abandoned = true;
    failJpegCall(info, "the read was abandoned");
  }
}

struct Decompress {
  jpeg_decompress_struct info{};
  Decompress() = default;
  ~Decompress() { jpeg_destroy_decompress(&info); }
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;
};

class ReducedJpeg final : public ReducedPictureRead {
 public:
  ReducedJpeg(const std::string& fileName, int boxWidth, int boxHeight)
      : file_(fileName), source_(file_) {
    info_.err = useJpegErrors(errors_);
    progress_.manager.progress_monitor = watchProgress;
    progress_.keepReading = &keepReading_;
    guarded([&] {
      jpeg_create_decompress(&info_);
      info_.src = source_.manager();
      info_.progress = &progress_.manager;
      jpeg_read_header(&info_, TRUE);
    });
    checkSize();
    chooseOutput();
    size_ = reducedSize(width(), height(), boxWidth, boxHeight);
    chooseScale();
  }

  int width() const noexcept override { return static_cast<int>(info_.image_width); }
  int height() const noexcept override { return static_cast<int>(info_.image_height); }
  std::uint64_t workBytes() const noexcept override {
    return file_.size() + std::uint64_t{info_.output_width} * info_.output_height *
                              static_cast<std::uint64_t>(info_.out_color_components);
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    keepReading_ = keepReading;
    reduced_detail::checkKeepReading(keepReading_);
    const Picks picks(static_cast<int>(info_.output_width), static_cast<int>(info_.output_height),
                      size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, samples_);
    const auto components = static_cast<int>(info_.out_color_components);
    std::vector<JSAMPLE> row(std::size_t{info_.output_width} *
                             static_cast<std::size_t>(components));
    std::vector<JSAMPLE> inks(cmyk_ ? std::size_t{4} * static_cast<std::size_t>(size_.width) : 0);
    guarded([&] { jpeg_start_decompress(&info_); });
    for (int y = 0; y <= picks.rows().back(); ++y) {
      reduced_detail::checkKeepReading(keepReading_);
      JSAMPROW into = row.data();
      JDIMENSION got = 0;
      guarded([&] { got = jpeg_read_scanlines(&info_, &into, 1); });
      if (got != 1) failInvalidImage(file_.name(), kKind, "the file ends early");
      const int kept = picks.reducedRow(y);
      if (kept < 0) continue;
      if (cmyk_) {
        picks.pickColumns(row.data(), components, inks.data());
        cmykToBgr(inks.data(), reduced->scanLine(kept), size_.width, inkStorage_);
      } else {
        picks.pickColumns(row.data(), components, reduced->scanLine(kept));
      }
    }
    jpeg_abort_decompress(&info_);
    return reduced;
  }

 private:
  template <typename Call>
  void guarded(Call&& call) {
    if (!jpegCall(errors_, call)) fail();
  }

  [[noreturn]] void fail() {
    if (progress_.abandoned) throw ReadAbandoned();
    if (errors_.thrown) std::rethrow_exception(std::exchange(errors_.thrown, nullptr));
    failInvalidImage(file_.name(), kKind, jpegReason(errors_));
  }

  void checkSize() const {
    const std::uint64_t width = info_.image_width;
    const std::uint64_t height = info_.image_height;
    checkPictureSize(file_.name(), &kJpegFormat, static_cast<long long>(width),
                     static_cast<long long>(height));
    if (width * height > file_.size() * kMaxPixelsPerByte) {
      failInvalidImage(file_.name(), kKind,
                       "it claims " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels but holds only " + std::to_string(file_.size()) +
                           " bytes, far fewer than any JPEG file of that size");
    }
  }

  // The samples a whole read gives: grey, or BGR (CMYK converted here).
  void chooseOutput() {
    switch (info_.jpeg_color_space) {
      case JCS_GRAYSCALE:
        info_.out_color_space = JCS_GRAYSCALE;
        samples_ = SampleFormat{1, SampleType::U8};
        return;
      case JCS_YCbCr:
      case JCS_RGB:
        info_.out_color_space = JCS_EXT_BGR;
        return;
      case JCS_CMYK:
      case JCS_YCCK:
        info_.out_color_space = JCS_CMYK;
        cmyk_ = true;
        inkStorage_ = info_.saw_Adobe_marker ? InkStorage::Inverted : InkStorage::Amounts;
        return;
      default:
        failInvalidImage(file_.name(), kKind,
                         "its " + std::to_string(info_.num_components) +
                             " colour components are neither grey, RGB nor CMYK");
    }
  }

  // The smallest scale whose output still holds the reduced size.
  void chooseScale() {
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

  InputFile file_;
  JpegErrors errors_;
  JpegSource source_;
  Progress progress_;
  KeepReading keepReading_;
  Decompress decompress_;
  jpeg_decompress_struct& info_ = decompress_.info;
  SampleFormat samples_ = kRgb8;
  bool cmyk_ = false;
  InkStorage inkStorage_ = InkStorage::Amounts;
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedJpeg(const std::string& fileName, int boxWidth,
                                                    int boxHeight) {
  return std::make_unique<ReducedJpeg>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind
