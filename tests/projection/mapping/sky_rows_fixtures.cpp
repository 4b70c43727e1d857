#include "sky_rows_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/pixels/sample_convert.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/sky_area_reference.h"
#include "projection/mapping/sky_reference.h"
#include "projection/mapping/sky_rows.h"

namespace vorrelind::test {
namespace {

std::uint32_t hash(int u, int v, int c) {
  std::uint32_t h = static_cast<std::uint32_t>(u) * 0x9E3779B1u ^
                    (static_cast<std::uint32_t>(v) + 0x51ED27u) * 0x85EBCA77u ^
                    (static_cast<std::uint32_t>(c) + 7u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

std::unique_ptr<TBitmap> blank(TextureKind kind, int width, int height) {
  switch (kind) {
    case TextureKind::Bgr24:
      return std::make_unique<TBitmap>(width, height, 24);
    case TextureKind::Grey8:
      return std::make_unique<TBitmap>(width, height, SampleFormat{1, SampleType::U8});
    case TextureKind::Rgba16:
      return std::make_unique<TBitmap>(width, height, SampleFormat{4, SampleType::U16});
    case TextureKind::RgbF32:
      return std::make_unique<TBitmap>(width, height, SampleFormat{3, SampleType::F32});
  }
  return nullptr;
}

// Fills every texel: sample(u, v, c) for a sample of `max` levels (0 for floats) as a fraction.
template <class Sample>
std::unique_ptr<TBitmap> filled(TextureKind kind, int width, int height, Sample sample) {
  auto texture = blank(kind, width, height);
  for (int v = 0; v < height; ++v) {
    std::uint8_t* row = texture->scanLine(v);
    for (int u = 0; u < width; ++u) switch (kind) {
        case TextureKind::Bgr24:
          for (int c = 0; c < 3; ++c)
            row[3 * u + c] = static_cast<std::uint8_t>(sample(u, v, c) * 255 + 0.5);
          break;
        case TextureKind::Grey8:
          row[u] = static_cast<std::uint8_t>(sample(u, v, 0) * 255 + 0.5);
          break;
        case TextureKind::Rgba16:
          for (int c = 0; c < 4; ++c) {
            const auto s = static_cast<std::uint16_t>(sample(u, v, c) * 65535 + 0.5);
            std::memcpy(row + 8 * u + 2 * c, &s, 2);
          }
          break;
        case TextureKind::RgbF32:
          for (int c = 0; c < 3; ++c) {
            const auto f = static_cast<float>(sample(u, v, c));
            std::memcpy(row + 12 * u + 4 * c, &f, 4);
          }
          break;
      }
  }
  return texture;
}

}  // namespace

const char* nameOf(TextureKind kind) {
  switch (kind) {
    case TextureKind::Bgr24:
      return "bgr24";
    case TextureKind::Grey8:
      return "grey8";
    case TextureKind::Rgba16:
      return "rgba16";
    case TextureKind::RgbF32:
      return "rgbf32";
  }
  return "?";
}

const char* nameOf(SkyInput::Kind kind) {
  switch (kind) {
    case SkyInput::Kind::Equirect:
      return "equirect";
    case SkyInput::Kind::Equirect180:
      return "equirect180";
    case SkyInput::Kind::Cube3x2:
      return "c3x2";
    case SkyInput::Kind::Cube6x1:
      return "c6x1";
    case SkyInput::Kind::Cube1x6:
      return "c1x6";
    case SkyInput::Kind::Fisheye:
      return "fisheye";
  }
  return "?";
}

const char* nameOf(Lens lens) {
  switch (lens) {
    case Lens::Equidistant:
      return "equidistant";
    case Lens::Equisolid:
      return "equisolid";
    case Lens::Stereographic:
      return "stereographic";
    case Lens::Orthographic:
      return "orthographic";
  }
  return "?";
}

const char* nameOf(Filter filter) {
  switch (filter) {
    case Filter::Nearest:
      return "nearest";
    case Filter::Bilinear:
      return "bilinear";
    case Filter::Bicubic:
      return "bicubic";
    case Filter::Area:
      return "area";
  }
  return "?";
}

std::unique_ptr<TBitmap> scatteredTexture(TextureKind kind, int width, int height) {
  return filled(kind, width, height,
                [](int u, int v, int c) { return (hash(u, v, c) >> 8) / 16777215.0; });
}

float flatValue(TextureKind kind) {
  switch (kind) {
    case TextureKind::Bgr24:
    case TextureKind::Grey8:
      return 153.0f / 255.0f;
    case TextureKind::Rgba16:
      return 39321.0f / 65535.0f;
    case TextureKind::RgbF32:
      return 0.375f;
  }
  return 0;
}

std::unique_ptr<TBitmap> flatTexture(TextureKind kind, int width, int height) {
  const double value = kind == TextureKind::RgbF32 ? 0.375 : 0.6;
  return filled(kind, width, height, [&](int, int, int) { return value; });
}

std::unique_ptr<TBitmap> resultFor(const TBitmap& texture, int width, int height) {
  auto result = texture.isSampled()
                    ? std::make_unique<TBitmap>(width, height, texture.sampleFormat())
                    : std::make_unique<TBitmap>(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = result->scanLine(y);
    for (std::size_t i = 0; i < result->stride(); ++i)
      row[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29 + static_cast<std::size_t>(y) * 13));
  }
  return result;
}

void projectSkyRows(const TBitmap& texture, const SkyJob& job, int width, int height,
                    TBitmap& target, Order order) {
  const SkyRows rows(texture, job, width, height, target.Width(), target);
  EncodeCache cache;
  // Bands of 5 rows, so that a band's columns are made down several rows.
  for (int Y = 0; Y < height; Y += 5) {
    const int end = std::min(Y + 5, height);
    if (order == Order::TopDown) {
      rows.fillBand(Y, end, target, Y, 1, cache);
    } else {
      rows.fillBand(Y, end, target, height - 1 - Y, -1, cache);
    }
  }
}

void projectReference(const TBitmap& texture, const SkyJob& job, TBitmap& result) {
  if (job.sampling.filter == Filter::Area) return ProjectSkyAreaReference(texture, job, result);
  ProjectSkyReference(texture, job, result);
}

std::unique_ptr<TBitmap> flipped(const TBitmap& bitmap) {
  auto result =
      bitmap.isSampled()
          ? std::make_unique<TBitmap>(bitmap.Width(), bitmap.Height(), bitmap.sampleFormat())
          : std::make_unique<TBitmap>(bitmap.Width(), bitmap.Height(), bitmap.bitsPerPixel());
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(result->scanLine(bitmap.Height() - 1 - y), bitmap.scanLine(y), bitmap.stride());
  return result;
}

std::vector<std::uint8_t> pixelBytes(const TBitmap& bitmap) {
  const std::size_t length =
      static_cast<std::size_t>(bitmap.Width()) *
      static_cast<std::size_t>(bitmap.isSampled() ? bitmap.sampleFormat().pixelBytes()
                                                  : bitmap.bitsPerPixel() / 8);
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < bitmap.Height(); ++y)
    bytes.insert(bytes.end(), bitmap.scanLine(y), bitmap.scanLine(y) + length);
  return bytes;
}

float floatSample(const TBitmap& bitmap, int x, int y, int c, int channels) {
  float f;
  std::memcpy(&f, bitmap.scanLine(y) + 4 * static_cast<std::size_t>(channels * x + c), 4);
  return f;
}

}  // namespace vorrelind::test
