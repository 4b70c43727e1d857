/*
 * Adapts the program's own files and sinks to the stream interfaces OpenEXR does its input and
 * output through. Input keeps a position and one buffered stretch of the file, so a seek only sets
 * a number and the next read finds out whether the buffer still serves. Output passes each call on
 * to the sink, which keeps the position. Both streams hold references, so the file or sink must
 * outlive them.
 */
#include "imaging/exr/exr_streams.h"

#include <OpenEXR/Iex.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "imaging/files/byte_sink.h"
#include "imaging/files/input_file.h"

namespace vorrelind {
namespace {

// Reads at least this long fill the buffer; longer ones (chunks of pixels) go straight to the
// caller's memory.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

ExrInputStream::ExrInputStream(const InputFile& file)
    : Imf::IStream(file.name().c_str()), file_(file) {}

bool ExrInputStream::read(char c[], int n) {
  if (n < 0) throw Iex::InputExc("a negative read was asked for");
  auto* out = reinterpret_cast<std::uint8_t*>(c);
  std::size_t wanted = static_cast<std::size_t>(n);
  while (wanted > 0) {
    // A read may take the end of the buffer and go round again for the rest: with 65536 bytes
    // buffered from offset 0, a read of 100 at 65500 copies 36, then refills at 65536 for the
    // other 64.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + buffer_.size()) {
      const std::size_t from = static_cast<std::size_t>(position_ - bufferStart_);
      const std::size_t count = std::min(wanted, buffer_.size() - from);
      std::memcpy(out, buffer_.data() + from, count);
      out += count;
      wanted -= count;
      position_ += count;
    } else if (position_ >= file_.size()) {
      // A chunk offset past the end: not a read for the file system to refuse.
      throw Iex::InputExc("The file ends early.");
    } else if (wanted >= kBufferBytes) {
      const std::size_t got = file_.readAt(position_, std::span(out, wanted));
      if (got < wanted) throw Iex::InputExc("The file ends early.");
      position_ += got;
      wanted = 0;
    } else {
      buffer_.resize(kBufferBytes);
      bufferStart_ = position_;
      // Near the end of the file fewer bytes arrive, and the outer resize cuts the buffer to them,
      // so the padding is never handed out as file data.
      buffer_.resize(file_.readAt(position_, buffer_));
      if (buffer_.empty()) throw Iex::InputExc("The file ends early.");
    }
  }
  // False means that this read succeeded and took the last byte; a short read throws instead.
  return position_ < file_.size();
}

ExrOutputStream::ExrOutputStream(SeekableSink& sink, const std::string& fileName)
    : Imf::OStream(fileName.c_str()), sink_(sink) {}

void ExrOutputStream::write(const char c[], int n) {
  sink_.write(std::span(reinterpret_cast<const std::uint8_t*>(c), static_cast<std::size_t>(n)));
}

std::uint64_t ExrOutputStream::tellp() {
  return sink_.position();
}

void ExrOutputStream::seekp(std::uint64_t position) {
  sink_.seek(position);
}

}  // namespace vorrelind
