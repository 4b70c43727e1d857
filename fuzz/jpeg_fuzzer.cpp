// Feeds arbitrary bytes to the JPEG reader, as a file (the reader works on files): first the top
// rows only, then, for pictures small enough to fuzz quickly, the whole file, whose rows must
// start with the partial read's.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/errors.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/pixels/bitmap.h"

namespace {

// The file each input is written to, removed when the fuzzer ends.
struct InputPath {
  std::string path;
  ~InputPath() { unlink(path.c_str()); }
};

const std::string& inputPath() {
  static const InputPath input{"/dev/shm/vorrelind-jpeg-fuzz-" + std::to_string(getpid()) + ".jpg"};
  return input.path;
}

bool writeInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(inputPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorrelind;
  if (!writeInput(data, size)) __builtin_trap();
  const int wanted = size > 0 ? data[size - 1] % 40 : 1;
  std::unique_ptr<TBitmap> part;
  try {
    auto rows = openJpegRows(inputPath(), [&](int) { return wanted; });
    int end = 0;
    rows->readRows([&](int first, int pieceEnd) {
      if (first != 0 || pieceEnd <= end) __builtin_trap();
      end = pieceEnd;
    });
    part = rows->take();
    if (end != part->Height()) __builtin_trap();
  } catch (const InvalidImage&) {
    return 0;
  }
  std::unique_ptr<TBitmap> whole;
  try {
    auto rows = openJpegRows(inputPath(), {});
    if (static_cast<std::int64_t>(rows->bitmap().Width()) * rows->bitmap().Height() > (1 << 20)) {
      return 0;
    }
    rows->readRows();
    whole = rows->take();
  } catch (const InvalidImage&) {
    return 0;  // damage below the rows the partial read needed
  }
  if (whole->Width() != part->Width() || whole->Height() < part->Height()) __builtin_trap();
  const std::size_t rowBytes = static_cast<std::size_t>(part->Width()) * part->bitsPerPixel() / 8;
  for (int y = 0; y < part->Height(); ++y) {
    if (std::memcmp(part->scanLine(y), whole->scanLine(y), rowBytes) != 0) __builtin_trap();
  }
  return 0;
}
