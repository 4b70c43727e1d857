#include "imaging/files/save_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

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

namespace {

// A write lock, so that of two processes that find the same dead temporary only one removes it.
flock wholeFileWriteLock() {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // from 0 to the end, however far the file grows
  return lock;
}

bool heldByAnother(int error) {
  return error == EAGAIN || error == EACCES;
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
  constexpr std::size_t kDrawn = 6;
  if (name.size() != prefix.size() + kDrawn || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// What a save's temporary is: its own regular file, which nothing else links to.
bool looksLikeATemporary(const struct stat& info, uid_t user) {
  return S_ISREG(info.st_mode) && info.st_uid == user && info.st_nlink == 1;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Sweep { Go, Stop };

// Removes name, open on fd and seen as named, when no one holds its lock. Stops the sweep when the
// file system cannot tell: a lock that is not shared is no proof that the writer has died.
Sweep removeIfDead(int dir, const char* name, int fd, const struct stat& named, uid_t user) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !sameFile(opened, named) || !looksLikeATemporary(opened, user))
    return Sweep::Go;
  // Only a lock of the open file description: a process's own lock would not conflict with that
  // of another save in this process, and closing fd would drop that save's.
  flock lock = wholeFileWriteLock();
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return heldByAnother(errno) ? Sweep::Go : Sweep::Stop;
  // The lock is this process's now, so the name cannot change hands until it is removed; but a
  // process that held the lock before may have removed it, and another save taken it since.
  struct stat now {};
  if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, opened))
    unlinkat(dir, name, 0);
  return Sweep::Go;
}

}  // namespace

LiveMark markLive(int fd) noexcept {
  flock lock = wholeFileWriteLock();
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LiveMark::Held;
  if (errno == EINVAL) {
    // A kernel without open file description locks (before Linux 3.15): the process's own lock
    // still shows other processes that the file is live.
    lock = wholeFileWriteLock();
    if (fcntl(fd, F_SETLK, &lock) == 0) return LiveMark::Held;
  }
  return heldByAnother(errno) ? LiveMark::Taken : LiveMark::Unsupported;
}

void removeDeadTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  const int dir = dirfd(listing);
  const uid_t user = geteuid();
  Sweep sweep = Sweep::Go;
  while (sweep == Sweep::Go) {
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    if (!isTemporaryName(entry->d_name, prefix)) continue;
    // Looked at before it is opened, as opening a device may act on it.
    struct stat named {};
    if (fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !looksLikeATemporary(named, user))
      continue;
    // For writing, as a write lock needs; a temporary given a read-only mode just before its
    // rename cannot be opened so by its owner, and stays.
    const int fd =
        openat(dir, entry->d_name, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    sweep = removeIfDead(dir, entry->d_name, fd, named, user);
    close(fd);
  }
  closedir(listing);
}

}  // namespace vorrelind
