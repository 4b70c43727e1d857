#include "imaging/files/safe_save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/save_registry.h"

namespace vorrelind {

namespace {

[[noreturn]] void fail(const std::string& fileName, int error) {
  throw FileError("Cannot write file " + fileName + ": " + systemReason(error));
}

// The process's umask, read without changing it where the system tells it (Linux 4.7 and
// later); otherwise set and restored at once.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// What the saved file's permissions should be: those of the file it replaces, or what a newly
// created file would get.
mode_t targetMode(const std::string& fileName) {
  struct stat info {};
  if (stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  return 0666 & ~currentUmask();
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A symbolic link is saved through, link by link, to the path the last one names: the file
// there is replaced, or created when the link dangles (as cp does), and the links stay.
std::string resolvedTarget(const std::string& fileName) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit on a path's links
  std::string path = fileName;
  std::vector<char> link(PATH_MAX);
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (links == kMaxLinks) fail(fileName, ELOOP);
    const ssize_t size = readlink(path.c_str(), link.data(), link.size());
    if (size < 0) fail(fileName, errno);
    if (static_cast<std::size_t>(size) == link.size()) fail(fileName, ENAMETOOLONG);
    const std::string next(link.data(), static_cast<std::size_t>(size));
    path = next.starts_with('/') ? next : folderOf(path) + next;
  }
}

// What a file that is not a regular one is (null for a regular file): only a regular file is
// ever replaced, as a rename over a device, a FIFO or a socket would put a file in its place (as
// root, over /dev/null).
const char* otherKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISDIR(mode)    ? "a directory"
         : S_ISFIFO(mode) ? "a FIFO"
         : S_ISSOCK(mode) ? "a socket"
         : S_ISCHR(mode)  ? "a character device"
         : S_ISBLK(mode)  ? "a block device"
                          : "of another kind";
}

[[noreturn]] void failNotRegular(const std::string& fileName, const char* kind) {
  throw FileError("Cannot write file " + fileName + ": " + fileName +
                  " is not a regular file (it is " + kind + ")");
}

void refuseAllButRegular(const std::string& fileName, const std::string& target) {
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) return;
  if (const char* kind = otherKind(info.st_mode)) failNotRegular(fileName, kind);
}

// ".<name>.XXXXXX" in the target's folder; drawNameEnd fills in the X. The name is cut short
// where a long target name would make it too long for the folder.
constexpr std::size_t kMaxBase = 200;

std::string hiddenName(const std::string& folder, const std::string& base) {
  return folder + "." + base.substr(0, kMaxBase) + ".XXXXXX";
}

// What killed saves to the same target left under hidden names. Not for a name cut short: the
// hidden names would not tell this target's from another's.
void removeWhatDeadSavesLeft(const std::string& folder, const std::string& base) {
  if (base.size() <= kMaxBase) removeDeadTemporaries(folder, "." + base + ".");
}

// Draws the last six characters of name at random, in place: called where nothing may take a
// lock (see Temporary).
void drawNameEnd(std::string& name) noexcept {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> draws{0};
  std::uint8_t random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Only a hint: a name that is taken is drawn again.
    const std::uint64_t now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
        draws++ * 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<std::uint8_t>(now >> (8 * i));
  }
  char* end = name.data() + name.size() - sizeof random;
  for (const std::uint8_t r : random) *end++ = kLetters[r % (sizeof kLetters - 1)];
}

