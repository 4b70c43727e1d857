#include "imaging/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "imaging/errors.h"
#include "imaging/files/bytes.h"

namespace vorrelind {

namespace {

[[noreturn]] void failOpen(const std::string& fileName, int error) {
  throw FileError("Cannot open file " + fileName + ": " + systemReason(error));
}

}  // namespace

InputFile::InputFile(const std::string& fileName) : name_(fileName) {
  // O_NONBLOCK lets a FIFO without a writer open at once, to be refused below; it changes
  // nothing for a regular file. O_NOCTTY keeps a terminal named here from becoming ours.
  fd_ = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) failOpen(fileName, errno);
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    const int error = errno;
    close(fd_);
    failOpen(fileName, error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd_);
    if (S_ISDIR(info.st_mode)) failOpen(fileName, EISDIR);
    throw FileError(fileName + " is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() {
  close(fd_);
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot read file " + name_ + ": " + systemReason(errno));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::vector<std::uint8_t> InputFile::readStart(std::size_t count) const {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_)));
  bytes.resize(readAt(0, bytes));
  return bytes;
}

std::optional<std::vector<std::uint8_t>> InputFile::readAll(std::uint64_t maxBytes) const {
  // The size taken at opening sizes the first read, one byte more to see the file grew; later
  // reads double the room up to the cap.
  std::uint64_t room = std::min(size_, maxBytes) + 1;
  std::vector<std::uint8_t> bytes;
  std::size_t done = 0;
  for (;;) {
    bytes.resize(static_cast<std::size_t>(room));
    done += readAt(done, std::span(bytes).subspan(done));
    if (done < bytes.size()) break;
    if (done > maxBytes) return std::nullopt;
    room = std::min(room * 2, maxBytes + 1);
  }
  bytes.resize(done);
  return bytes;
}

std::string tooLongReason(std::optional<std::uint64_t> size, std::uint64_t maxBytes,
                          const std::string& kind) {
  const std::string limit =
      "the largest " + kind + " this program reads (" + bytesText(maxBytes) + ")";
  if (!size) return "the file is longer than " + limit;
  return "the file is " + bytesText(*size) + " long, more than " + limit;
}

}  // namespace vorrelind
