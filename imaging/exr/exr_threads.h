#pragma once

#include <algorithm>
#include <thread>

namespace vorrelind {

// The threads OpenEXR is given for each file it reads or writes: it keeps that many chunks in
// flight. The chunks are (de)compressed by OpenEXR's global thread pool, which we leave at its
// default of no threads (the work is then done in turn on the caller's thread), so as not to
// set process-wide state from a file reader.
inline int exrThreadsPerFile() noexcept {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The same for a file read whose decompressed chunks take chunkBytes each: OpenEXR allocates two
// chunk buffers (and as much again for its decompressor) for each thread, at least one, before
// it reads a pixel, so large chunks get fewer threads, down to none (one buffer). As the work
// is done in turn anyway, only the memory set aside changes.
inline int exrReadThreads(unsigned long long chunkBytes) noexcept {
  constexpr unsigned long long kBufferBytes = 1ULL << 26;
  const unsigned long long fitting = kBufferBytes / std::max(2 * chunkBytes, 1ULL);
  return static_cast<int>(
      std::min<unsigned long long>(static_cast<unsigned long long>(exrThreadsPerFile()), fitting));
}

}  // namespace vorrelind