// Gathers small pieces into blocks of kBlock bytes, so that a file made of many small pieces (a
// bitmap's rows) takes few system calls; a piece of kDirect bytes or more goes to the file as it
// is, after what was gathered before it, without being copied.
class FileSink final : public SeekableSink {
 public:
  FileSink(int fd, const std::string& fileName)
      : fd_(fd),
        fileName_(fileName),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)) {}

  void write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return;
    if (bytes.size() >= kDirect) {
      flush();
      put(bytes);
      return;
    }
    const std::size_t taken = std::min(bytes.size(), kBlock - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), taken);
    used_ += taken;
    if (used_ < kBlock) return;
    flush();
    used_ = bytes.size() - taken;
    std::memcpy(buffer_.get(), bytes.data() + taken, used_);
  }

  std::uint64_t position() const override { return offset_ + used_; }

  void seek(std::uint64_t offset) override {
    flush();
    offset_ = offset;
  }

  std::uint64_t size() const override { return std::max(end_, position()); }

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
    flush();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(fileName_, errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void flush() {
    if (used_ == 0) return;
    const std::size_t used = used_;
    used_ = 0;
    put({buffer_.get(), used});
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kDirect = std::size_t{1} << 16;
  // Written-back in pieces of this size as the file grows: the disk then works while the rest is
  // produced, and the closing fsync waits only for the last piece.
  static constexpr std::uint64_t kWriteBackBytes = std::uint64_t{4} << 20;

  // Writes at offset_ (the file's own position follows it while nothing seeks).
  void put(std::span<const std::uint8_t> bytes) {
    if (offset_ != filePosition_ && lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0)
      fail(fileName_, errno);
    if (!writeAll(fd_, bytes)) fail(fileName_, errno);
    offset_ += bytes.size();
    filePosition_ = offset_;
    end_ = std::max(end_, offset_);
    written_ += bytes.size();
    if (written_ - writtenBack_ >= kWriteBackBytes && offset_ == end_) {
      // Only a hint: whatever it does not start, the fsync does.
      const std::uint64_t pending = written_ - writtenBack_;
      const std::uint64_t first = pending < end_ ? end_ - pending : 0;
      sync_file_range(fd_, static_cast<off64_t>(first), static_cast<off64_t>(end_ - first),
                      SYNC_FILE_RANGE_WRITE);
      writtenBack_ = written_;
    }
  }

  int fd_;
  std::string fileName_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;        // where the buffer's first byte goes
  std::uint64_t filePosition_ = 0;  // the descriptor's own offset
  std::uint64_t end_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writtenBack_ = 0;
};

// Where the contents go until complete. On Linux an unnamed file (O_TMPFILE) in the target's
// folder: until it is given a name, nothing of it shows, whatever ends the process. Where the file
// system has no unnamed files, a hidden named file, which an interrupt handler may remove (see
// save_registry.h), and which a later save to the same target removes once the process has died.
// Either way it ends as ".<name>.XXXXXX", renamed over the target, since only a rename replaces a
// file atomically. Whatever is not committed is removed. The file stays locked, as live, until its
// name is gone: it is removed or renamed before it is closed.
//
// While its registry entry changes, a handler on another thread waits for it, so nothing then
// allocates or throws (a handler may hold the allocator's lock): errors are carried out as
// numbers and thrown once the interrupts are let through.
class Temporary {
 public:
  Temporary(const std::string& fileName, const std::string& folder, const std::string& base)
      : fileName_(fileName), name_(hiddenName(folder, base)) {
    fd_ = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // It is given its name through /proc; without that, it could never be named.
      proc_ = "/proc/self/fd/" + std::to_string(fd_);
      struct stat info {};
      if (stat(proc_.c_str(), &info) == 0) {
        // Locked before it has a name, so that it never shows unlocked.
        markLive(fd_);
        return;
      }
      close(fd_);
      fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // EISDIR: a kernel older than O_TMPFILE reads the flag as O_DIRECTORY.
      fail(fileName_, errno);
    }
    removeWhatDeadSavesLeft(folder, base);
    int error = 0;
    {
      const InterruptsHeld held;
      entry_.emplace(held);
      error = nameFile(held, [&] {
        fd_ = open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        if (ownsName()) return true;
        close(fd_);
        fd_ = -1;
        errno = EEXIST;  // another name is drawn
        return false;
      });
      if (error == 0) entry_->show(held);
    }
    if (error != 0) fail(fileName_, error);
  }

  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  ~Temporary() {
    if (named_) {
      const InterruptsHeld held;
      if (entry_->reclaim(held)) unlink(name_.c_str());
      entry_.reset();
    }
    if (fd_ >= 0) close(fd_);
  }

  int fd() const noexcept { return fd_; }

  // Gives the complete file the target's name; on failure nothing of it remains.
  void commit(const std::string& target) {
    int error = 0;
    const char* kind = nullptr;
    {
      const InterruptsHeld held;
      error = moveOver(target, held, kind);
    }
    if (kind != nullptr) failNotRegular(fileName_, kind);
    if (error != 0) fail(fileName_, error);
  }

 private:
  // Whether the file just created under name_ is still there under it once locked: between the
  // two, another save may have found it unlocked, taken it for a dead one and removed it.
  bool ownsName() const noexcept {
    if (markLive(fd_) == LiveMark::Taken) return false;
    struct stat named {};
    struct stat opened {};
    return stat(name_.c_str(), &named) == 0 && fstat(fd_, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  }

  // Draws hidden names until create makes the file under one that was free; the entry then names
  // it. Gives the error that stopped it, 0 when done; on error the entry is freed.
  template <typename Create>
  int nameFile(const InterruptsHeld& held, const Create& create) noexcept {
    // mkstemp's own figure.
    constexpr int kAttempts = 238328;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      drawNameEnd(name_);
      entry_->name(name_, held);
      if (create()) {
        named_ = true;
        return 0;
      }
      if (errno != EEXIST) break;
    }
    const int error = errno;
    entry_.reset();
    return error;
  }

  // Links an unnamed file to a hidden name, and renames the hidden name over the target; the
  // entry changes throughout. Gives the error, or kind when the target is no longer a regular
  // file; either way the hidden name is gone.
  int moveOver(const std::string& target, const InterruptsHeld& held, const char*& kind) noexcept {
    if (named_ && !entry_->reclaim(held)) {
      named_ = false;  // a handler removed it: the process is ending
      return EINTR;
    }
    if (!named_) {
      entry_.emplace(held);
      const int error = nameFile(held, [&] {
        return linkat(AT_FDCWD, proc_.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      });
      if (error != 0) return error;
    }
    // The descriptor is closed first, as NFS reports some write errors only there; a copy keeps
    // the open file description, and so its lock, until the name is gone (a process's own lock,
    // on a kernel without the other kind, goes with the close).
    const int keeper = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    int error = keeper < 0 ? errno : 0;
    if (error == 0) {
      error = close(fd_) != 0 ? errno : 0;
      fd_ = -1;
    }
    // Checked again: something else may have taken the target's name meanwhile.
    struct stat info {};
    if (error == 0 && stat(target.c_str(), &info) == 0) kind = otherKind(info.st_mode);
    if (error == 0 && kind == nullptr && rename(name_.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0 || kind != nullptr) unlink(name_.c_str());
    if (keeper >= 0) close(keeper);
    named_ = false;
    entry_.reset();
    return error;
  }

  const std::string fileName_;
  std::string name_;  // the hidden name, once drawn
  std::string proc_;  // the unnamed file's name in /proc
  int fd_ = -1;
  bool named_ = false;  // name_ is this file's, in the folder
  std::optional<TemporaryEntry> entry_;
};

}  // namespace

std::string saveTarget(const std::string& fileName) {
  return resolvedTarget(fileName);
}

void checkSaveTarget(const std::string& fileName) {
  const std::string target = resolvedTarget(fileName);
  if (target.size() == folderOf(target).size()) fail(fileName, EISDIR);
  refuseAllButRegular(fileName, target);
}

void saveFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes) {
  saveFileSafely(fileName, [bytes](ByteSink& sink) { sink.write(bytes); });
}

void saveFileSafely(const std::string& fileName,
                    const std::function<void(ByteSink& sink)>& produce) {
  saveFileSafelySeekable(fileName, [&produce](SeekableSink& sink) { produce(sink); });
}

void saveFileSafelySeekable(const std::string& fileName,
                            const std::function<void(SeekableSink& sink)>& produce) {
  const std::string target = resolvedTarget(fileName);
  const std::string folder = folderOf(target);
  const std::string base = target.substr(folder.size());
  if (base.empty()) fail(fileName, EISDIR);
  refuseAllButRegular(fileName, target);

  const mode_t mode = targetMode(target);
  // The temporary sits in the target's folder, so the final rename never crosses file systems.
  Temporary temporary(fileName, folder, base);
  FileSink sink(temporary.fd(), fileName);
  produce(sink);
  sink.flush();
  if (fsync(temporary.fd()) != 0 || fchmod(temporary.fd(), mode) != 0) fail(fileName, errno);
  temporary.commit(target);

  // Makes the rename itself durable; the file is complete either way, so a failure here is not
  // one of the save.
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace vorrelind
