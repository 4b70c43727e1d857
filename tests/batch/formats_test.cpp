// The real vorrelind-batch on textures and results of every file format: the result's format
// from its name, deep samples passed through exactly where the format holds them and converted
// where it does not, and results a format cannot hold refused before any work.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/bmp/bmp_io.h"
#include "imaging/exr/exr_io.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/exact/fisheye.h"
#include "tests/batch/file_text.h"
#include "tests/batch/run_tool.h"
#include "tests/batch/tool_folder.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using testing_util::Outcome;
using testing_util::readText;
using testing_util::runBatch;

constexpr std::int32_t kN = 64;

// A texture whose every texel differs from its neighbours in every sample.
std::unique_ptr<TBitmap> texture(SampleFormat samples, int width = 96, int height = 48) {
  auto bitmap = std::make_unique<TBitmap>(width, height, samples);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap->scanLine(y) + static_cast<std::size_t>(x) * samples.pixelBytes();
      for (int k = 0; k < samples.channels; ++k) {
        const std::uint32_t h = static_cast<std::uint32_t>(x * 7919 + y * 104729 + k * 31337);
        std::uint8_t* s = p + k * samples.sampleBytes();
        if (samples == kRgb8) {
          s = p + (2 - k);  // BGR
          *s = static_cast<std::uint8_t>(h * 2654435761u >> 24);
          continue;
        }
        switch (samples.type) {
          case SampleType::U8:
            *s = static_cast<std::uint8_t>(h * 2654435761u >> 24);
            break;
          case SampleType::U16: {
            const auto v = static_cast<std::uint16_t>(h * 2654435761u >> 16);
            std::memcpy(s, &v, 2);
            break;
          }
          case SampleType::F16: {
            const std::uint16_t v = floatToHalf(static_cast<float>(h % 1300) / 1000.0f - 0.1f);
            std::memcpy(s, &v, 2);
            break;
          }
          case SampleType::F32: {
            const float v = static_cast<float>(h % 130000) / 100000.0f - 0.1f;
            std::memcpy(s, &v, 4);
            break;
          }
        }
      }
    }
  }
  return bitmap;
}

// What the projection makes of the texture in a new canvas of these samples.
std::unique_ptr<TBitmap> projected(TBitmap& source, SampleFormat canvasSamples) {
  auto canvas = std::make_unique<TBitmap>(kN, kN, canvasSamples);
  ProjectFisheye([&]() -> TBitmap& { return source; }, [&]() -> TBitmap& { return *canvas; }, kN,
                 source.Width(), [](std::int64_t) {});
  return canvas;
}

std::vector<std::uint8_t> rowsOf(const TBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  const std::size_t used = static_cast<std::size_t>(bitmap.Width()) *
                           static_cast<std::size_t>(bitmap.bitsPerPixel() / 8);
  for (int y = 0; y < bitmap.Height(); ++y)
    bytes.insert(bytes.end(), bitmap.scanLine(y), bitmap.scanLine(y) + used);
  return bytes;
}

const TBitmap& bitmapOf(const TPicture& picture) {
  return static_cast<const TBitmap&>(*picture.Graphic());
}

using FormatsTest = testing_util::ToolFolder;

