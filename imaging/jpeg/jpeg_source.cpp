/*
 * Feeds libjpeg from the file through callbacks. fillInputBuffer() replaces the buffer's contents
 * with the next block, while skipInputData() moves within the buffer or pushes offset_ further on;
 * both rely on offset_ being the file position just after the buffered bytes. Exceptions are kept
 * in errors.thrown and become a jump, as they must not cross libjpeg's frames.
 */
#include "imaging/jpeg/jpeg_source.h"

#include <algorithm>
#include <span>

#include "imaging/files/input_file.h"

namespace vorrelind::jpeg_detail {
namespace {

constexpr std::size_t kFirstBlockBytes = 64 * 1024;
constexpr std::size_t kBlockBytes = 1024 * 1024;

}  // namespace

JpegSource::JpegSource(const InputFile& file) noexcept : manager_{}, file_(file) {
  manager_.init_source = initSource;
  manager_.fill_input_buffer = fillInputBuffer;
  manager_.skip_input_data = skipInputData;
  manager_.resync_to_restart = jpeg_resync_to_restart;
  manager_.term_source = termSource;
}

void JpegSource::initSource(j_decompress_ptr) {}

void JpegSource::termSource(j_decompress_ptr) {}

bool JpegSource::readNext(JpegErrors& errors) noexcept {
  try {
    // Allocated at the first read and inside the try, so a failed allocation is reported like a
    // read error.
    if (buffer_.empty()) buffer_.resize(kBlockBytes);
    const std::size_t want = offset_ == 0 ? kFirstBlockBytes : kBlockBytes;
    const std::size_t got = file_.readAt(offset_, std::span(buffer_.data(), want));
    offset_ += got;
    manager_.next_input_byte = buffer_.data();
    manager_.bytes_in_buffer = got;
    return got > 0;
  } catch (...) {
    errors.thrown = std::current_exception();
    return false;
  }
}

boolean JpegSource::fillInputBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  JpegErrors& errors = *reinterpret_cast<JpegErrors*>(info->err);
  // JpegOpening::fail() looks at errors.thrown first, so this reason shows only when nothing was
  // caught.
  if (!source->readNext(errors))
    failJpegCall(reinterpret_cast<j_common_ptr>(info), "the file ends early");
  return TRUE;
}

void JpegSource::skipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  const auto skip = static_cast<std::size_t>(count);
  // With 300 bytes buffered, skipping 200 only moves the pointer; skipping 1000 moves offset_ on
  // by 700 and empties the buffer.
  if (skip <= source->manager_.bytes_in_buffer) {
    source->manager_.next_input_byte += skip;
    source->manager_.bytes_in_buffer -= skip;
    return;
  }
  // Past the buffer: the next fill starts there (and finds the end if the file has none).
  source->offset_ += skip - source->manager_.bytes_in_buffer;
  source->manager_.bytes_in_buffer = 0;
}

}  // namespace vorrelind::jpeg_detail
