/*
 * Weighs the bytes each scanline chunk stores against the bytes its rows take. The constructor
 * opens the file through its own stream and records the data window, the rows per chunk and a
 * buffer size. checkRows then maps the requested rows to chunks, reads each one raw and compares
 * its size with the sum of rowBytes. For a tiled file exr_ stays empty, which makes checkRows
 * return at once.
 */
#include "imaging/exr/exr_chunk_check.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfHeader.h>

#include <algorithm>
#include <string>

#include "imaging/errors.h"
#include "imaging/exr/exr_errors.h"
#include "imaging/exr/exr_header_check.h"
#include "imaging/files/input_file.h"

namespace vorrelind {
namespace {

// a / b rounded down, for any sign of a (b > 0).
long long floorDivide(long long a, long long b) noexcept {
  // Plain division rounds toward zero, which would miscount samples at negative coordinates: -5 /
  // 2 gives -2, while this gives -((5 + 1) / 2) = -3.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

ExrChunkCheck::ExrChunkCheck(const InputFile& file) : file_(file), stream_(file) {
  auto exr = readingExr(file.name(), [&] { return std::make_unique<Imf::InputFile>(stream_, 0); });
  const Imf::Header& header = exr->header();
  if (header.hasTileDescription()) return;
  const Imath::Box2i window = header.dataWindow();
  top_ = window.min.y;
  bottom_ = window.max.y;
  left_ = window.min.x;
  right_ = window.max.x;
  linesPerChunk_ = exrLinesPerChunk(header.compression());
  compressed_ = header.compression() != Imf::NO_COMPRESSION;
  // The library refuses a chunk storing more than its rows' largest size; this is at least
  // that, counting a sample more of every channel in every row.
  unsigned long long rowBound = 0;
  const Imf::ChannelList& channels = header.channels();
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    const long long xSampling = std::max(it.channel().xSampling, 1);
    const auto samples = static_cast<unsigned long long>(
        (static_cast<long long>(right_) - left_ + 1) / xSampling + 1);
    rowBound += samples * 4;
  }
  bufferBytes_ = rowBound * static_cast<unsigned long long>(linesPerChunk_);
  const long long rows = static_cast<long long>(bottom_) - top_ + 1;
  checked_.assign(static_cast<std::size_t>((rows + linesPerChunk_ - 1) / linesPerChunk_), false);
  exr_ = std::move(exr);
}

ExrChunkCheck::~ExrChunkCheck() = default;

unsigned long long ExrChunkCheck::rowBytes(int y) const {
  unsigned long long bytes = 0;
  const Imf::ChannelList& channels = exr_->header().channels();
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    const Imf::Channel& channel = it.channel();
    if (channel.xSampling < 1 || channel.ySampling < 1) continue;  // the library refused it
    if (floorDivide(y, channel.ySampling) * channel.ySampling != y) continue;
    // Counts the multiples of xSampling within the window: columns -3 to 4 at sampling 2 give 2 -
    // (-2) = 4 samples, at -2, 0, 2 and 4.
    const long long samples = floorDivide(right_, channel.xSampling) -
                              floorDivide(static_cast<long long>(left_) - 1, channel.xSampling);
    bytes += static_cast<unsigned long long>(samples) * (channel.type == Imf::HALF ? 2u : 4u);
  }
  return bytes;
}

void ExrChunkCheck::checkRows(int first, int last) {
  if (!exr_) return;
  first = std::max(first, top_);
  last = std::min(last, bottom_);
  // Chunks are counted from top_, not from row 0: with top_ 10 and 16 rows a chunk, rows 20 to 30
  // touch chunks 0 (rows 10 to 25) and 1.
  for (long long chunk = (static_cast<long long>(first) - top_) / linesPerChunk_;
       chunk <= (static_cast<long long>(last) - top_) / linesPerChunk_; ++chunk) {
    if (checked_[static_cast<std::size_t>(chunk)]) continue;
    const long long chunkTop = top_ + chunk * linesPerChunk_;
    const long long chunkBottom = std::min<long long>(chunkTop + linesPerChunk_ - 1, bottom_);
    unsigned long long needed = 0;
    for (long long y = chunkTop; y <= chunkBottom; ++y) needed += rowBytes(static_cast<int>(y));
    // The raw read below is not told the buffer's size, so the buffer must already have room for
    // the largest chunk; it is allocated once and reused.
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(bufferBytes_));
    int stored = 0;
    readingExr(file_.name(), [&] {
      exr_->rawPixelDataToBuffer(static_cast<int>(chunkTop), buffer_.data(), stored);
    });
    const auto storedBytes = static_cast<unsigned long long>(stored);
    // Compressed data may rightly be shorter than its rows, so there only an empty chunk is
    // refused. Where no channel has samples in these rows, needed is 0 and an empty chunk passes.
    if (storedBytes < needed && (storedBytes == 0 || !compressed_)) {
      failInvalidImage(file_.name(), "OpenEXR file",
                       "its chunk of rows " + std::to_string(chunkTop) + " to " +
                           std::to_string(chunkBottom) + " holds " + std::to_string(stored) +
                           " bytes of pixels, too few for its " + std::to_string(needed));
    }
    // Set only after the chunk has passed, so asking again for a refused one throws again.
    checked_[static_cast<std::size_t>(chunk)] = true;
  }
}

}  // namespace vorrelind
