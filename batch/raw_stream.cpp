#include "batch/raw_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <csignal>

#include "batch/plane_projector.h"
#include "batch/table_cache.h"
#include "imaging/pixels/bitmap.h"
#include "projection/row_team.h"

namespace vorrelind::batch {
namespace {

// rgb48le's samples are read into and written from 16-bit samples in the machine's order.
static_assert(std::endian::native == std::endian::little, "raw 16-bit samples are little-endian");

constexpr int kSlots = 2;               // frames in each direction: one in hand, one on its way
constexpr int kPollMilliseconds = 100;  // how soon a blocked read notices the others stopped

using Frame = std::vector<std::unique_ptr<TBitmap>>;  // one bitmap per plane

Frame makeFrame(const RawVideo& video) {
  Frame frame;
  for (int p = 0; p < video.format->planes; ++p)
    frame.push_back(std::make_unique<TBitmap>(video.planeWidth(p), video.planeHeight(p),
                                              video.format->samples));
  return frame;
}

// The counts of frames through each stage, and what ended the stream; under one lock.
struct Ring {
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t read = 0;       // frames read whole
  std::int64_t projected = 0;  // frames projected (their input slot is free again)
  std::int64_t written = 0;    // frames written (their output slot is free again)
  bool inputEnded = false;     // no frame will be read past `read`
  bool projectionEnded = false;
  bool stop = false;       // a failure: every stage stops
  std::string inputError;  // reported once every whole frame is written
  std::string outputError;

