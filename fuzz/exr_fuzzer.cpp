// Feeds arbitrary bytes, as a file, to the OpenEXR reader: a few top rows, then (for pictures of
// modest size) the whole. The top rows must equal the whole read's, and whatever is read must
// survive being written back without loss and read again as the same samples.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/errors.h"
#include "imaging/exr/exr_header_check.h"
#include "imaging/exr/exr_io.h"
#include "imaging/files/input_file.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"

namespace {

using namespace vorrelind;

// Pictures past this are only read in part: the reading is what is fuzzed, not the memory.
constexpr long long kWholePixels = 1 << 20;
constexpr int kTopRows = 3;

std::string scratchName(const char* what) {
  return "/dev/shm/vorrelind-exr-fuzz-" + std::to_string(getpid()) + "-" + what + ".exr";
}

bool sameRows(const TBitmap& a, const TBitmap& b, int rows) {
  if (a.Width() != b.Width() || !(a.sampleFormat() == b.sampleFormat())) return false;
  const std::size_t bytes =
      static_cast<std::size_t>(a.Width()) * static_cast<std::size_t>(a.sampleFormat().pixelBytes());
  for (int y = 0; y < rows; ++y) {
    if (std::memcmp(a.scanLine(y), b.scanLine(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = scratchName("input");
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  std::unique_ptr<PictureRows> top;
  std::unique_ptr<TBitmap> whole;
  try {
    top = openExrRows(input, [](int) { return kTopRows; });
    top->readRows();
    const ExrHeaderFacts facts = checkExrHeaders(InputFile(input));
    if (facts.width * facts.height <= kWholePixels) {
      whole = readPictureFile(&kExrFormat, input);
    }
  } catch (const InvalidImage&) {
    std::remove(input.c_str());
    return 0;
  }
  std::remove(input.c_str());
  if (!whole) return 0;

  const int rows = top->bitmap().Height();
  if (rows != std::min(kTopRows, whole->Height()) || !sameRows(*whole, top->bitmap(), rows)) {
    __builtin_trap();
  }
  const std::string output = scratchName("output");
  SaveSettings settings;
  settings = withExrCompression(ExrCompression::Zip, settings);
  writePictureFile(*whole, &kExrFormat, output, settings);
  const auto again = readPictureFile(&kExrFormat, output);
  std::remove(output.c_str());
  if (again->Height() != whole->Height() || !sameRows(*whole, *again, whole->Height())) {
    __builtin_trap();
  }
  return 0;
}
