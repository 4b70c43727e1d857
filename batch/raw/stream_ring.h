#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vorrelind::batch {

// Frames in each direction of a raw stream: one in hand, one on its way.
inline constexpr int kRingSlots = 2;

// The counts of frames through each stage of a raw stream (read, projected, written), and what
// ended it; under one lock.
struct StreamRing {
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

}  // namespace vorrelind::batch
