#pragma once

// Pieces of a file's data worked on by a few threads and handed back in the order they were
// given: what the PNG and TIFF writers use to deflate their rows on every core while the file is
// written from the first piece on.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorrelind {

// Item: what one piece holds (its input and its result). State: what each worker keeps from one
// piece to the next (a compressor, scratch buffers), made by its default constructor on the
// worker's thread.
template <class Item, class State>
class OrderedWorkers {
 public:
  // Runs on a worker; what it throws is rethrown by takeOldest() for that item.
  using Work = std::function<void(Item&, State&)>;

  static constexpr int kMaxWorkers = 8;

  // workers 0 means the machine's cores (at most kMaxWorkers).
  OrderedWorkers(int workers, Work work) : work_(std::move(work)) {
    if (workers <= 0) workers = static_cast<int>(std::thread::hardware_concurrency());
    workers = std::clamp(workers, 1, kMaxWorkers);
    threads_.reserve(static_cast<std::size_t>(workers));
    try {
      for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  // Stops the workers; items not started are dropped.
  ~OrderedWorkers() { stop(); }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  std::size_t workers() const noexcept { return threads_.size(); }
  // Items given and not taken back yet.
  std::size_t inFlight() const noexcept { return inFlight_.size(); }

  void submit(std::unique_ptr<Item> item) {
    auto slot = std::make_unique<Slot>();
    slot->item = std::move(item);
    Slot* queued = slot.get();
    inFlight_.push_back(std::move(slot));
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(queued);
    }
    workReady_.notify_one();
  }

  // Whether the oldest item in flight is done. REQUIRES: inFlight() > 0.
  bool oldestDone() const {
    const std::lock_guard lock(mutex_);
    return inFlight_.front()->done;
  }

  // The oldest item, once done; rethrows what its work threw. REQUIRES: inFlight() > 0.
  std::unique_ptr<Item> takeOldest() {
    std::unique_ptr<Slot> slot = std::move(inFlight_.front());
    inFlight_.pop_front();
    {
      std::unique_lock lock(mutex_);
      itemDone_.wait(lock, [&] { return slot->done; });
    }
    if (slot->failure) std::rethrow_exception(slot->failure);
    return std::move(slot->item);
  }

 private:
  struct Slot {
    std::unique_ptr<Item> item;
    bool done = false;
    std::exception_ptr failure;
  };

  void run() noexcept {
    State state;
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      try {
        work_(*slot->item, state);
      } catch (...) {
        slot->failure = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex_);
        slot->done = true;
      }
      itemDone_.notify_all();
    }
  }

  void stop() noexcept {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

  Work work_;
  std::deque<std::unique_ptr<Slot>> inFlight_;  // the caller's: given, not yet taken back
  mutable std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable itemDone_;
  std::deque<Slot*> queue_;  // not started yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vorrelind
