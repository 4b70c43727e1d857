#pragma once

#include <array>
#include <string_view>

namespace vorrelind::samples {

// A 5 x 7 glyph: seven rows of five cells, '#' set.
using Glyph = std::array<std::string_view, 7>;

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// The letters the compass labels need; nullptr for any other character.
const Glyph* glyphFor(char letter) noexcept;

}  // namespace vorrelind::samples
