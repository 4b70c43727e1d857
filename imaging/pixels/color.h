#pragma once

#include <cstdint>

namespace vorrelind {

// A colour as 0x00BBGGRR: red in the low byte, 0 is black. Negative means "no colour" (what a
// read outside a bitmap gives); writing a negative colour writes black.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor rgbColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr std::uint8_t redOf(TColor c) noexcept {
  return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t greenOf(TColor c) noexcept {
  return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blueOf(TColor c) noexcept {
  return static_cast<std::uint8_t>(c >> 16);
}

}  // namespace vorrelind
