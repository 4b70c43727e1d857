#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorrelind {

// A file a reader takes as input, open for reading. Opening never blocks, and only a regular
// file is taken: a FIFO would stall the reader until some writer came, and a device such as
// /dev/zero or /dev/urandom would be read without end.
class InputFile {
 public:
  // Throws FileError: "Cannot open file <file>: <system reason>" when it cannot be opened (a
  // folder gives "Is a directory"), "<file> is not a regular file" for a FIFO, a device or a
  // socket.
  explicit InputFile(const std::string& fileName);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const noexcept { return name_; }
  int fd() const noexcept { return fd_; }
  // The size when the file was opened; it may change while it is read.
  std::uint64_t size() const noexcept { return size_; }

  // Fills out from byte offset on, or less where the file ends; returns the bytes read. Throws
  // FileError ("Cannot read file <file>: <system reason>").
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The first count bytes, or the whole file when it is shorter.
  std::vector<std::uint8_t> readStart(std::size_t count) const;
  // The whole file, or nothing when it holds more than maxBytes (it may have grown since it was
  // opened); never reads more than maxBytes + 1 bytes.
  std::optional<std::vector<std::uint8_t>> readAll(std::uint64_t maxBytes) const;

 private:
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// A reader's reason for refusing a file longer than maxBytes: "the file is N bytes long, more
// than the largest <kind> this program reads (M bytes)", or without a size ("the file is longer
// than ...") for one that grew past the cap while it was read.
std::string tooLongReason(std::optional<std::uint64_t> size, std::uint64_t maxBytes,
                          const std::string& kind);

}  // namespace vorrelind