TEST_F(FormatsTest, TheResultsFormatFollowsTheOutputNameOrTheFormatOption) {
  const auto source = texture(kRgb8);
  writePictureFile(*source, &kBmpFormat, at("t.bmp"));
  ASSERT_EQ(run({"-n", "64", "-o", "plain.bmp", "t.bmp"}).status, 0);
  TPicture plain;
  plain.LoadFromFile(at("plain.bmp"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* result;
    std::string magic;
    bool lossless;
  };
  const Case cases[] = {
      {"output .png", {"-o", "r.png"}, "r.png", "\x89PNG", true},
      {"output .JPEG", {"-o", "r.JPEG"}, "r.JPEG", "\xFF\xD8\xFF", false},
      {"format jpg", {"--format", "jpg"}, "tFE.jpg", "\xFF\xD8\xFF", false},
      {"format .TIFF keeps its spelling", {"--format", ".TIFF"}, "tFE.TIFF", "II*", true},
      {"format exr", {"--format=exr"}, "tFE.exr", std::string("\x76\x2F\x31\x01", 4), true},
      {"output's own extension wins", {"--format", "exr", "-o", "r.tif"}, "r.tif", "II*", true},
      {"another extension takes --format",
       {"--format", "png", "-o", "r.dat"},
       "r.dat",
       "\x89PNG",
       false},
      {"another extension alone stays BMP", {"-o", "r.out"}, "r.out", "BM", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-n", "64"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("t.bmp");
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
    const std::string bytes = readText(folder_ / c.result);
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.name;
    if (!c.lossless) continue;
    TPicture result;
    result.LoadFromFile(at(c.result));
    const TBitmap& got = bitmapOf(result);
    ASSERT_EQ(got.Width(), kN) << c.name;
    ASSERT_EQ(got.Height(), kN) << c.name;
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x)
        ASSERT_EQ(got.pixel(x, y), bitmapOf(plain).pixel(x, y))
            << c.name << " at " << x << ", " << y;
  }
}

struct DeepCase {
  const char* name;
  const char* extension;
  SampleFormat samples;
};

class DeepTextures : public FormatsTest, public ::testing::WithParamInterface<DeepCase> {};

// A texture's samples reach the result as they are, where the result's format holds them.
TEST_P(DeepTextures, PassTheirSamplesThroughExactly) {
  const DeepCase& c = GetParam();
  const FileFormat format = *formatOfExtension(c.extension);
  auto source = texture(c.samples);
  source->setIccProfile(format == &kExrFormat ? std::vector<std::uint8_t>{}
                                              : std::vector<std::uint8_t>(200, 0x5A));
  const std::string name = std::string("t.") + c.extension;
  writePictureFile(*source, format, at(name));
  TPicture loaded;  // what the file holds, as the tool reads it
  loaded.LoadFromFile(at(name));
  TBitmap& held = const_cast<TBitmap&>(bitmapOf(loaded));
  ASSERT_EQ(held.sampleFormat(), c.samples);

  const Outcome outcome = run({"-n", "64", "--format", c.extension, name});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  TPicture result;
  result.LoadFromFile(at(std::string("tFE.") + c.extension));
  const TBitmap& got = bitmapOf(result);
  EXPECT_EQ(got.sampleFormat(), c.samples);
  EXPECT_EQ(rowsOf(got), rowsOf(*projected(held, c.samples)));
  EXPECT_EQ(got.iccProfile(), held.iccProfile());
}

INSTANTIATE_TEST_SUITE_P(Formats, DeepTextures,
                         ::testing::Values(DeepCase{"Png16Rgb", "png", {3, SampleType::U16}},
                                           DeepCase{"Png8GreyAlpha", "png", {2, SampleType::U8}},
                                           DeepCase{"Tiff16Rgba", "tif", {4, SampleType::U16}},
                                           DeepCase{"TiffFloatGrey", "tif", {1, SampleType::F32}},
                                           DeepCase{"ExrHalfRgb", "exr", {3, SampleType::F16}},
                                           DeepCase{"ExrFloatRgba", "exr", {4, SampleType::F32}}),
                         [](const ::testing::TestParamInfo<DeepCase>& param) {
                           return std::string(param.param.name);
                         });

struct NarrowCase {
  const char* name;
  const char* texture;  // extension
  SampleFormat samples;
  const char* result;  // extension
  SampleFormat held;   // what the result holds
};

class NarrowerResults : public FormatsTest, public ::testing::WithParamInterface<NarrowCase> {};

// Where the result's format cannot hold the texture's samples, each texel is converted.
TEST_P(NarrowerResults, ConvertTheChosenTexels) {
  const NarrowCase& c = GetParam();
  auto source = texture(c.samples);
  const std::string name = std::string("t.") + c.texture;
  writePictureFile(*source, *formatOfExtension(c.texture), at(name));
  TPicture loaded;
  loaded.LoadFromFile(at(name));

  const Outcome outcome = run({"-n", "64", "--format", c.result, name});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  TPicture result;
  result.LoadFromFile(at(std::string("tFE.") + c.result));
  const TBitmap& got = bitmapOf(result);
  EXPECT_EQ(got.sampleFormat(), c.held);
  EXPECT_EQ(rowsOf(got), rowsOf(*projected(const_cast<TBitmap&>(bitmapOf(loaded)), c.held)));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NarrowerResults,
    ::testing::Values(
        NarrowCase{"Png16IntoBmp", "png", {3, SampleType::U16}, "bmp", kRgb8},
        NarrowCase{"TiffFloatIntoPng", "tif", {3, SampleType::F32}, "png", {3, SampleType::U16}},
        NarrowCase{
            "ExrHalfAlphaIntoTiff", "exr", {4, SampleType::F16}, "tif", {4, SampleType::F32}},
        NarrowCase{"Tiff16GreyIntoExr", "tif", {1, SampleType::U16}, "exr", {1, SampleType::F32}}),
    [](const ::testing::TestParamInfo<NarrowCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(FormatsTest, AJpegTextureGivesTheResultOfABmpOfItsDecodedPixels) {
  const auto source = texture(kRgb8, 400, 200);
  writePictureFile(*source, &kJpegFormat, at("t.jpg"));
  TPicture decoded;
  decoded.LoadFromFile(at("t.jpg"));
  writePictureFile(bitmapOf(decoded), &kBmpFormat, at("d.bmp"));
  ASSERT_EQ(run({"-n", "150", "t.jpg", "d.bmp"}).status, 0);
  EXPECT_EQ(readText(folder_ / "tFE.bmp"), readText(folder_ / "dFE.bmp"));
}

TEST_F(FormatsTest, ResultsTheFormatCannotHoldAreRefusedBeforeAnyWork) {
  const auto source = texture(kRgb8);
  writePictureFile(*source, &kBmpFormat, at("t.bmp"));
  const Outcome outcome = run({"-n", "65501", "--format", "jpg", "t.bmp"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("at most 65500 pixels a side"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(folder_ / "tFE.jpg"));
}

}  // namespace
