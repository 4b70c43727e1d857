#include "batch/raw/raw_format.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "imaging/picture_formats.h"

namespace vorrelind::batch {
namespace {

constexpr SampleFormat kGrey8{1, SampleType::U8};

constexpr RawFormat kFormats[] = {
    {"gray", 1, kGrey8, false, false, false},
    {"rgb24", 1, {3, SampleType::U8}, false, false, false},
    {"bgr24", 1, {3, SampleType::U8}, false, false, true},
    {"rgba", 1, {4, SampleType::U8}, false, false, false},
    {"rgb48le", 1, {3, SampleType::U16}, false, false, false},
    {"yuv444p", 3, kGrey8, false, true, false},
    {"yuv420p", 3, kGrey8, true, true, false},
};

std::int32_t readSide(std::string_view text, std::string_view whole) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
    throw std::invalid_argument("'" + std::string(whole) +
                                "' is not a frame size WxH of positive whole numbers");
  return value;
}

}  // namespace

const RawFormat* rawFormatNamed(std::string_view name) noexcept {
  for (const RawFormat& format : kFormats)
    if (format.name == name) return &format;
  return nullptr;
}

std::string rawFormatNames() {
  std::string names;
  for (const RawFormat& format : kFormats)
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  return names;
}

RawVideo parseRawVideo(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view size = text.substr(0, colon);
  const std::size_t x = size.find('x');
  if (x == std::string_view::npos)
    throw std::invalid_argument("'" + std::string(text) + "' is not WxH or WxH:FORMAT");
  RawVideo video{readSide(size.substr(0, x), text), readSide(size.substr(x + 1), text),
                 rawFormatNamed("yuv420p")};
  if (colon != std::string_view::npos) {
    const std::string_view name = text.substr(colon + 1);
    video.format = rawFormatNamed(name);
    if (video.format == nullptr)
      throw std::invalid_argument("unknown raw pixel format '" + std::string(name) + "' (" +
                                  rawFormatNames() + ")");
  }
  if (static_cast<long long>(video.width) * video.height > kMaxPicturePixels)
    throw std::invalid_argument("frames of " + std::string(size) + " have more than " +
                                std::to_string(kMaxPicturePixels) + " pixels");
  return video;
}

std::array<std::uint8_t, 3> limitedYCbCr(TColor colour) noexcept {
  const double r = redOf(colour);
  const double g = greenOf(colour);
  const double b = blueOf(colour);
  const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
  return {byte(y), byte(cb), byte(cr)};
}

}  // namespace vorrelind::batch
