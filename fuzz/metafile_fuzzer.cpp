// Feeds arbitrary bytes to the metafile reader (WMF and EMF alike). Whatever it accepts has a
// size in range and keeps the file's bytes to save.

#include <cstdint>
#include <span>

#include "imaging/errors.h"
#include "imaging/metafile/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorrelind;
  std::unique_ptr<TMetafile> metafile;
  try {
    metafile = decodeMetafile(std::span(data, size), "fuzz.wmf");
  } catch (const InvalidImage&) {
    return 0;
  }
  if (metafile->Width() < 1 || metafile->Height() < 1) __builtin_trap();
  if (metafile->fileBytes().size() != size) __builtin_trap();
  return 0;
}
