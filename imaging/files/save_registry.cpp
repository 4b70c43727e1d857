#include "imaging/files/save_registry.h"

#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vorrelind {
namespace {

enum SlotState : int {
  kFree,
  kChanging,  // claimed; its file and name may be changing: a handler waits
  kShown,     // its file exists under its name: a handler may remove it
  kRemoving,  // taken by a handler, which removes its file
  kRemoved,   // its file removed by a handler
};

// More than the batch tool's jobs at once, with room for the window's saves.
constexpr int kSlots = 128;

static_assert(std::atomic<int>::is_always_lock_free, "a handler cannot wait for a lock");

// The states apart from the names, so that a handler that looks at every state touches one page.
constinit std::atomic<int> states[kSlots] = {};
constinit char names[kSlots][PATH_MAX] = {};
// Set by a handler before it looks at the slots: a save that claims a slot after the handler has
// passed it must not make a file the handler will never see.
constinit std::atomic<bool> ending{false};

[[noreturn]] void waitForTheEnd() noexcept {
  for (;;) {
    const timespec pause{1, 0};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
  }
}

}  // namespace

InterruptsHeld::InterruptsHeld() noexcept {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int interrupt : kInterruptSignals) sigaddset(&interrupts, interrupt);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TemporaryEntry::TemporaryEntry(const InterruptsHeld&) noexcept : slot_(-1) {
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    // Sequentially consistent, as is the handler's side: either it sees this claim, or this
    // thread sees that the process is ending.
    if (states[i].compare_exchange_strong(free, kChanging)) {
      if (ending.load()) {
        states[i].store(kRemoved);
        waitForTheEnd();  // the handler ends the process; no temporary is started meanwhile
      }
      slot_ = i;
      names[i][0] = '\0';
      return;
    }
  }
}

TemporaryEntry::~TemporaryEntry() {
  if (slot_ < 0) return;
  int state = states[slot_].load(std::memory_order_relaxed);
  // A slot a handler has taken stays taken: the process is ending.
  while (state != kRemoving && state != kRemoved &&
         !states[slot_].compare_exchange_weak(state, kFree, std::memory_order_release)) {
  }
}

void TemporaryEntry::name(const std::string& path, const InterruptsHeld&) noexcept {
  if (slot_ < 0) return;
  if (path.size() >= PATH_MAX) {
    names[slot_][0] = '\0';  // a handler skips a slot without a name
    return;
  }
  std::memcpy(names[slot_], path.c_str(), path.size() + 1);
}

void TemporaryEntry::show(const InterruptsHeld&) noexcept {
  if (slot_ >= 0) states[slot_].store(kShown, std::memory_order_release);
}

bool TemporaryEntry::reclaim(const InterruptsHeld&) noexcept {
  if (slot_ < 0) return true;
  int shown = kShown;
  return states[slot_].compare_exchange_strong(shown, kChanging, std::memory_order_acquire) ||
         shown == kChanging;
}

void removeTemporariesInFlight() noexcept {
  ending.store(true);
  for (int i = 0; i < kSlots; ++i) {
    for (;;) {
      int state = states[i].load();
      if (state == kShown) {
        if (!states[i].compare_exchange_strong(state, kRemoving, std::memory_order_acquire))
          continue;
        if (names[i][0] != '\0') unlink(names[i]);
        states[i].store(kRemoved, std::memory_order_release);
        break;
      }
      if (state != kChanging && state != kRemoving) break;
      // The slot's owner holds the interrupts, or another handler is removing its file: either
      // runs on another thread and finishes soon.
      const timespec pause{0, 100'000};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
  }
}

}  // namespace vorrelind
