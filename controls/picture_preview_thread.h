#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vorrelind {

// The preview's reading thread: runs the job given last, one at a time. A job given while
// another runs abandons that one: its `current` answers false from then on, and the job is to
// stop at its next look. Jobs must not touch widgets; they hand their results to the UI thread.
class PicturePreviewThread {
 public:
  using Current = std::function<bool()>;
  using Job = std::function<void(const Current& current)>;

  PicturePreviewThread() = default;
  // Abandons the job under way and waits until it has stopped.
  ~PicturePreviewThread();
  PicturePreviewThread(const PicturePreviewThread&) = delete;
  PicturePreviewThread& operator=(const PicturePreviewThread&) = delete;

  // Runs the job after the one under way (abandoned) and instead of any job still waiting.
  void run(Job job);
  // Abandons the job under way and drops any waiting one.
  void abandon();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  bool stopping_ = false;
  // Raised by every run and abandon: a job is current while it is the one it started under.
  std::atomic<std::uint64_t> generation_ = 0;
  std::thread thread_;  // started with the first job
};

}  // namespace vorrelind
