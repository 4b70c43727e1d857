// Writes the icons and metafiles the tests use into two folders, as a fuzzing seed corpus:
//   picture_seed_writer <icon folder> <metafile folder>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/pictures/picture_fixtures.h"

namespace {

using vorrelind::fixtures::Bytes;

void write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fx = vorrelind::fixtures;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <icon folder> <metafile folder>\n", argv[0]);
    return 2;
  }
  const std::string icons = argv[1];
  const std::string metafiles = argv[2];
  for (const int bits : {1, 4, 8, 24, 32}) {
    write(icons + "/dib" + std::to_string(bits) + ".ico",
          fx::iconFile({fx::dibIconImage(5, 3, bits)}));
  }
  write(icons + "/png.ico", fx::iconFile({fx::pngImage(6, 4)}));
  write(icons + "/mixed.ico",
        fx::iconFile({fx::dibIconImage(4, 4, 8), fx::pngImage(5, 5), fx::dibIconImage(3, 3, 32)}));
  write(metafiles + "/placeable.wmf", fx::sampleWmfDrawing().file(true, {0, 0, 200, 100}, 96));
  write(metafiles + "/plain.wmf", fx::sampleWmfDrawing().file(false));
  write(metafiles + "/drawing.emf",
        fx::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646}));
  return 0;
}
