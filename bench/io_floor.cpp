// vorrelind-io-floor N TEXTURE...: the file work of vorrelind-batch and nothing else. Reads
// each texture and saves a black N x N 24-bit bitmap under the texture's result name, through
// the same reader and safe save: the floor that the batch tool's time is measured against.
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "naming/file_names.h"
#include "runtime/strings.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: vorrelind-io-floor N TEXTURE...\n";
    return 2;
  }
  try {
    const std::int32_t N = vorrelind::StrToInt(argv[1]);
    for (int i = 2; i < argc; ++i) {
      vorrelind::TPicture texture;
      texture.LoadFromFile(argv[i]);
      const vorrelind::TBitmap result(N, N, 24);
      result.SaveToFile(vorrelind::ResultFileName(argv[i]));
    }
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-io-floor: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
