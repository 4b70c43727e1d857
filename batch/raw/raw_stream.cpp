#include "batch/raw/raw_stream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "batch/raw/raw_reader.h"
#include "batch/raw/raw_writer.h"
#include "batch/raw/stream_ring.h"
#include "projection/row_team.h"

namespace vorrelind::batch {
namespace {

std::string inputName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

// The frames in flight each way, kRingSlots of them.
struct Slots {
  std::vector<RawFrame> inputs;
  std::vector<RawFrame> outputs;

  Slots(const RawVideo& video, const RawVideo& out) {
    for (int i = 0; i < kRingSlots; ++i) {
      inputs.push_back(makeRawFrame(video));
      outputs.push_back(makeRawFrame(out));
    }
  }
  static std::size_t of(std::int64_t frame) noexcept {
    return static_cast<std::size_t>(frame % kRingSlots);
  }
};

// Reads frame after frame into free input slots until the stream ends, fails or the ring
// stops; a stream that ends inside a frame is an error reported after the whole frames.
void readFrames(int fd, const std::string& input, const RawVideo& video, Slots& slots,
                StreamRing& ring) {
  const std::size_t frameBytes = video.frameBytes();
  for (std::int64_t i = 0;; ++i) {
    {
      std::unique_lock lock(ring.mutex);
      ring.waitUntil(lock, [&] { return i < ring.projected + kRingSlots; });
      if (ring.stop) return;
    }
    std::size_t got = 0;
    std::string error;
    try {
      got = readRawFrame(fd, video, slots.inputs[Slots::of(i)], ring);
    } catch (const std::system_error& failure) {
      error = inputName(input) + ": " + failure.code().message();
    }
    if (got == frameBytes && error.empty()) {
      ring.update([&] { ring.read = i + 1; });
      continue;
    }
    if (error.empty() && got > 0)
      error = inputName(input) + ": the stream ended inside frame " + std::to_string(i + 1) + " (" +
              std::to_string(got) + " of its " + std::to_string(frameBytes) + " bytes)";
    ring.update([&] {
      ring.inputEnded = true;
      if (!ring.stop) ring.inputError = error;
    });
    return;
  }
}

// Writes each projected frame to standard output; a failed write stops the ring.
void writeFrames(const RawVideo& out, Slots& slots, StreamRing& ring) {
  for (std::int64_t i = 0;; ++i) {
    {
      std::unique_lock lock(ring.mutex);
      ring.waitUntil(lock, [&] { return i < ring.projected || ring.projectionEnded; });
      if (ring.stop || i >= ring.projected) return;
    }
    if (!writeRawFrame(STDOUT_FILENO, out, slots.outputs[Slots::of(i)])) {
      const std::string error =
          errno == EPIPE ? "standard output was closed after " + std::to_string(i) +
                               (i == 1 ? " frame" : " frames")
                         : "cannot write to standard output: " + std::string(std::strerror(errno));
      ring.update([&] {
        ring.outputError = error;
        ring.stop = true;
      });
      return;
    }
    ring.update([&] { ring.written = i + 1; });
  }
}

// Projects each frame read into a free output slot, until the input ends or the ring stops.
// Returns what the projection threw (memory for a frame's filter), or nothing.
std::string projectFrames(const FrameProjector& projector, Slots& slots, StreamRing& ring) {
  try {
    RowTeam team(RowTeam::machineThreads());
    for (std::int64_t i = 0;; ++i) {
      {
        std::unique_lock lock(ring.mutex);
        ring.waitUntil(lock, [&] {
          return (i < ring.read || ring.inputEnded) && i < ring.written + kRingSlots;
        });
        if (ring.stop || i >= ring.read) return {};
      }
      projector.project(slots.inputs[Slots::of(i)], slots.outputs[Slots::of(i)], team);
      ring.update([&] { ring.projected = i + 1; });
    }
  } catch (const std::bad_alloc&) {
    return "not enough memory to project a frame";
  } catch (const std::exception& error) {
    return error.what();
  }
}

// The first of the stages' errors, reported; the exit status.
int report(const std::string& projectionError, const StreamRing& ring) {
  for (const std::string* error : {&projectionError, &ring.outputError, &ring.inputError}) {
    if (error->empty()) continue;
    std::cerr << "vorrelind-batch: " << *error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int projectRawStream(const RawVideo& video, std::int32_t N, const Sampling& sampling,
                     const YCbCrCoding& coding, const SkyOptions& sky, const std::string& input) {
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
  const RawVideo out = video.resized(N, viewRows(sky, N));
  const FrameProjector projector(video, N, sampling, coding, sky);
  Slots slots(video, out);

  StreamRing ring;
  std::thread reader([&] { readFrames(fd, input, video, slots, ring); });
  std::thread writer([&] { writeFrames(out, slots, ring); });
  // What the projection throws stops every stage; the threads are joined before it is reported.
  const std::string projectionError = projectFrames(projector, slots, ring);
  if (!projectionError.empty()) ring.update([&] { ring.stop = true; });
  ring.update([&] { ring.projectionEnded = true; });
  writer.join();
  ring.update([&] { ring.stop = true; });  // the reader stops at its next frame or poll
  reader.join();
  if (fd != STDIN_FILENO) close(fd);
  return report(projectionError, ring);
}

}  // namespace vorrelind::batch
