// Textures and canvases of deep, grey or alpha samples: each pixel takes the very texel the
// 24-bit projection picks, copied byte for byte when the canvas holds the texture's samples and
// converted when it does not.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/pixels/sample_convert.h"
#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

constexpr std::int32_t kN = 97;
constexpr int kW = 360;
constexpr int kTextureHeight = 91;

// A deterministic, distinct-enough value for sample k of texel (u, v), of the format's type
// (floats include values past [0, 1]).
void fillTexel(SampleFormat format, int u, int v, std::uint8_t* out) {
  for (int k = 0; k < format.channels; ++k) {
    const std::uint32_t h =
        static_cast<std::uint32_t>(texelCode(u, v)) * 31u + static_cast<std::uint32_t>(k) * 0x9E37u;
    std::uint8_t* p = out + k * format.sampleBytes();
    switch (format.type) {
      case SampleType::U8:
        *p = static_cast<std::uint8_t>(h);
        break;
      case SampleType::U16: {
        const auto s = static_cast<std::uint16_t>(h);
        std::memcpy(p, &s, 2);
        break;
      }
      case SampleType::F16: {
        const std::uint16_t s = floatToHalf(static_cast<float>(h % 1400) / 1000.0f - 0.2f);
        std::memcpy(p, &s, 2);
        break;
      }
      case SampleType::F32: {
        const float s = static_cast<float>(h % 140000) / 100000.0f - 0.2f;
        std::memcpy(p, &s, 4);
        break;
      }
    }
  }
}

struct Texture {
  std::unique_ptr<TBitmap> bitmap;
  std::optional<SampleFormat> samples;  // none: the coded 24-bit texture
};

Texture makeTexture(std::optional<SampleFormat> samples) {
  if (!samples) return {codedTexture(kW, kTextureHeight, 24), std::nullopt};
  auto texture = std::make_unique<TBitmap>(kW, kTextureHeight, *samples);
  for (int v = 0; v < kTextureHeight; ++v)
    for (int u = 0; u < kW; ++u)
      fillTexel(*samples, u, v,
                texture->scanLine(v) + static_cast<std::size_t>(u) * samples->pixelBytes());
  return {std::move(texture), samples};
}

std::unique_ptr<TBitmap> makeCanvas(std::optional<SampleFormat> samples) {
  return samples ? std::make_unique<TBitmap>(kN, kN, *samples)
                 : std::make_unique<TBitmap>(kN, kN, 24);
}

struct SampledCase {
  const char* name;
  std::optional<SampleFormat> texture;
  std::optional<SampleFormat> canvas;
};

class SampledGather : public ::testing::TestWithParam<SampledCase> {};

TEST_P(SampledGather, EachPixelIsThePickedTexelInTheCanvasSamples) {
  const SampledCase& c = GetParam();
  // Which texel each pixel takes, from a 24-bit run over coded texels.
  const auto coded = codedTexture(kW, kTextureHeight, 24);
  TBitmap picked(kN, kN, 24);
  runProjection(Path::Fast, *coded, picked, kN, kW);
  std::map<TColor, std::pair<int, int>> texelOf;
  for (int v = 0; v < kTextureHeight; ++v)
    for (int u = 0; u < kW; ++u) texelOf[texelCode(u, v)] = {u, v};

  Texture texture = makeTexture(c.texture);
  auto canvas = makeCanvas(c.canvas);
  runProjection(Path::Fast, *texture.bitmap, *canvas, kN, kW);

  const SampleFormat out = canvas->sampleFormat();
  const auto bytes = static_cast<std::size_t>(out.pixelBytes());
  std::vector<std::uint8_t> black(bytes), expected(bytes);
  samplesOfColor(out, clBlack, black.data());
  int inside = 0;
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) {
      const auto found = texelOf.find(picked.pixel(x, y));
      if (found == texelOf.end()) {
        expected = black;
      } else {
        ++inside;
        const auto [u, v] = found->second;
        if (texture.samples) {
          std::vector<std::uint8_t> texel(static_cast<std::size_t>(texture.samples->pixelBytes()));
          fillTexel(*texture.samples, u, v, texel.data());
          SampleConverter(*texture.samples, out).convert(texel.data(), expected.data(), 1);
        } else {
          samplesOfColor(out, texelCode(u, v), expected.data());
        }
      }
      if (!canvas->isSampled()) {
        // A 24-bit canvas: the colour the texel converts to.
        TColor colour = clBlack;
        if (found != texelOf.end() && texture.samples) {
          std::vector<std::uint8_t> texel(static_cast<std::size_t>(texture.samples->pixelBytes()));
          fillTexel(*texture.samples, found->second.first, found->second.second, texel.data());
          colour = colorOfSamples(*texture.samples, texel.data());
        }
        ASSERT_EQ(canvas->pixel(x, y), colour) << x << ", " << y;
        continue;
      }
      const std::uint8_t* actual = canvas->scanLine(y) + bytes * static_cast<std::size_t>(x);
      ASSERT_EQ(std::vector<std::uint8_t>(actual, actual + bytes), expected) << x << ", " << y;
    }
  }
  EXPECT_GT(inside, kN * kN / 2);
}

const SampleFormat kRgb16{3, SampleType::U16};
const SampleFormat kRgbaFloat{4, SampleType::F32};
const SampleFormat kGreyHalf{1, SampleType::F16};
const SampleFormat kRgba16{4, SampleType::U16};
const SampleFormat kGrey8{1, SampleType::U8};

INSTANTIATE_TEST_SUITE_P(
    Formats, SampledGather,
    ::testing::Values(SampledCase{"Rgb16IntoRgb16", kRgb16, kRgb16},
                      SampledCase{"RgbaFloatIntoRgbaFloat", kRgbaFloat, kRgbaFloat},
                      SampledCase{"GreyHalfIntoRgb16", kGreyHalf, kRgb16},
                      SampledCase{"Grey8Into24Bit", kGrey8, std::nullopt},
                      SampledCase{"RgbaFloatInto24Bit", kRgbaFloat, std::nullopt},
                      SampledCase{"Coded24BitIntoRgba16", std::nullopt, kRgba16}),
    [](const ::testing::TestParamInfo<SampledCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace vorrelind::test