  template <class Ready>
  void waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    changed.wait(lock, [&] { return stop || ready(); });
  }
  void update(const auto& change) {
    {
      const std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
};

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

// Reads one frame into its planes; the bytes read (the frame's size unless the stream ended).
std::size_t readFrame(int fd, const RawVideo& video, Frame& frame, Ring& ring) {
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
  }
  return total;
}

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

bool writeFrame(int fd, const RawVideo& video, Frame& frame) {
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

// Each plane's projector: the chroma planes of a halved format at their own size, with the
// mapping of a texture of their own width; outside the disc each plane's black, or the outside
// colour in the plane's terms. Planes alike share one projector and its tables.
std::vector<std::shared_ptr<const PlaneProjector>> planeProjectors(const RawVideo& video,
                                                                   const RawVideo& out,
                                                                   const Sampling& sampling) {
  const RawFormat& format = *video.format;
  const std::array<std::uint8_t, 3> colour =
      format.yuv ? limitedYCbCr(sampling.outside.colour) : std::array<std::uint8_t, 3>{};
  std::vector<std::shared_ptr<const PlaneProjector>> projectors;
  std::uint64_t tableRoom = tableBudget();
  Sampling previous;
  std::uint8_t previousBlack = 0;
  for (int p = 0; p < format.planes; ++p) {
    Sampling plane = sampling;
    std::uint8_t black = 0;
    if (format.yuv) {
      black = p == 0 ? 16 : 128;
      const std::uint8_t v = colour[static_cast<std::size_t>(p)];
      plane.outside.colour = rgbColor(v, v, v);
      // The defaults: the exact path, which writes the plane's black itself.
      if (sampling == Sampling{}) plane = Sampling{};
    } else if (format.samples == kRgb8 && !format.redLast) {
      // rgb24 is held in bitmaps of blue, green, red: the outside colour is held the same way.
      const TColor c = sampling.outside.colour;
      plane.outside.colour = rgbColor(blueOf(c), greenOf(c), redOf(c));
    }
    if (p > 0 && video.planeWidth(p) == video.planeWidth(p - 1) &&
        out.planeWidth(p) == out.planeWidth(p - 1) && plane == previous && black == previousBlack) {
      projectors.push_back(projectors.back());
      continue;
    }
    projectors.push_back(std::make_shared<const PlaneProjector>(
        out.planeWidth(p), video.planeWidth(p), video.planeHeight(p), format.samples, plane, black,
        tableRoom));
    previous = plane;
    previousBlack = black;
  }
  return projectors;
}

std::string inputName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

}  // namespace

int projectRawStream(const RawVideo& video, std::int32_t N, const Sampling& sampling,
                     const std::string& input) {
  // A downstream that closes the pipe is an error the writes report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (isatty(STDOUT_FILENO)) {
    std::cerr << "vorrelind-batch: standard output is a terminal; send the raw frames to a pipe "
                 "or a file\n";
    return 1;
  }
  int fd = STDIN_FILENO;
  if (input != "-") {
    fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::cerr << "vorrelind-batch: " << input << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  const RawVideo out = video.resized(N, N);
  const std::vector<std::shared_ptr<const PlaneProjector>> projectors =
      planeProjectors(video, out, sampling);
  std::vector<Frame> inputs;
  std::vector<Frame> outputs;
  for (int i = 0; i < kSlots; ++i) {
    inputs.push_back(makeFrame(video));
    outputs.push_back(makeFrame(out));
  }

  Ring ring;
  std::thread reader([&] {
    const std::size_t frameBytes = video.frameBytes();
    for (std::int64_t i = 0;; ++i) {
      {
        std::unique_lock lock(ring.mutex);
        ring.waitUntil(lock, [&] { return i < ring.projected + kSlots; });
        if (ring.stop) break;
      }
      std::size_t got = 0;
      std::string error;
      try {
        got = readFrame(fd, video, inputs[static_cast<std::size_t>(i % kSlots)], ring);
      } catch (const std::system_error& failure) {
        error = inputName(input) + ": " + failure.code().message();
      }
      if (got == frameBytes && error.empty()) {
        ring.update([&] { ring.read = i + 1; });
        continue;
      }
      if (error.empty() && got > 0)
        error = inputName(input) + ": the stream ended inside frame " + std::to_string(i + 1) +
                " (" + std::to_string(got) + " of its " + std::to_string(frameBytes) + " bytes)";
      ring.update([&] {
        ring.inputEnded = true;
        if (!ring.stop) ring.inputError = error;
      });
      break;
    }
  });
  std::thread writer([&] {
    for (std::int64_t i = 0;; ++i) {
      {
        std::unique_lock lock(ring.mutex);
        ring.waitUntil(lock, [&] { return i < ring.projected || ring.projectionEnded; });
        if (ring.stop || i >= ring.projected) break;
      }
      if (!writeFrame(STDOUT_FILENO, out, outputs[static_cast<std::size_t>(i % kSlots)])) {
        const std::string error =
            errno == EPIPE
                ? "standard output was closed after " + std::to_string(i) +
                      (i == 1 ? " frame" : " frames")
                : "cannot write to standard output: " + std::string(std::strerror(errno));
        ring.update([&] {
          ring.outputError = error;
          ring.stop = true;
        });
        break;
      }
      ring.update([&] { ring.written = i + 1; });
    }
  });

  // What the projection throws (memory for a frame's filter) stops every stage; the threads are
  // joined before it is reported.
  std::string projectionError;
  try {
    RowTeam team(RowTeam::machineThreads());
    for (std::int64_t i = 0;; ++i) {
      {
        std::unique_lock lock(ring.mutex);
        ring.waitUntil(
            lock, [&] { return (i < ring.read || ring.inputEnded) && i < ring.written + kSlots; });
        if (ring.stop || i >= ring.read) break;
      }
      Frame& in = inputs[static_cast<std::size_t>(i % kSlots)];
      Frame& result = outputs[static_cast<std::size_t>(i % kSlots)];
      for (std::size_t p = 0; p < projectors.size(); ++p)
        projectors[p]->project(*in[p], *result[p], team);
      ring.update([&] { ring.projected = i + 1; });
    }
  } catch (const std::bad_alloc&) {
    projectionError = "not enough memory to project a frame";
  } catch (const std::exception& error) {
    projectionError = error.what();
  }
  if (!projectionError.empty()) ring.update([&] { ring.stop = true; });
  ring.update([&] { ring.projectionEnded = true; });
  writer.join();
  ring.update([&] { ring.stop = true; });  // the reader stops at its next frame or poll
  reader.join();
  if (fd != STDIN_FILENO) close(fd);

  if (!projectionError.empty()) {
    std::cerr << "vorrelind-batch: " << projectionError << '\n';
    return 1;
  }
  if (!ring.outputError.empty()) {
    std::cerr << "vorrelind-batch: " << ring.outputError << '\n';
    return 1;
  }
  if (!ring.inputError.empty()) {
    std::cerr << "vorrelind-batch: " << ring.inputError << '\n';
    return 1;
  }
  return 0;
}

}  // namespace vorrelind::batch
