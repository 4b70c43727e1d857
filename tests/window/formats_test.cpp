// Deep, grey, alpha and float pictures in the window: "Project" from and into them, what the
// canvas shows, and the file the result is saved as.

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/color.h"
#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/sample_convert.h"
#include "imaging/png/png_io.h"
#include "imaging/tiff/tiff_io.h"
#include "projection/exact/fisheye_reference.h"
#include "tests/window/window_fixture.h"

namespace vorrelind {

// Table rows name their format.
static void PrintTo(FileFormat format, std::ostream* out) {
  *out << formatName(format);
}

namespace {

using namespace testing_support;

constexpr int kTextureWidth = 64;
constexpr int kTextureHeight = 32;
constexpr int kN = 48;

// A pixel's samples in its format's order (red, green, blue for a 24-bit BGR bitmap).
std::vector<std::uint8_t> samplesAt(const TBitmap& bitmap, int x, int y) {
  const SampleFormat format = bitmap.sampleFormat();
  const auto bytes = static_cast<std::size_t>(format.pixelBytes());
  const std::uint8_t* p = bitmap.scanLine(y) + bytes * static_cast<std::size_t>(x);
  if (!bitmap.isSampled()) return {p[2], p[1], p[0]};
  return {p, p + bytes};
}

// A texture whose every texel differs from the others in each sample: integers spread over
// their range, floats past [0, 1] on both sides too (they must pass through as they are).
std::unique_ptr<TBitmap> distinctTexture(SampleFormat format) {
  auto bitmap = std::make_unique<TBitmap>(kTextureWidth, kTextureHeight, format);
  const int step = format.sampleBytes();
  for (int y = 0; y < kTextureHeight; ++y) {
    std::uint8_t* p = bitmap->scanLine(y);
    for (int x = 0; x < kTextureWidth; ++x) {
      for (int c = 0; c < format.channels; ++c, p += step) {
        const auto n = static_cast<std::uint32_t>((y * kTextureWidth + x) * 4 + c);
        const std::uint32_t hash = n * 2654435761u;
        const float value = static_cast<float>(n % 997) / 400.0f - 0.5f;
        switch (format.type) {
          case SampleType::U8:
            *p = static_cast<std::uint8_t>(hash >> 24);
            break;
          case SampleType::U16: {
            const auto s = static_cast<std::uint16_t>(hash >> 16);
            std::memcpy(p, &s, 2);
            break;
          }
          case SampleType::F16: {
            const std::uint16_t s = floatToHalf(value);
            std::memcpy(p, &s, 2);
            break;
          }
          case SampleType::F32:
            std::memcpy(p, &value, 4);
            break;
        }
      }
    }
  }
  return bitmap;
}

// Which texel the projection gives each canvas pixel (-1 outside the disc), by the reference
// resampling of a texture whose colours number its texels.
std::vector<int> chosenTexels() {
  TBitmap numbered(kTextureWidth, kTextureHeight, 24);
  for (int y = 0; y < kTextureHeight; ++y) {
    for (int x = 0; x < kTextureWidth; ++x)
      numbered.setPixel(x, y, static_cast<TColor>(y * kTextureWidth + x + 1));
  }
  TBitmap canvas(kN, kN, 24);
  ProjectFisheyeReference([&]() -> TBitmap& { return numbered; },
                          [&]() -> TBitmap& { return canvas; }, kN, kTextureWidth, {});
  std::vector<int> chosen;
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) chosen.push_back(static_cast<int>(canvas.pixel(x, y)) - 1);
  }
  return chosen;
}

struct SamplesCase {
  const char* name;
  SampleFormat texture;
  SampleFormat canvas;  // kRgb8: a 24-bit canvas

  friend void PrintTo(const SamplesCase& row, std::ostream* out) { *out << row.name; }
};

class ProjectSamples : public WindowTest, public testing::WithParamInterface<SamplesCase> {};

