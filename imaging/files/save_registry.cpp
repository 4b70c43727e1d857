#include "imaging/files/save_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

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

constexpr std::size_t kDrawn = 6;  // the letters and digits drawn at a temporary name's end

bool endsDrawn(std::string_view name) {
  if (name.size() < kDrawn) return false;
  for (const char c : name.substr(name.size() - kDrawn)) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// Whether name may be some target's temporary, ".<name>.XXXXXX".
bool mayBeATemporary(std::string_view name) {
  return name.size() >= kDrawn + 3 && name.front() == '.' &&
         name[name.size() - kDrawn - 1] == '.' && endsDrawn(name);
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kDrawn && name.starts_with(prefix) && endsDrawn(name);
}

// The names in a folder that may be temporaries, as last listed. A folder is listed at most once
// a minute by a process, rather than at each save: a folder of many results (frames) takes long to
// list (0.3 s for 100000 names on ext4). A run's first save into a folder lists it, and so finds
// whatever the saves of an earlier run left; what a save killed meanwhile in another process
// leaves, a save a minute later finds.
struct Listing {
  dev_t device;
  ino_t inode;
  std::chrono::steady_clock::time_point listed;
  std::vector<std::string> names;
};

constexpr auto kListedFor = std::chrono::minutes(1);
constinit std::mutex listingsLock;

std::vector<Listing>& listings() {
  static std::vector<Listing> all;
  return all;
}

std::vector<std::string> listTemporaries(int dir) {
  std::vector<std::string> found;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
  if (listing == nullptr) {
    if (copy >= 0) close(copy);
    return found;
  }
  while (const dirent* entry = readdir(listing))
    if (mayBeATemporary(entry->d_name)) found.emplace_back(entry->d_name);
  closedir(listing);
  return found;
}

std::vector<std::string> temporariesIn(int dir) {
  struct stat folder {};
  if (fstat(dir, &folder) != 0) return {};
  const auto now = std::chrono::steady_clock::now();
  const auto same = [&](const Listing& listing) {
    return listing.device == folder.st_dev && listing.inode == folder.st_ino;
  };
  {
    const std::lock_guard lock(listingsLock);
    const auto known = std::find_if(listings().begin(), listings().end(), same);
    if (known != listings().end() && now - known->listed < kListedFor) return known->names;
  }
  std::vector<std::string> listed = listTemporaries(dir);
  const std::lock_guard lock(listingsLock);
  std::erase_if(listings(), same);
  listings().push_back({folder.st_dev, folder.st_ino, now, listed});
  return listed;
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
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const uid_t user = geteuid();
  for (const std::string& name : temporariesIn(dir)) {
    if (!isTemporaryName(name, prefix)) continue;
    // Looked at before it is opened, as opening a device may act on it.
    struct stat named {};
    if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !looksLikeATemporary(named, user))
      continue;
    // For writing, as a write lock needs; a temporary given a read-only mode just before its
    // rename cannot be opened so by its owner, and stays.
    const int fd =
        openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    const Sweep sweep = removeIfDead(dir, name.c_str(), fd, named, user);
    close(fd);
    if (sweep == Sweep::Stop) break;
  }
  close(dir);
}

}  // namespace vorrelind
