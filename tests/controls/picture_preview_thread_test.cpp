/*
 * Checks that a running preview job learns it is no longer wanted, whether through a later job,
 * abandon() or destruction of the thread object. Blocking supplies a job that spins until
 * current() turns false. Each test waits on started first, so the abandonment meets a job already
 * under way. The promises can be set only once, so a Blocking serves a single run.
 */
#include "controls/picture_preview_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace vorrelind {
namespace {

using namespace std::chrono_literals;

// A job that runs until it is abandoned, telling when it started and ended and whether it saw
// that.
struct Blocking {
  std::promise<void> started;
  std::promise<void> ended;
  std::atomic<bool> sawAbandoned = false;

  PicturePreviewThread::Job job() {
    return [this](const PicturePreviewThread::Current& current) {
      started.set_value();
      // Bounds the spin, so a job that is never abandoned ends by itself and the test fails
      // instead of hanging.
      const auto giveUp = std::chrono::steady_clock::now() + 30s;
      while (current() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      sawAbandoned = !current();
      ended.set_value();
    };
  }
};

TEST(PicturePreviewThread, AJobGivenLaterAbandonsTheOneUnderWay) {
  PicturePreviewThread thread;
  Blocking first;
  thread.run(first.job());
  ASSERT_EQ(first.started.get_future().wait_for(30s), std::future_status::ready);
  std::promise<bool> second;
  thread.run([&](const PicturePreviewThread::Current& current) { second.set_value(current()); });
  std::future<bool> ran = second.get_future();
  ASSERT_EQ(ran.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(ran.get()) << "the later job is current";
  // Read without waiting on ended, so this holds only if the first job finishes before the later
  // one runs.
  EXPECT_TRUE(first.sawAbandoned);
}

TEST(PicturePreviewThread, AbandonStopsTheJobUnderWay) {
  PicturePreviewThread thread;
  Blocking job;
  thread.run(job.job());
  ASSERT_EQ(job.started.get_future().wait_for(30s), std::future_status::ready);
  thread.abandon();
  ASSERT_EQ(job.ended.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(job.sawAbandoned);
}

TEST(PicturePreviewThread, ClosingWaitsForTheAbandonedJob) {
  // Declared outside the block because the job points to it and may run until the thread object is
  // destroyed.
  Blocking job;
  {
    PicturePreviewThread thread;
    thread.run(job.job());
    ASSERT_EQ(job.started.get_future().wait_for(30s), std::future_status::ready);
  }
  EXPECT_TRUE(job.sawAbandoned) << "the job ended before the thread's owner went";
}

}  // namespace
}  // namespace vorrelind
