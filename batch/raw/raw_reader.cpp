#include "batch/raw/raw_reader.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <unistd.h>

#include "batch/raw/sample_depth.h"

namespace vorrelind::batch {
namespace {

// 16-bit and float samples are read into bitmaps of the machine's order as they come.
static_assert(std::endian::native == std::endian::little, "raw deep samples are little-endian");

constexpr int kPollMilliseconds = 100;  // how soon a blocked read notices the others stopped

// Reads up to `bytes` bytes, fewer only where the stream ends; waits in poll so that a reader
// blocked on a quiet pipe sees `stopped` within a moment. Throws the read's error.
std::size_t readFully(int fd, std::uint8_t* into, std::size_t bytes, const bool& stopped,
                      std::mutex& mutex) {
  std::size_t got = 0;
  while (got < bytes) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, kPollMilliseconds);
    if (polled < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category());
    {
      const std::lock_guard lock(mutex);
      if (stopped) return got;
    }
    if (polled <= 0) continue;
    const ssize_t n = read(fd, into + got, bytes - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

std::size_t readRawFrame(int fd, const RawVideo& video, RawFrame& frame, StreamRing& ring) {
  std::size_t total = 0;
  for (int p = 0; p < video.format->planes; ++p) {
    TBitmap& plane = *frame[static_cast<std::size_t>(p)];
    const std::size_t rowBytes = video.rowBytes(p);
    const int rows = video.planeHeight(p);
    // Rows without padding between them come in one read.
    const bool packed = plane.stride() == rowBytes;
    for (int y = 0; y < rows; y = packed ? rows : y + 1) {
      const std::size_t want = packed ? video.planeBytes(p) : rowBytes;
      const std::size_t got = readFully(fd, plane.scanLine(y), want, ring.stop, ring.mutex);
      total += got;
      if (got < want) return total;
    }
    // A sample past the depth's largest (a stray high bit) reads as the largest, so that every
    // filter sees samples within the depth.
    const SampleFormat samples = video.format->samples;
    if (samples.type == SampleType::U16 && video.format->maxSample() < 65535)
      clampSamples(plane,
                   static_cast<std::size_t>(video.planeWidth(p)) *
                       static_cast<std::size_t>(samples.channels),
                   rows, video.format->maxSample());
  }
  return total;
}

}  // namespace vorrelind::batch
