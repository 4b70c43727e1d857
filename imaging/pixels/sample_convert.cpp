#include "imaging/pixels/sample_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace vorrelind {
namespace {

// A pixel on its way between formats: samples scaled to [0, 1] for integers (still encoded),
// as they are for floats (linear).
struct Pixel {
  std::array<double, 4> v{0, 0, 0, 1};  // red, green, blue, alpha
};

double readSample(SampleType type, const std::uint8_t* p) noexcept {
  switch (type) {
    case SampleType::U8:
      return *p / 255.0;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v / 65535.0;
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

// The thresholds between the 8-bit sRGB codes in linear light: code k covers [t[k-1], t[k]).
const std::array<double, 255>& srgb8Thresholds() {
  static const std::array<double, 255> thresholds = [] {
    std::array<double, 255> t{};
    for (int k = 1; k <= 255; ++k)
      t[static_cast<std::size_t>(k - 1)] = srgbToLinear((k - 0.5) / 255.0);
    return t;
  }();
  return thresholds;
}

double clamp01(double v) noexcept {
  return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// An encoded value in [0, 1] to an integer of `max`; values are never halfway (see the header).
std::uint32_t toInteger(double v, double max) noexcept {
  return static_cast<std::uint32_t>(std::lround(clamp01(v) * max));
}

void writeSample(SampleType type, bool fromFloat, bool isAlpha, double v,
                 std::uint8_t* p) noexcept {
  const bool toFloat = type == SampleType::F16 || type == SampleType::F32;
  if (!isAlpha && fromFloat != toFloat) {
    if (toFloat) {
      v = srgbToLinear(clamp01(v));
    } else if (type == SampleType::U8) {
      const auto& t = srgb8Thresholds();
      *p = static_cast<std::uint8_t>(std::upper_bound(t.begin(), t.end(), clamp01(v)) - t.begin());
      return;
    } else {
      v = linearToSrgb(clamp01(v));
    }
  }
  switch (type) {
    case SampleType::U8:
      *p = static_cast<std::uint8_t>(toInteger(v, 255.0));
      return;
    case SampleType::U16: {
      const auto s = static_cast<std::uint16_t>(toInteger(v, 65535.0));
      std::memcpy(p, &s, 2);
      return;
    }
    case SampleType::F16: {
      const std::uint16_t s = floatToHalf(static_cast<float>(v));
      std::memcpy(p, &s, 2);
      return;
    }
    case SampleType::F32: {
      const auto s = static_cast<float>(v);
      std::memcpy(p, &s, 4);
      return;
    }
  }
}

Pixel readPixel(SampleFormat format, const std::uint8_t* p) noexcept {
  Pixel pixel;
  const int step = format.sampleBytes();
  const int colours = format.isGrey() ? 1 : 3;
  for (int c = 0; c < colours; ++c)
    pixel.v[static_cast<std::size_t>(c)] = readSample(format.type, p + c * step);
  if (format.isGrey()) pixel.v[1] = pixel.v[2] = pixel.v[0];
  if (format.hasAlpha()) pixel.v[3] = readSample(format.type, p + colours * step);
  return pixel;
}

void writePixel(SampleFormat format, bool fromFloat, bool greyFrom, const Pixel& pixel,
                std::uint8_t* p) noexcept {
  const int step = format.sampleBytes();
  if (format.isGrey()) {
    const double grey =
        greyFrom ? pixel.v[0] : 0.299 * pixel.v[0] + 0.587 * pixel.v[1] + 0.114 * pixel.v[2];
    writeSample(format.type, fromFloat, false, grey, p);
    if (format.hasAlpha()) writeSample(format.type, fromFloat, true, pixel.v[3], p + step);
    return;
  }
  for (int c = 0; c < 3; ++c)
    writeSample(format.type, fromFloat, false, pixel.v[static_cast<std::size_t>(c)], p + c * step);
  if (format.hasAlpha()) writeSample(format.type, fromFloat, true, pixel.v[3], p + 3 * step);
}

}  // namespace

float halfToFloat(std::uint16_t half) noexcept {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1F;
  std::uint32_t mantissa = half & 0x3FFu;
  std::uint32_t bits = 0;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa != 0) {
    // A subnormal half is a normal float: shift the mantissa up to its leading one.
    int e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (static_cast<std::uint32_t>(e) << 23) | ((mantissa & 0x3FFu) << 13);
  } else {
    bits = sign;
  }
  return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x7F800000u) {  // infinity or NaN (kept a NaN)
    return static_cast<std::uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0));
  }
  if (magnitude >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // overflow
  if (magnitude < 0x33000001u) return sign;  // rounds to zero
  const int exponent = static_cast<int>(magnitude >> 23);
  std::uint32_t result = 0;
  std::uint32_t rest = 0;
  std::uint32_t halfway = 0;
  if (exponent >= 113) {  // a normal half: drop 13 mantissa bits
    result = (static_cast<std::uint32_t>(exponent - 112) << 10) | ((magnitude & 0x7FFFFFu) >> 13);
    rest = magnitude & 0x1FFFu;
    halfway = 0x1000u;
  } else {  // a subnormal half: shift the mantissa, with its leading one, into place
    const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    const int shift = 126 - exponent;
    result = mantissa >> shift;
    rest = mantissa & ((1u << shift) - 1);
    halfway = 1u << (shift - 1);
  }
  // Round to nearest even; a carry moves into the exponent, as it should.
  if (rest > halfway || (rest == halfway && (result & 1u))) ++result;
  return static_cast<std::uint16_t>(sign | result);
}

double srgbToLinear(double encoded) noexcept {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double linear) noexcept {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

SampleConverter::SampleConverter(SampleFormat from, SampleFormat to) noexcept
    : from_(from), to_(to) {}

void SampleConverter::convert(const std::uint8_t* from, std::uint8_t* to,
                              int count) const noexcept {
  const auto inStep = static_cast<std::size_t>(from_.pixelBytes());
  const auto outStep = static_cast<std::size_t>(to_.pixelBytes());
  if (from_ == to_) {
    std::memcpy(to, from, inStep * static_cast<std::size_t>(count));
    return;
  }
  for (int i = 0; i < count; ++i, from += inStep, to += outStep)
    writePixel(to_, from_.isFloat(), from_.isGrey(), readPixel(from_, from), to);
}

TColor colorOfSamples(SampleFormat format, const std::uint8_t* pixel) noexcept {
  std::uint8_t rgb[3];
  SampleConverter(format, kRgb8).convert(pixel, rgb, 1);
  return rgbColor(rgb[0], rgb[1], rgb[2]);
}

void samplesOfColor(SampleFormat format, TColor color, std::uint8_t* pixel) noexcept {
  if (color < 0) color = clBlack;
  const std::uint8_t rgb[3] = {redOf(color), greenOf(color), blueOf(color)};
  SampleConverter(kRgb8, format).convert(rgb, pixel, 1);
}

std::string describe(SampleFormat format) {
  static constexpr const char* kChannels[] = {"", "grey", "grey and alpha", "RGB", "RGBA"};
  const char* depth = format.type == SampleType::U8    ? "8-bit "
                      : format.type == SampleType::U16 ? "16-bit "
                      : format.type == SampleType::F16 ? "half-float "
                                                       : "float ";
  return depth + std::string(kChannels[std::clamp(format.channels, 0, 4)]);
}

}  // namespace vorrelind
