#include "projection/row_team.h"

#include <algorithm>

#include "runtime/machine_share.h"

namespace vorrelind {

RowTeam::RowTeam(int threads) {
  for (int worker = 1; worker < threads; ++worker) {
    helpers_.emplace_back([this, worker] { helperLoop(worker); });
  }
}

RowTeam::~RowTeam() {
  stop_.store(true);
  round_.fetch_add(1);
  round_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

int RowTeam::machineThreads() noexcept {
  return std::clamp(machineCores(), 1, 16);
}

void RowTeam::run(int rows, int blockRows, const Job& job) {
  job_ = &job;
  rows_ = rows;
  blockRows_ = std::max(blockRows, 1);
  nextBlock_.store(0);
  busy_.store(static_cast<int>(helpers_.size()));
  round_.fetch_add(1);
  round_.notify_all();
  work(0);
  for (int busy = busy_.load(); busy != 0; busy = busy_.load()) busy_.wait(busy);
  job_ = nullptr;
}

void RowTeam::work(int worker) noexcept {
  for (;;) {
    const int block = nextBlock_.fetch_add(1);
    const long long begin = static_cast<long long>(block) * blockRows_;
    if (begin >= rows_) return;
    const int end = static_cast<int>(std::min<long long>(rows_, begin + blockRows_));
    (*job_)(worker, static_cast<int>(begin), end);
  }
}

void RowTeam::helperLoop(int worker) noexcept {
  unsigned seen = 0;
  for (;;) {
    round_.wait(seen);
    seen = round_.load();
    if (stop_.load()) return;
    work(worker);
    if (busy_.fetch_sub(1) == 1) busy_.notify_one();
  }
}

}  // namespace vorrelind
