#include "imaging/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "imaging/errors.h"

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

// A symbolic link is saved through: the file it points to is replaced and the link stays.
std::string resolvedTarget(const std::string& fileName) {
  struct stat info {};
  if (lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return fileName;
  char* real = realpath(fileName.c_str(), nullptr);
  if (real == nullptr) return fileName;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// Gathers small pieces into blocks of kBlock bytes, so that a file made of many small pieces (a
// bitmap's rows) takes few system calls; a piece of kDirect bytes or more goes to the file as it
// is, after what was gathered before it, without being copied.
class FileSink final : public ByteSink {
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

  void flush() {
    if (used_ == 0) return;
    put({buffer_.get(), used_});
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kDirect = std::size_t{1} << 16;
  // Written-back in pieces of this size as the file grows: the disk then works while the rest is
  // produced, and the closing fsync waits only for the last piece.
  static constexpr std::uint64_t kWriteBackBytes = std::uint64_t{4} << 20;

  void put(std::span<const std::uint8_t> bytes) {
    if (!writeAll(fd_, bytes)) fail(fileName_, errno);
    written_ += bytes.size();
    if (written_ - writtenBack_ >= kWriteBackBytes) {
      // Only a hint: whatever it does not start, the fsync does.
      sync_file_range(fd_, static_cast<off64_t>(writtenBack_),
                      static_cast<off64_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
      writtenBack_ = written_;
    }
  }

  int fd_;
  std::string fileName_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writtenBack_ = 0;
};

}  // namespace

void saveFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes) {
  saveFileSafely(fileName, [bytes](ByteSink& sink) { sink.write(bytes); });
}

void saveFileSafely(const std::string& fileName,
                    const std::function<void(ByteSink& sink)>& produce) {
  const std::string target = resolvedTarget(fileName);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = target.substr(folder.size());
  if (base.empty()) fail(fileName, EISDIR);

  const mode_t mode = targetMode(target);
  // The temporary sits in the target's folder, so the final rename never crosses file systems.
  // Its name is cut short where a long target name would make it too long for the folder.
  constexpr std::size_t kMaxBase = 200;
  const std::string pattern = folder + "." + base.substr(0, kMaxBase) + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail(fileName, errno);

  try {
    FileSink sink(fd, fileName);
    produce(sink);
    sink.flush();
    if (fsync(fd) != 0 || fchmod(fd, mode) != 0) fail(fileName, errno);
  } catch (...) {
    close(fd);
    unlink(temporary.data());
    throw;
  }
  const auto abandon = [&](int error) {
    unlink(temporary.data());
    fail(fileName, error);
  };
  if (close(fd) != 0) abandon(errno);
  if (rename(temporary.data(), target.c_str()) != 0) abandon(errno);

  // Makes the rename itself durable; the file is complete either way, so a failure here is not
  // one of the save.
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace vorrelind
