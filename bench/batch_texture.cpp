// vorrelind-bench-texture FILE WIDTH: writes the demo panorama WIDTH x WIDTH/2 (24 bits), the
// texture the batch benchmarks project.
#include <exception>
#include <iostream>

#include "imaging/pixels/bitmap.h"
#include "runtime/strings.h"
#include "tools/samples/panorama.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vorrelind-bench-texture FILE WIDTH\n";
    return 2;
  }
  try {
    vorrelind::samples::makePanorama(vorrelind::StrToInt(argv[2]))->SaveToFile(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-bench-texture: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
