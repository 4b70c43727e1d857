#include "imaging/jpeg/jpeg_opening.h"

#include <jerror.h>

#include <utility>

#include "imaging/errors.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture_formats.h"
#include "imaging/picture_preview_read.h"

namespace vorrelind::jpeg_detail {
namespace {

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

void watchProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    failJpegCall(info, "it has more than 500 scans");
  }
  auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
  if (progress->keepReading && !progress->keepReading()) {
    progress->abandoned = true;
    failJpegCall(info, "the read was abandoned");
  }
}

}  // namespace

JpegOpening::JpegOpening(const std::string& fileName) : file_(fileName), source_(file_) {
  jpeg_decompress_struct& decoder = info();
  decoder.err = useJpegErrors(errors_);
  progress_.manager.progress_monitor = watchProgress;
  guarded([&] {
    jpeg_create_decompress(&decoder);
    decoder.src = source_.manager();
    decoder.progress = &progress_.manager;
    icc_.watch(decoder);
    jpeg_read_header(&decoder, TRUE);
  });
  icc_.close();
  checkSize();
  chooseOutput();
}

std::vector<std::uint8_t> JpegOpening::iccProfile() const {
  return cmyk_ ? std::vector<std::uint8_t>{} : icc_.profile();
}

void JpegOpening::fail() {
  if (progress_.abandoned) throw ReadAbandoned();
  if (errors_.thrown) std::rethrow_exception(std::exchange(errors_.thrown, nullptr));
  if (const char* feature = unsupportedFeature(errors_.manager)) {
    failUnsupportedImage(file_.name(), "JPEG", feature);
  }
  failInvalidImage(file_.name(), kKind, jpegReason(errors_));
}

void JpegOpening::checkSize() const {
  const std::uint64_t width = info().image_width;
  const std::uint64_t height = info().image_height;
  checkPictureSize(file_.name(), &kJpegFormat, static_cast<long long>(width),
                   static_cast<long long>(height));
  if (width * height > file_.size() * kMaxPixelsPerByte) {
    failInvalidImage(file_.name(), kKind,
                     "it claims " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels but holds only " + std::to_string(file_.size()) +
                         " bytes, far fewer than any JPEG file of that size");
  }
}

void JpegOpening::chooseOutput() {
  jpeg_decompress_struct& decoder = info();
  switch (decoder.jpeg_color_space) {
    case JCS_GRAYSCALE:
      decoder.out_color_space = JCS_GRAYSCALE;
      samples_ = SampleFormat{1, SampleType::U8};
      return;
    case JCS_YCbCr:
    case JCS_RGB:
      decoder.out_color_space = JCS_EXT_BGR;
      return;
    case JCS_CMYK:
    case JCS_YCCK:
      decoder.out_color_space = JCS_CMYK;  // libjpeg turns YCCK back into CMYK
      cmyk_ = true;
      inks_ = decoder.saw_Adobe_marker ? InkStorage::Inverted : InkStorage::Amounts;
      return;
    default:
      failInvalidImage(file_.name(), kKind,
                       "its " + std::to_string(decoder.num_components) +
                           " colour components are neither grey, RGB nor CMYK");
  }
}

}  // namespace vorrelind::jpeg_detail
