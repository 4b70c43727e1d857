// vorrelind-samples FOLDER: writes the demo texture default.bmp and the blank canvases
// 512.bmp, 1024.bmp, 2048.bmp and 4096.bmp into FOLDER, creating it when missing.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "runtime/strings.h"
#include "tools/samples/panorama.h"

namespace {

constexpr int kCanvasSizes[] = {512, 1024, 2048, 4096};

void writeSamples(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  vorrelind::writeBmpFile(*vorrelind::samples::makePanorama(vorrelind::samples::kPanoramaWidth),
                          (folder / "default.bmp").string());
  // Canvases are black: the projection paints the corners outside its disc black, so a black
  // canvas is one even background, and it is the canvas the batch tool makes when given none,
  // so the two programs give the same files.
  for (const int size : kCanvasSizes) {
    const vorrelind::TBitmap canvas(size, size, 24);
    vorrelind::writeBmpFile(canvas, (folder / (vorrelind::IntToStr(size) + ".bmp")).string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vorrelind-samples FOLDER\n"
                 "Writes default.bmp (the demo texture) and 512.bmp, 1024.bmp, 2048.bmp and "
                 "4096.bmp (blank canvases) into FOLDER.\n";
    return 2;
  }
  try {
    writeSamples(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-samples: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
