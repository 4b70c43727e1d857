// Writes small PNG files of every colour type and depth, interlaced or not, with tRNS and an ICC
// profile, into a folder, as the PNG fuzzer's seed corpus:
//   png_seed_writer <folder>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/imaging/png_libpng.h"

// Goes through the colour types, their depths and both interlace settings, fills a 13 by 11
// PngPicture for each with a repeating pattern and has encodeWithLibpng turn it into bytes. A
// picture that comes back empty is passed over without using up a number, so the seed names have
// no gaps. With 15 pairs of type and depth there are at most 30 seeds.
int main(int argc, char** argv) {
  using vorrelind::testing_util::PngPicture;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  struct Kind {
    int colorType;
    std::vector<int> depths;
  };
  const Kind kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                        {PNG_COLOR_TYPE_RGB, {8, 16}},
                        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
                        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}};
  int written = 0;
  for (const Kind& kind : kinds) {
    for (const int depth : kind.depths) {
      for (const bool interlaced : {false, true}) {
        PngPicture p;
        p.width = 13;
        p.height = 11;
        p.colorType = kind.colorType;
        p.depth = depth;
        p.interlaced = interlaced;
        const int limit = kind.colorType == PNG_COLOR_TYPE_PALETTE ? 1 << depth : 1 << depth;
        p.values.resize(static_cast<std::size_t>(p.width * p.height * p.channels()));
        for (std::size_t i = 0; i < p.values.size(); ++i) {
          // The remainder keeps each value below 2 to the power of depth, and so inside the
          // palette. At depth 4, index 14 gives (518 + 11) % 16 = 1.
          p.values[i] = static_cast<std::uint16_t>((i * 37 + i / 13 * 11) % limit);
        }
        if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
          for (int i = 0; i < limit; ++i) {
            // The casts wrap in larger palettes: entry 37 has red 259, stored as 3.
            p.palette.push_back({static_cast<png_byte>(i * 7), static_cast<png_byte>(i * 3),
                                 static_cast<png_byte>(255 - i)});
          }
        }
        // Every other file has tRNS (where the colour type allows it) and an ICC profile.
        if (!interlaced && (kind.colorType & PNG_COLOR_MASK_ALPHA) == 0) {
          p.transparent = true;
          // Two entries fit even the 1-bit palette; PNG takes colours past the end of the list as
          // opaque.
          p.paletteAlpha = {0, 128};
          p.transparentColour = {0, p.values[0], p.values[0], p.values[0], p.values[0]};
          // The flag is true for grey. Palette pictures have the colour bit set, so they count as
          // colour.
          p.icc = vorrelind::testing_util::testIccProfile(
              (kind.colorType & PNG_COLOR_MASK_COLOR) == 0, "seed");
        }
        const std::vector<std::uint8_t> bytes = vorrelind::testing_util::encodeWithLibpng(p);
        if (bytes.empty()) continue;
        const std::string path =
            std::string(argv[1]) + "/seed-" + std::to_string(written++) + ".png";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
      }
    }
  }
  std::printf("%d seeds\n", written);
  return written > 0 ? 0 : 1;
}
