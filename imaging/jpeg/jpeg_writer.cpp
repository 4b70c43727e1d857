// Writes JPEG files with libjpeg from 8-bit grey samples or 24-bit BGR, band by band as the rows
// come. libjpeg's defaults otherwise: 4:2:0 chroma subsampling for colour, the standard Huffman
// tables (no optimize_coding: a second pass over the coefficients costs more time than the few
// percent of file it saves), baseline, JFIF header; the ICC profile in APP2 markers.

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/safe_save.h"
#include "imaging/jpeg/jpeg_errors.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

using namespace jpeg_detail;

constexpr std::size_t kBufferBytes = 256 * 1024;

// libjpeg's output, passed on to a ByteSink a buffer at a time; what the sink throws is caught
// into errors.thrown and fails the libjpeg call.
class JpegDestination {
 public:
  explicit JpegDestination(ByteSink& sink) : sink_(sink), buffer_(kBufferBytes) {
    manager_.init_destination = initDestination;
    manager_.empty_output_buffer = emptyOutputBuffer;
    manager_.term_destination = termDestination;
  }
  JpegDestination(const JpegDestination&) = delete;
  JpegDestination& operator=(const JpegDestination&) = delete;

  jpeg_destination_mgr* manager() noexcept { return &manager_; }

 private:
  static JpegDestination& of(j_compress_ptr info) {
    return *reinterpret_cast<JpegDestination*>(info->dest);
  }
  static void initDestination(j_compress_ptr info) {
    JpegDestination& destination = of(info);
    destination.manager_.next_output_byte = destination.buffer_.data();
    destination.manager_.free_in_buffer = destination.buffer_.size();
  }
  static boolean emptyOutputBuffer(j_compress_ptr info) {
    // libjpeg asks only when the buffer is full, whatever free_in_buffer says.
    if (!of(info).pass(of(info).buffer_.size(), *reinterpret_cast<JpegErrors*>(info->err))) {
      failJpegCall(reinterpret_cast<j_common_ptr>(info), "");
    }
    initDestination(info);
    return TRUE;
  }
  static void termDestination(j_compress_ptr info) {
    JpegDestination& destination = of(info);
    const std::size_t used = destination.buffer_.size() - destination.manager_.free_in_buffer;
    if (!destination.pass(used, *reinterpret_cast<JpegErrors*>(info->err))) {
      failJpegCall(reinterpret_cast<j_common_ptr>(info), "");
    }
  }
  // Hands the buffer's first count bytes to the sink; false when it threw.
  bool pass(std::size_t count, JpegErrors& errors) noexcept {
    try {
      sink_.write(std::span(buffer_.data(), count));
      return true;
    } catch (...) {
      errors.thrown = std::current_exception();
      return false;
    }
  }

  jpeg_destination_mgr manager_{};  // first: libjpeg hands our callbacks a pointer to it
  ByteSink& sink_;
  std::vector<JOCTET> buffer_;
};

// libjpeg's encoder, destroyed however far its making got.
struct Compress {
  jpeg_compress_struct info{};
  Compress() = default;
  ~Compress() { jpeg_destroy_compress(&info); }
  Compress(const Compress&) = delete;
  Compress& operator=(const Compress&) = delete;
};

class JpegEncoder {
 public:
  JpegEncoder(const std::string& fileName, ByteSink& sink)
      : fileName_(fileName), destination_(sink) {
    info_.err = useJpegErrors(errors_);
    guarded([&] { jpeg_create_compress(&info_); });
    info_.dest = destination_.manager();
  }

  void start(const TBitmap& layout, int height, int quality) {
    const bool grey = layout.isSampled();
    info_.image_width = static_cast<JDIMENSION>(layout.Width());
    info_.image_height = static_cast<JDIMENSION>(height);
    info_.input_components = grey ? 1 : 3;
    info_.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    const std::vector<std::uint8_t>& profile = layout.iccProfile();
    guarded([&] {
      jpeg_set_defaults(&info_);
      jpeg_set_quality(&info_, quality, TRUE);
      jpeg_start_compress(&info_, TRUE);
      if (!profile.empty()) {
        jpeg_write_icc_profile(&info_, profile.data(), static_cast<unsigned int>(profile.size()));
      }
    });
  }

  // Encodes rows 0 ... count-1 of rows.
  void write(const TBitmap& rows, int count) {
    if (rowPointers_.size() < static_cast<std::size_t>(count)) rowPointers_.resize(count);
    for (int i = 0; i < count; ++i) rowPointers_[i] = const_cast<JSAMPROW>(rows.scanLine(i));
    guarded(
        [&] { jpeg_write_scanlines(&info_, rowPointers_.data(), static_cast<JDIMENSION>(count)); });
  }

  void finish() {
    guarded([&] { jpeg_finish_compress(&info_); });
  }

 private:
  template <typename Call>
  void guarded(Call&& call) {
    if (jpegCall(errors_, call)) return;
    if (errors_.thrown) std::rethrow_exception(std::exchange(errors_.thrown, nullptr));
    throw ImagingError("Cannot write " + fileName_ + ": " + jpegReason(errors_));
  }

  const std::string& fileName_;
  JpegErrors errors_;
  JpegDestination destination_;
  Compress compress_;
  jpeg_compress_struct& info_ = compress_.info;
  std::vector<JSAMPROW> rowPointers_;
};

}  // namespace

void writeJpegRows(const TBitmap& layout, int height, const RowBands& bands,
                   const std::string& fileName, const SaveSettings& settings) {
  if (layout.Width() <= 0 || height <= 0) {
    throw ImagingError("Cannot write " + fileName + ": a JPEG file holds no picture of " +
                       std::to_string(layout.Width()) + " x " + std::to_string(height) + " pixels");
  }
  const int quality = std::clamp(settings.number(kJpegQuality), 1, 100);
  saveFileSafely(fileName, [&](ByteSink& sink) {
    JpegEncoder encoder(fileName, sink);
    encoder.start(layout, height, quality);
    for (int written = 0; written < height;) {
      const RowBand band = bands();
      if (band.rows == nullptr || band.count <= 0) {
        throw std::logic_error("the rows of " + fileName + " ended before its height");
      }
      const int count = std::min(band.count, height - written);
      encoder.write(*band.rows, count);
      written += count;
    }
    encoder.finish();
  });
}

}  // namespace vorrelind