// Each canvas pixel takes its texel's samples: exactly where the canvas has the texture's own
// samples, converted otherwise. The canvas keeps its samples, shows them in 8 bits, and, made in
// memory and so a BMP canvas, is saved as a 24-bit BMP of what it shows.
TEST_P(ProjectSamples, EachPixelTakesItsTexelsSamples) {
  const SamplesCase& c = GetParam();
  writeStartFiles();
  open();
  std::unique_ptr<TBitmap> texture = distinctTexture(c.texture);
  const TBitmap& textureKept = *texture;
  form->Ima_cyl->Picture().Assign(std::move(texture));
  form->Ima_fish->Picture().Assign(std::make_unique<TBitmap>(kN, kN, c.canvas));
  form->Edit1->setText(std::to_string(kN));
  form->Button1->click();
  ASSERT_TRUE(errors.messages().empty()) << errors.messages()[0];

  ASSERT_NE(canvas(), nullptr);
  ASSERT_EQ(canvas()->sampleFormat(), c.canvas);
  const SampleConverter convert(c.texture, c.canvas);
  // Outside the disc: opaque black.
  std::vector<std::uint8_t> black(static_cast<std::size_t>(c.canvas.pixelBytes()));
  samplesOfColor(c.canvas, clBlack, black.data());
  const std::vector<int> chosen = chosenTexels();
  int inside = 0;
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) {
      const int texel = chosen[static_cast<std::size_t>(y * kN + x)];
      std::vector<std::uint8_t> expected = black;
      if (texel >= 0) {
        ++inside;
        const std::vector<std::uint8_t> source =
            samplesAt(textureKept, texel % kTextureWidth, texel / kTextureWidth);
        convert.convert(source.data(), expected.data(), 1);
      }
      ASSERT_EQ(samplesAt(*canvas(), x, y), expected) << "at (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(inside, kN * kN / 2);

  // 256 / 48 device pixels a canvas pixel: device pixel 128 shows canvas pixel 24.
  EXPECT_EQ(shownPixel(*form->Ima_fish, 128, 128), toRgb32(canvas()->pixel(24, 24)));
  ASSERT_TRUE(exists("FE.bmp"));
  const auto saved = readBitmap("FE.bmp");
  EXPECT_EQ(saved->bitsPerPixel(), 24);
  EXPECT_TRUE(samePixels(*canvas(), *saved));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectSamples,
    testing::Values(SamplesCase{"rgb16", {3, SampleType::U16}, {3, SampleType::U16}},
                    SamplesCase{"rgba16", {4, SampleType::U16}, {4, SampleType::U16}},
                    SamplesCase{"grey16", {1, SampleType::U16}, {1, SampleType::U16}},
                    SamplesCase{"grey_alpha8", {2, SampleType::U8}, {2, SampleType::U8}},
                    SamplesCase{"half_rgba", {4, SampleType::F16}, {4, SampleType::F16}},
                    SamplesCase{"float_rgb", {3, SampleType::F32}, {3, SampleType::F32}},
                    SamplesCase{"rgb16_into_24_bits", {3, SampleType::U16}, kRgb8},
                    SamplesCase{"float_into_24_bits", {1, SampleType::F32}, kRgb8},
                    SamplesCase{"24_bits_into_rgb16", kRgb8, {3, SampleType::U16}},
                    SamplesCase{"rgb16_into_float", {3, SampleType::U16}, {3, SampleType::F32}}),
    [](const auto& row) { return std::string(row.param.name); });

class CanvasFormat : public WindowTest, public testing::WithParamInterface<FileFormat> {};

// A canvas read from a PNG, TIFF, JPEG or OpenEXR file is saved in that format, under the
// result's usual name.
TEST_P(CanvasFormat, IsTheResultsFormat) {
  const FileFormat format = GetParam();
  // Samples each format holds as they are.
  const SampleFormat samples = format == &kJpegFormat  ? kRgb8
                               : format == &kExrFormat ? SampleFormat{3, SampleType::F16}
                                                       : SampleFormat{3, SampleType::U16};
  writeStartFiles();
  open();
  auto made = std::make_unique<TBitmap>(kN, kN, samples);
  made->setFileFormat(format);
  form->Ima_fish->Picture().Assign(std::move(made));
  form->Edit1->setText(std::to_string(kN));
  form->Button1->click();
  ASSERT_TRUE(errors.messages().empty()) << errors.messages()[0];

  ASSERT_TRUE(exists("FE.bmp"));
  const auto saved = readPictureFile(format, "FE.bmp");
  EXPECT_EQ(saved->sampleFormat(), samples);
  EXPECT_EQ(saved->Width(), kN);
  if (format == &kJpegFormat) return;  // lossy
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x)
      ASSERT_EQ(samplesAt(*saved, x, y), samplesAt(*canvas(), x, y)) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CanvasFormat,
                         testing::Values(&kPngFormat, &kTiffFormat, &kJpegFormat, &kExrFormat),
                         [](const auto& row) { return std::string(formatName(row.param)); });

}  // namespace
}  // namespace vorrelind
