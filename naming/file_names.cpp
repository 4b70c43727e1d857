#include "naming/file_names.h"

#include <cstddef>

namespace vorrelind {
namespace {

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string CanvasFileName(std::string_view sizeText) {
  return std::string(sizeText) + ".bmp";
}

std::string ResultFileName(std::string_view texturePath) {
  return ResultFileName(texturePath, "bmp");
}

std::string ResultFileName(std::string_view texturePath, std::string_view extension) {
  std::size_t end = texturePath.size();
  for (int dropped = 0; dropped < 4 && end > 0; ++dropped) {
    --end;
    while (end > 0 && isContinuationByte(texturePath[end])) --end;
  }
  return std::string(texturePath.substr(0, end)) + "FE." + std::string(extension);
}

}  // namespace vorrelind
