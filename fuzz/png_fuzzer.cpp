// Feeds arbitrary bytes to the PNG reader, as a file (the reader only reads files): whole, and
// for its top rows only. A partial read must give the whole read's top rows, and a small picture
// it accepts must survive being written by our writer and read again unchanged.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"

namespace {

using namespace vorrelind;

// The fuzzer's two files, in a folder of its own in memory, removed when the run ends.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/dev/shm/png-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) __builtin_trap();
    folder_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const char* name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

const Scratch& scratch() {
  static const Scratch made;
  return made;
}

std::unique_ptr<TBitmap> read(const std::string& path, const RowsWanted& wanted) {
  try {
    const auto rows = openPngRows(path, wanted);
    rows->readRows();
    return rows->take();
  } catch (const ImagingError&) {
    // Refused, or too large to hold.
    return nullptr;
  }
}

bool sameRows(const TBitmap& a, const TBitmap& b, int rows) {
  const std::size_t bytes = static_cast<std::size_t>(a.Width()) * a.bitsPerPixel() / 8;
  for (int y = 0; y < rows; ++y) {
    if (std::memcmp(a.scanLine(y), b.scanLine(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = scratch() / "input.png";
  {
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
  }
  const std::unique_ptr<TBitmap> top = read(input, [](int) { return 3; });
  const std::unique_ptr<TBitmap> whole = read(input, {});
  if (whole == nullptr) return 0;
  // A file cut short after its top rows may read partly, never the other way round.
  if (top == nullptr || top->Height() != std::min(3, whole->Height())) __builtin_trap();
  if (!sameRows(*top, *whole, top->Height())) __builtin_trap();
  if (static_cast<std::int64_t>(whole->Width()) * whole->Height() > (1 << 16)) return 0;
  const std::string output = scratch() / "output.png";
  writePictureFile(*whole, &kPngFormat, output);
  const std::unique_ptr<TBitmap> again = read(output, {});
  if (again == nullptr || again->Width() != whole->Width() || again->Height() != whole->Height() ||
      again->sampleFormat() != whole->sampleFormat() ||
      again->iccProfile() != whole->iccProfile() || !sameRows(*again, *whole, whole->Height())) {
    __builtin_trap();
  }
  return 0;
}
