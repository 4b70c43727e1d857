#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/pixels/color.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind::batch {

// A raw video pixel format, named as ffmpeg names it: one interleaved plane (gray, rgb24, bgr24,
// rgba, rgb48le) or three planes of one sample each, Y, Cb and Cr (yuv444p; yuv420p with Cb and
// Cr at half the width and height, rounded up).
struct RawFormat {
  std::string_view name;
  int planes = 1;
  SampleFormat samples;       // of each plane
  bool halvedChroma = false;  // planes 1 and 2 are ceil(W / 2) x ceil(H / 2)
  bool yuv = false;           // Y'CbCr, BT.601 limited range
  bool redLast = false;       // bytes in blue, green, red order
};

// The format of that name, or null. rawFormatNames() lists them for messages.
const RawFormat* rawFormatNamed(std::string_view name) noexcept;
std::string rawFormatNames();

// What --raw gives: the frames' size and format.
struct RawVideo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const RawFormat* format = nullptr;

  std::int32_t planeWidth(int plane) const noexcept {
    return plane > 0 && format->halvedChroma ? width - width / 2 : width;
  }
  std::int32_t planeHeight(int plane) const noexcept {
    return plane > 0 && format->halvedChroma ? height - height / 2 : height;
  }
  std::size_t rowBytes(int plane) const noexcept {
    return static_cast<std::size_t>(planeWidth(plane)) *
           static_cast<std::size_t>(format->samples.pixelBytes());
  }
  std::size_t planeBytes(int plane) const noexcept {
    return rowBytes(plane) * static_cast<std::size_t>(planeHeight(plane));
  }
  std::size_t frameBytes() const noexcept {
    std::size_t bytes = 0;
    for (int p = 0; p < format->planes; ++p) bytes += planeBytes(p);
    return bytes;
  }
  // The same format at another size (the projected frames').
  RawVideo resized(std::int32_t w, std::int32_t h) const noexcept { return {w, h, format}; }
};

// "WxH" or "WxH:FORMAT" (FORMAT yuv420p when not given). Throws std::invalid_argument with the
// reason.
RawVideo parseRawVideo(std::string_view text);

// A colour's Y', Cb and Cr in BT.601's limited range (black is 16, 128, 128), rounded.
std::array<std::uint8_t, 3> limitedYCbCr(TColor colour) noexcept;

}  // namespace vorrelind::batch
