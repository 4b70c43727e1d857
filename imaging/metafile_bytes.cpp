#include "imaging/metafile_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/errors.h"

namespace vorrelind {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

[[noreturn]] void failFile(const std::string& fileName, int error) {
  throw FileError("Cannot open file " + fileName + ": " + systemReason(error));
}

}  // namespace

std::vector<std::uint8_t> readFileBytes(const std::string& fileName) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) failFile(fileName, errno);
  // Read in chunks rather than trusting a size asked beforehand: the file may change or be a
  // device, and nothing is allocated beyond what was actually read.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) failFile(fileName, errno != 0 ? errno : EIO);
  return bytes;
}

}  // namespace vorrelind
