#include "tools/samples/font.h"

namespace vorrelind::samples {
namespace {

constexpr Glyph kN = {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"};
constexpr Glyph kE = {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
constexpr Glyph kS = {".####", "#....", "#....", ".###.", "....#", "....#", "####."};
constexpr Glyph kW = {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."};

}  // namespace

const Glyph* glyphFor(char letter) noexcept {
  switch (letter) {
    case 'N':
      return &kN;
    case 'E':
      return &kE;
    case 'S':
      return &kS;
    case 'W':
      return &kW;
    default:
      return nullptr;
  }
}

}  // namespace vorrelind::samples
