// Reads JPEG files row by row with libjpeg: baseline and progressive, grey (to 8-bit grey
// samples), YCbCr and RGB (to 24-bit BGR, decoded straight into the bitmap), CMYK and YCCK
// (converted to BGR here, see jpeg_cmyk.h). The EXIF orientation is not applied.

#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/jpeg/jpeg_cmyk.h"
#include "imaging/jpeg/jpeg_errors.h"
#include "imaging/jpeg/jpeg_icc.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/jpeg/jpeg_source.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

using namespace jpeg_detail;

constexpr const char* kKind = "JPEG file";

// Huffman coding spends at least a bit on every 8 x 8 block it codes, so a file holds at most
// 512 pixels a byte (arithmetic coding can do better, but hardly any file uses it). A picture
// claiming more than twice that is refused before libjpeg sizes its buffers (a progressive file
// gets a whole-picture buffer of coefficients), so a small file cannot make us allocate
// gigabytes or spend minutes decoding.
constexpr std::uint64_t kMaxPixelsPerByte = 1024;

// Real progressive files have about ten scans; thousands of tiny scans over a large picture
// would each walk the whole coefficient buffer.
constexpr int kMaxScans = 500;

// Rows are handed on in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = 256 * 1024;

// What a valid file uses that this libjpeg (8-bit samples, sequential or progressive coding)
// does not decode, from the error it stopped with; nullptr for any other error.
const char* unsupportedFeature(const jpeg_error_mgr& error) {
  if (error.msg_code == JERR_BAD_PRECISION && error.msg_parm.i[0] == 12) return "12-bit samples";
  if (error.msg_code != JERR_SOF_UNSUPPORTED) return nullptr;
  switch (error.msg_parm.i[0]) {
    case 0xC3:  // Huffman
    case 0xCB:  // arithmetic
      return "lossless coding";
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return "hierarchical coding";
    default:
      return nullptr;
  }
}

void watchScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    failJpegCall(info, "it has more than 500 scans");
  }
}

// libjpeg's decoder, destroyed however far its making got.
struct Decompress {
  jpeg_decompress_struct info{};
  Decompress() = default;
  ~Decompress() { jpeg_destroy_decompress(&info); }
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;
};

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
  // Runs libjpeg calls (see jpegCall); throws what failed them.
  template <typename Call>
  void guarded(Call&& call) {
    if (!jpegCall(errors_, call)) fail();
  }
  [[noreturn]] void fail();
  void checkSize() const;
  // Chooses how libjpeg gives the pixels, and so the bitmap's samples.
  SampleFormat chooseOutput();
  // Decodes bitmap rows [first, end).
  void decodeRows(int first, int end);

  InputFile file_;
  JpegErrors errors_;
  JpegSource source_;
  jpeg_progress_mgr progress_{};
  IccChunks icc_;
  Decompress decompress_;
  jpeg_decompress_struct& info_ = decompress_.info;
  bool cmyk_ = false;
  InkStorage inks_ = InkStorage::Amounts;
  std::unique_ptr<TBitmap> bitmap_;
  std::vector<JSAMPROW> rowPointers_;
  std::vector<JSAMPLE> cmykRows_;
  bool read_ = false;
};

JpegRows::JpegRows(const std::string& fileName, const RowsWanted& rowsWanted)
    : file_(fileName), source_(file_) {
  info_.err = useJpegErrors(errors_);
  guarded([&] {
    jpeg_create_decompress(&info_);
    info_.src = source_.manager();
    progress_.progress_monitor = watchScans;
    info_.progress = &progress_;
    icc_.watch(info_);
    jpeg_read_header(&info_, TRUE);
  });
  icc_.close();
  checkSize();
  const SampleFormat samples = chooseOutput();
  const int width = static_cast<int>(info_.image_width);
  const int height = static_cast<int>(info_.image_height);
  const int wanted = rowsWanted ? std::clamp(rowsWanted(width), 0, height) : height;
  // A CMYK file's profile describes its inks, not the RGB made of them here.
  std::vector<std::uint8_t> profile = cmyk_ ? std::vector<std::uint8_t>{} : icc_.profile();
  bitmap_ = std::make_unique<TBitmap>(width, wanted, samples);
  bitmap_->setIccProfile(std::move(profile));
}

void JpegRows::fail() {
  if (errors_.thrown) std::rethrow_exception(std::exchange(errors_.thrown, nullptr));
  if (const char* feature = unsupportedFeature(errors_.manager)) {
    throw InvalidImage(file_.name() + ": JPEG with " + feature + " is not supported");
  }
  failInvalidImage(file_.name(), kKind, jpegReason(errors_));
}

void JpegRows::checkSize() const {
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

SampleFormat JpegRows::chooseOutput() {
  switch (info_.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info_.out_color_space = JCS_GRAYSCALE;
      return SampleFormat{1, SampleType::U8};
    case JCS_YCbCr:
    case JCS_RGB:
      info_.out_color_space = JCS_EXT_BGR;
      return kRgb8;
    case JCS_CMYK:
    case JCS_YCCK:
      info_.out_color_space = JCS_CMYK;  // libjpeg turns YCCK back into CMYK
      cmyk_ = true;
      inks_ = info_.saw_Adobe_marker ? InkStorage::Inverted : InkStorage::Amounts;
      return kRgb8;
    default:
      failInvalidImage(file_.name(), kKind,
                       "its " + std::to_string(info_.num_components) +
                           " colour components are neither grey, RGB nor CMYK");
  }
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
    if (got == 0) failInvalidImage(file_.name(), kKind, "the file ends early");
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
