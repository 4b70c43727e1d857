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

}  // namespace vorrelind
