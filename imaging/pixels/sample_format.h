#pragma once

#include <cstdint>
#include <string>

namespace vorrelind {

// How one sample of a pixel is held: an unsigned integer of 8 or 16 bits (0 ... 2^n - 1 from
// black to full, in the picture's own encoding, normally sRGB), or an IEEE half or single float
// (linear light, 1.0 full; values past [0, 1] are kept).
enum class SampleType : std::uint8_t { U8, U16, F16, F32 };

// The samples of a pixel of a picture read from a file with more than one byte per sample, or
// with grey or alpha samples: 1 grey, 2 grey and alpha, 3 red, green, blue, 4 red, green, blue
// and alpha, interleaved in that order, each in the machine's byte order.
struct SampleFormat {
  int channels = 3;
  SampleType type = SampleType::U8;

  constexpr bool hasAlpha() const noexcept { return channels == 2 || channels == 4; }
  constexpr bool isGrey() const noexcept { return channels <= 2; }
  constexpr bool isFloat() const noexcept {
    return type == SampleType::F16 || type == SampleType::F32;
  }
  constexpr int sampleBytes() const noexcept {
    switch (type) {
      case SampleType::U8:
        return 1;
      case SampleType::U16:
      case SampleType::F16:
        return 2;
      case SampleType::F32:
        return 4;
    }
    return 1;
  }
  constexpr int pixelBytes() const noexcept { return channels * sampleBytes(); }
  constexpr bool operator==(const SampleFormat&) const noexcept = default;
};

inline constexpr SampleFormat kRgb8{3, SampleType::U8};

// "16-bit RGBA", "half-float grey", ... for messages.
std::string describe(SampleFormat format);

}  // namespace vorrelind
