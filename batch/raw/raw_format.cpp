#include "batch/raw/raw_format.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "imaging/picture_formats.h"

namespace vorrelind::batch {
namespace {

using enum PlaneRole;

constexpr SampleFormat kU8{1, SampleType::U8};
constexpr SampleFormat kU16{1, SampleType::U16};
constexpr SampleFormat kF32{1, SampleType::F32};
constexpr std::array<PlaneRole, 4> kInterleaved{Pixels};
constexpr std::array<PlaneRole, 4> kYCbCr{Luma, Cb, Cr};
constexpr std::array<PlaneRole, 4> kYCbCrA{Luma, Cb, Cr, Alpha};
// ffmpeg's planar RGB holds green, then blue, then red.
constexpr std::array<PlaneRole, 4> kGbr{Green, Blue, Red};

// One row a format.
constexpr RawFormat kFormats[] = {
    {.name = "gray", .roles = kInterleaved, .samples = kU8},
    {.name = "gray16le", .roles = kInterleaved, .samples = kU16, .depth = 16},
    {.name = "rgb24", .roles = kInterleaved, .samples = kRgb8, .redBlueSwapped = true},
    {.name = "bgr24", .roles = kInterleaved, .samples = kRgb8},
    {.name = "rgba", .roles = kInterleaved, .samples = {4, SampleType::U8}},
    {.name = "rgb48le", .roles = kInterleaved, .samples = {3, SampleType::U16}, .depth = 16},
    {.name = "rgba64le", .roles = kInterleaved, .samples = {4, SampleType::U16}, .depth = 16},
    {.name = "gbrp", .roles = kGbr, .planes = 3, .samples = kU8},
    {.name = "gbrp16le", .roles = kGbr, .planes = 3, .samples = kU16, .depth = 16},
    {.name = "gbrpf32le", .roles = kGbr, .planes = 3, .samples = kF32, .depth = 32},
    {.name = "yuv444p", .roles = kYCbCr, .planes = 3, .samples = kU8},
    {.name = "yuv422p", .roles = kYCbCr, .planes = 3, .samples = kU8, .chromaShiftAcross = 1},
    {.name = "yuv420p",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU8,
     .chromaShiftAcross = 1,
     .chromaShiftDown = 1},
    {.name = "yuvj444p",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU8,
     .impliedRange = RawRange::Pc},
    {.name = "yuvj422p",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU8,
     .chromaShiftAcross = 1,
     .impliedRange = RawRange::Pc},
    {.name = "yuvj420p",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU8,
     .chromaShiftAcross = 1,
     .chromaShiftDown = 1,
     .impliedRange = RawRange::Pc},
    {.name = "yuv444p10le", .roles = kYCbCr, .planes = 3, .samples = kU16, .depth = 10},
    {.name = "yuv422p10le",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU16,
     .depth = 10,
     .chromaShiftAcross = 1},
    {.name = "yuv420p10le",
     .roles = kYCbCr,
     .planes = 3,
     .samples = kU16,
     .depth = 10,
     .chromaShiftAcross = 1,
     .chromaShiftDown = 1},
    {.name = "yuva444p10le", .roles = kYCbCrA, .planes = 4, .samples = kU16, .depth = 10},
};

// The plane projector halves the mapping across (4:2:2) or both ways (4:2:0), nothing else.
static_assert(std::ranges::all_of(kFormats, [](const RawFormat& format) {
  return format.chromaShiftAcross <= 1 && format.chromaShiftDown <= format.chromaShiftAcross;
}));

std::int32_t readSide(std::string_view text, std::string_view whole) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
    throw std::invalid_argument("'" + std::string(whole) +
                                "' is not a frame size WxH of positive whole numbers");
  return value;
}

std::string namesWhere(bool (*keep)(const RawFormat&)) {
  std::string names;
  for (const RawFormat& format : kFormats)
    if (keep(format)) names += (names.empty() ? "" : ", ") + std::string(format.name);
  return names;
}

}  // namespace

bool RawFormat::hasAlpha() const noexcept {
  const auto end = roles.begin() + planes;
  return samples.hasAlpha() || std::find(roles.begin(), end, Alpha) != end;
}

std::span<const RawFormat> rawFormats() noexcept {
  return kFormats;
}

const RawFormat* rawFormatNamed(std::string_view name) noexcept {
  for (const RawFormat& format : kFormats)
    if (format.name == name) return &format;
  return nullptr;
}

std::string rawFormatNames() {
  return namesWhere([](const RawFormat&) { return true; });
}

std::string rawAlphaFormatNames() {
  return namesWhere([](const RawFormat& format) { return format.hasAlpha(); });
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

}  // namespace vorrelind::batch
