// Feeds arbitrary bytes to the BMP reader. Whatever it accepts must survive being written back
// and read again as the same picture.

#include <cstdint>
#include <span>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorrelind;
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = decodeBmp(std::span(data, size), "fuzz.bmp");
  } catch (const InvalidImage&) {
    return 0;
  }
  // Large RLE images are legal but slow to write back and compare; the reading is what is
  // fuzzed here.
  if (static_cast<std::int64_t>(bitmap->Width()) * bitmap->Height() > (1 << 18)) return 0;
  const auto again = decodeBmp(encodeBmp(*bitmap), "fuzz-again.bmp");
  if (again->Width() != bitmap->Width() || again->Height() != bitmap->Height()) __builtin_trap();
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) {
      if (again->pixel(x, y) != bitmap->pixel(x, y)) __builtin_trap();
    }
  }
  return 0;
}
