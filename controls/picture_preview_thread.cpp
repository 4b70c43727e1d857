/*
 * Runs jobs on one thread fed from a single slot. run and abandon raise generation_, which tells a
 * running job that it is out of date; mutex_ guards the slot and the stop flag.
 */
#include "controls/picture_preview_thread.h"

#include <utility>

namespace vorrelind {

PicturePreviewThread::~PicturePreviewThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.reset();
    ++generation_;
  }
  wake_.notify_one();
  // Not joinable when no job was ever run.
  if (thread_.joinable()) thread_.join();
}

void PicturePreviewThread::run(Job job) {
  {
    const std::lock_guard lock(mutex_);
    waiting_ = std::move(job);
    ++generation_;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

void PicturePreviewThread::abandon() {
  const std::lock_guard lock(mutex_);
  waiting_.reset();
  ++generation_;
}

void PicturePreviewThread::loop() {
  for (;;) {
    Job job;
    std::uint64_t started = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
      if (stopping_) return;
      job = std::move(*waiting_);
      waiting_.reset();
      // Read under the lock that took the job, so a later run or abandon makes the two differ.
      started = generation_;
    }
    try {
      job([this, started] { return generation_.load() == started; });
    } catch (...) {
      // A job hands its own failures on; one that escapes has nothing left to show.
    }
  }
}

}  // namespace vorrelind
