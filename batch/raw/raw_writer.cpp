#include "batch/raw/raw_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace vorrelind::batch {
namespace {

// Writes every byte; false with errno set when the descriptor fails.
bool writeFully(int fd, iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t n = writev(fd, pieces, std::min(count, IOV_MAX));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

bool writeRawFrame(int fd, const RawVideo& video, RawFrame& frame) {
  std::vector<iovec> pieces;
  for (int p = 0; p < video.format->planes; ++p) {
    TBitmap& plane = *frame[static_cast<std::size_t>(p)];
    const std::size_t rowBytes = video.rowBytes(p);
    if (plane.stride() == rowBytes) {
      pieces.push_back({plane.scanLine(0), video.planeBytes(p)});
      continue;
    }
    for (int y = 0; y < video.planeHeight(p); ++y) pieces.push_back({plane.scanLine(y), rowBytes});
  }
  return writeFully(fd, pieces.data(), static_cast<int>(pieces.size()));
}

}  // namespace vorrelind::batch
