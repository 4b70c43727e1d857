#pragma once

#include <cstdint>
#include <vector>

#include "imaging/jpeg/jpeg_errors.h"

namespace vorrelind {
class InputFile;
}

namespace vorrelind::jpeg_detail {

// libjpeg's input, read from an InputFile in large blocks (a small first one, so a file its
// headers refuse is hardly read). Running out of bytes fails the libjpeg call with "the file ends
// early" instead of libjpeg's usual warning and made-up end marker; a read error is caught into
// errors.thrown. Stays where it is while libjpeg holds it.
class JpegSource {
 public:
  explicit JpegSource(const InputFile& file) noexcept;
  JpegSource(const JpegSource&) = delete;
  JpegSource& operator=(const JpegSource&) = delete;

  jpeg_source_mgr* manager() noexcept { return &manager_; }

 private:
  static void initSource(j_decompress_ptr info);
  static boolean fillInputBuffer(j_decompress_ptr info);
  static void skipInputData(j_decompress_ptr info, long count);
  static void termSource(j_decompress_ptr info);
  // The next block into the buffer; false when the file ends or cannot be read (then errors
  // holds what was thrown).
  bool readNext(JpegErrors& errors) noexcept;

  jpeg_source_mgr manager_;  // first: libjpeg hands our callbacks a pointer to it
  const InputFile& file_;
  std::uint64_t offset_ = 0;  // of the next block in the file
  std::vector<JOCTET> buffer_;
};

}  // namespace vorrelind::jpeg_detail
