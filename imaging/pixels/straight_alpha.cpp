#include "imaging/pixels/straight_alpha.h"

#include <cstring>

#include "imaging/pixels/sample_convert.h"

namespace vorrelind {
namespace {

template <typename T>
T load(const std::uint8_t* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void save(std::uint8_t* at, T value) noexcept {
  std::memcpy(at, &value, sizeof value);
}

// Rounded to nearest, halves up, in integers: the result is exact for every pair.
template <typename T>
void unpremultiplyIntegers(std::uint8_t* row, int width, int colours) noexcept {
  constexpr std::uint64_t kMax = T(~T(0));
  const int channels = colours + 1;
  for (int x = 0; x < width; ++x) {
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * channels * sizeof(T);
    const std::uint64_t alpha = load<T>(pixel + colours * sizeof(T));
    if (alpha == kMax) continue;
    for (int c = 0; c < colours; ++c) {
      std::uint8_t* at = pixel + c * sizeof(T);
      const std::uint64_t colour = load<T>(at);
      const std::uint64_t straight = alpha == 0 ? 0 : (colour * kMax + alpha / 2) / alpha;
      save(at, static_cast<T>(straight < kMax ? straight : kMax));
    }
  }
}

void unpremultiplyFloats(std::uint8_t* row, int width, int colours) noexcept {
  const int channels = colours + 1;
  for (int x = 0; x < width; ++x) {
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * channels * 4;
    const auto alpha = load<float>(pixel + colours * 4);
    if (alpha == 1.0f) continue;
    for (int c = 0; c < colours; ++c) {
      std::uint8_t* at = pixel + c * 4;
      save(at, alpha == 0.0f ? 0.0f : load<float>(at) / alpha);
    }
  }
}

void unpremultiplyHalves(std::uint8_t* row, int width, int colours) noexcept {
  const int channels = colours + 1;
  for (int x = 0; x < width; ++x) {
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * channels * 2;
    const float alpha = halfToFloat(load<std::uint16_t>(pixel + colours * 2));
    if (alpha == 1.0f) continue;
    for (int c = 0; c < colours; ++c) {
      std::uint8_t* at = pixel + c * 2;
      const float straight = alpha == 0.0f ? 0.0f : halfToFloat(load<std::uint16_t>(at)) / alpha;
      save(at, floatToHalf(straight));
    }
  }
}

}  // namespace

void unpremultiplyRow(SampleFormat format, std::uint8_t* row, int width) noexcept {
  const int colours = format.channels - 1;
  switch (format.type) {
    case SampleType::U8:
      return unpremultiplyIntegers<std::uint8_t>(row, width, colours);
    case SampleType::U16:
      return unpremultiplyIntegers<std::uint16_t>(row, width, colours);
    case SampleType::F16:
      return unpremultiplyHalves(row, width, colours);
    case SampleType::F32:
      return unpremultiplyFloats(row, width, colours);
  }
}

}  // namespace vorrelind
