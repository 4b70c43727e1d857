#pragma once

#include <string>
#include <string_view>

namespace vorrelind {

// The canvas file a size text names: the text exactly as typed, then ".bmp".
std::string CanvasFileName(std::string_view sizeText);

// The result file of a texture path: the path less its last four characters (whatever they
// are; nothing when it has four or fewer), then "FE" and ".bmp". Characters are counted as
// UTF-8 code points, so a name is never cut inside a character.
std::string ResultFileName(std::string_view texturePath);
// The same with another extension (without its dot) in place of "bmp": "FE." then extension.
std::string ResultFileName(std::string_view texturePath, std::string_view extension);

}  // namespace vorrelind
