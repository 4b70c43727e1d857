#pragma once

#include <algorithm>
#include <thread>

namespace vorrelind {

// The threads OpenEXR is given for each file it reads or writes: it compresses and decompresses
// that many chunks side by side.
inline int exrThreadsPerFile() noexcept {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

}  // namespace vorrelind
