// Feeds arbitrary bytes to the TIFF reader through a file, as a whole read and as a read of the
// top quarter. Whatever it accepts must give the rows asked for, and a small picture must survive
// being written by our writer and read again with the same samples.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"

namespace {

using namespace vorrelind;

std::string scratchName(const char* what) {
  return "/dev/shm/vorrelind-tiff-fuzz-" + std::to_string(getpid()) + what;
}

bool sameRows(const TBitmap& a, const TBitmap& b, int rows) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(a.Width()) * (a.isSampled() ? a.sampleFormat().pixelBytes() : 3);
  for (int y = 0; y < rows; ++y) {
    if (std::memcmp(a.scanLine(y), b.scanLine(y), rowBytes) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = scratchName(".tif");
  if (FILE* file = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    __builtin_trap();
  }
  std::unique_ptr<TBitmap> whole;
  try {
    auto rows = openTiffRows(input, {});
    rows->readRows();
    whole = rows->take();
  } catch (const InvalidImage&) {
  }
  try {
    auto rows = openTiffRows(input, [](int width) { return width / 4 + 1; });
    rows->readRows();
    const TBitmap& top = rows->bitmap();
    if (whole) {
      if (top.Height() != std::min(whole->Height(), top.Width() / 4 + 1)) __builtin_trap();
      if (!sameRows(*whole, top, top.Height())) __builtin_trap();
    }
  } catch (const InvalidImage&) {
  }
  std::remove(input.c_str());
  if (!whole || std::uint64_t{1} * whole->Width() * whole->Height() > 65536) return 0;
  if (!holdsLayout(&kTiffFormat, *whole)) return 0;
  const std::string output = scratchName("-again.tif");
  writePictureFile(*whole, &kTiffFormat, output);
  const auto again = readPictureFile(&kTiffFormat, output);
  std::remove(output.c_str());
  if (again->Width() != whole->Width() || again->Height() != whole->Height() ||
      again->sampleFormat() != whole->sampleFormat() ||
      !sameRows(*whole, *again, whole->Height()) || again->iccProfile() != whole->iccProfile()) {
    __builtin_trap();
  }
  return 0;
}
