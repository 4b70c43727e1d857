#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/pixels/color.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

// IEEE half <-> single float, exactly (rounding to nearest even on the way down).
float halfToFloat(std::uint16_t half) noexcept;
std::uint16_t floatToHalf(float value) noexcept;

// One stored sample as the filters read it, in single precision: an integer over its maximum
// (0 ... 1 in its own encoding), a float as it is. Inline: it is read once a texel.
inline float sampleAsFloat(SampleType type, const std::uint8_t* p) noexcept {
  switch (type) {
    case SampleType::U8:
      return static_cast<float>(*p) / 255.0f;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 65535.0f;
    }
    case SampleType::F16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return halfToFloat(v);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
  return 0;
}

// sRGB's transfer function, on [0, 1].
double srgbToLinear(double encoded) noexcept;
double linearToSrgb(double linear) noexcept;

// Converts pixels from one sample format to another. Between integer depths a sample is rescaled
// exactly: 8 to 16 bits v * 257, 16 to 8 bits round(v * 255 / 65535). Integer samples are taken
// as sRGB-encoded and float samples as linear: an integer sample becomes a float through sRGB's
// decoding, and a float becomes an integer by clamping to [0, 1], sRGB's encoding and rounding.
// Grey becomes red = green = blue; colour becomes grey by its Rec. 601 luma. A missing alpha is
// opaque; an alpha sample is rescaled without a transfer function, and dropped where the target
// has none.
class SampleConverter {
 public:
  SampleConverter(SampleFormat from, SampleFormat to) noexcept;

  void convert(const std::uint8_t* from, std::uint8_t* to, int count) const noexcept;

  SampleFormat from() const noexcept { return from_; }
  SampleFormat to() const noexcept { return to_; }

 private:
  SampleFormat from_;
  SampleFormat to_;
};

// One pixel of the format as a colour (8-bit sRGB, alpha ignored), and a colour as one opaque
// pixel of the format.
TColor colorOfSamples(SampleFormat format, const std::uint8_t* pixel) noexcept;
void samplesOfColor(SampleFormat format, TColor color, std::uint8_t* pixel) noexcept;

}  // namespace vorrelind
