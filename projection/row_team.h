#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace vorrelind {

// The calling thread plus helper threads, sharing out the rows of one job at a time. Rows are
// handed out in blocks through an atomic counter: no locks, and every row goes to one thread, so
// jobs that write only their own rows never share a write.
class RowTeam {
 public:
  // job(worker, rowBegin, rowEnd); worker is 0 for the calling thread, 1 ... size()-1 for the
  // helpers. A job must not throw.
  using Job = std::function<void(int, int, int)>;

  // Starts threads - 1 helpers (none when threads <= 1).
  explicit RowTeam(int threads);
  ~RowTeam();
  RowTeam(const RowTeam&) = delete;
  RowTeam& operator=(const RowTeam&) = delete;

  int size() const noexcept { return static_cast<int>(helpers_.size()) + 1; }

  // Runs job over rows [0, rows) in blocks of blockRows and returns when all are done.
  void run(int rows, int blockRows, const Job& job);

  // The threads worth using on this machine: one a core this process may run on and its CPU
  // quota allows.
  static int machineThreads() noexcept;

 private:
  void work(int worker) noexcept;
  void helperLoop(int worker) noexcept;

  std::vector<std::thread> helpers_;
  std::atomic<unsigned> round_{0};
  std::atomic<int> busy_{0};
  std::atomic<int> nextBlock_{0};
  std::atomic<bool> stop_{false};
  const Job* job_ = nullptr;
  int rows_ = 0;
  int blockRows_ = 1;
};

}  // namespace vorrelind
