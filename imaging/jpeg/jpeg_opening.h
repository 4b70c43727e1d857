#pragma once

// A JPEG file opened for decoding, by the whole reader and the reduced one alike: libjpeg set up
// with our errors, source, scan watch and bounded ICC reader, the headers read and checked, and
// the output colours chosen.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/files/input_file.h"
#include "imaging/jpeg/jpeg_cmyk.h"
#include "imaging/jpeg/jpeg_errors.h"
#include "imaging/jpeg/jpeg_icc.h"
#include "imaging/jpeg/jpeg_source.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind::jpeg_detail {

// libjpeg's decoder, destroyed however far its making got.
struct Decompress {
  jpeg_decompress_struct info{};
  Decompress() = default;
  ~Decompress() { jpeg_destroy_decompress(&info); }
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;
};

// libjpeg's progress monitor: it refuses a file of too many scans, and asks keepReading (when
// set) whether to go on, as a progressive file reads all its scans before its first row.
struct JpegProgress {
  jpeg_progress_mgr manager{};  // first: libjpeg hands our callback a pointer to it
  std::function<bool()> keepReading;
  bool abandoned = false;
};

// Throws InvalidImage (or the reading's FileError) for a file whose headers are refused. Stays
// where it is: libjpeg holds its address.
class JpegOpening {
 public:
  explicit JpegOpening(const std::string& fileName);
  JpegOpening(const JpegOpening&) = delete;
  JpegOpening& operator=(const JpegOpening&) = delete;

  jpeg_decompress_struct& info() noexcept { return decompress_.info; }
  const jpeg_decompress_struct& info() const noexcept { return decompress_.info; }
  const InputFile& file() const noexcept { return file_; }
  // The samples a read gives: 8-bit grey, or BGR (CMYK converted from cmyk rows, see jpeg_cmyk.h).
  SampleFormat samples() const noexcept { return samples_; }
  bool cmyk() const noexcept { return cmyk_; }
  InkStorage inks() const noexcept { return inks_; }
  // The profile of the colours a read gives; empty for none, and for CMYK (it describes inks).
  std::vector<std::uint8_t> iccProfile() const;
  // Asked while libjpeg decodes: false abandons the read (ReadAbandoned).
  void keepReadingWhile(std::function<bool()> keepReading) {
    progress_.keepReading = std::move(keepReading);
  }

  // Runs libjpeg calls (see jpegCall); throws what failed them.
  template <typename Call>
  void guarded(Call&& call) {
    if (!jpegCall(errors_, call)) fail();
  }
  // Throws what failed the last libjpeg call: ReadAbandoned, a callback's exception, a valid file
  // libjpeg does not decode ("<file>: JPEG with 12-bit samples is not supported"), or damage.
  [[noreturn]] void fail();

 private:
  void checkSize() const;
  void chooseOutput();

  InputFile file_;
  JpegErrors errors_;
  JpegSource source_;
  JpegProgress progress_;
  IccChunks icc_;
  Decompress decompress_;
  SampleFormat samples_ = kRgb8;
  bool cmyk_ = false;
  InkStorage inks_ = InkStorage::Amounts;
};

}  // namespace vorrelind::jpeg_detail
