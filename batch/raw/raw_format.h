#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imaging/pixels/sample_format.h"

namespace vorrelind::batch {

// What one plane of a raw frame holds: every channel of an interleaved pixel, or one sample.
enum class PlaneRole : std::uint8_t { Pixels, Luma, Cb, Cr, Alpha, Green, Blue, Red };

// The range of Y'CbCr codes: tv (limited, black Y' 16 and chroma 128 in 8 bits) or pc (full,
// black Y' 0).
enum class RawRange : std::uint8_t { Tv, Pc };

// A raw video pixel format, named as ffmpeg names it, with everything the stream needs to know
// about it: its planes in the order the frame holds them, each plane's samples and size, the
// samples' depth and, for Y'CbCr, the range the name implies.
struct RawFormat {
  std::string_view name;
  std::array<PlaneRole, 4> roles{};  // the first `planes` are the frame's planes, in order
  int planes = 1;
  SampleFormat samples;  // of each plane
  int depth = 8;         // bits of a sample: 8, 10 (in 16-bit words), 16, or 32 (float)
  // The Cb and Cr planes are W >> across by H >> down, rounded up.
  int chromaShiftAcross = 0;
  int chromaShiftDown = 0;
  // Y'CbCr only: the range the name fixes (the yuvj formats: pc), else none (--range, tv).
  std::optional<RawRange> impliedRange{};
  // rgb24 is read into a 24-bit bitmap, which holds blue first: its red is the bitmap's blue.
  bool redBlueSwapped = false;

  bool isYCbCr() const noexcept { return planes > 1 && roles[0] == PlaneRole::Luma; }
  bool hasAlpha() const noexcept;
  // The largest sample: 255, 1023 or 65535 (1.0 for floats, which have no largest).
  std::uint16_t maxSample() const noexcept {
    return static_cast<std::uint16_t>(depth >= 16 ? 65535 : (1 << depth) - 1);
  }
  int shiftAcross(int plane) const noexcept { return isChroma(plane) ? chromaShiftAcross : 0; }
  int shiftDown(int plane) const noexcept { return isChroma(plane) ? chromaShiftDown : 0; }

 private:
  bool isChroma(int plane) const noexcept {
    const PlaneRole role = roles[static_cast<std::size_t>(plane)];
    return role == PlaneRole::Cb || role == PlaneRole::Cr;
  }
};

// Every format, in the order the usage text lists them.
std::span<const RawFormat> rawFormats() noexcept;

// The format of that name, or null. rawFormatNames() lists them for messages.
const RawFormat* rawFormatNamed(std::string_view name) noexcept;
std::string rawFormatNames();
// The formats with an alpha plane or channel, for messages.
std::string rawAlphaFormatNames();

// What --raw gives: the frames' size and format.
struct RawVideo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const RawFormat* format = nullptr;

  std::int32_t planeWidth(int plane) const noexcept {
    return shrunk(width, format->shiftAcross(plane));
  }
  std::int32_t planeHeight(int plane) const noexcept {
    return shrunk(height, format->shiftDown(plane));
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

 private:
  static std::int32_t shrunk(std::int32_t side, int shift) noexcept {
    return (side + (1 << shift) - 1) >> shift;
  }
};

// "WxH" or "WxH:FORMAT" (FORMAT yuv420p when not given). Throws std::invalid_argument with the
// reason.
RawVideo parseRawVideo(std::string_view text);

}  // namespace vorrelind::batch
