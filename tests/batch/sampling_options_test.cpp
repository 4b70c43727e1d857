// vorrelind-batch's filters, aims and outside colours, run for real: the defaults keep the exact
// result, frame sequences through the shared footprints match single textures, transparency
// reaches the file, and bad values are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/bmp/bmp_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "tests/batch/file_text.h"
#include "tests/batch/run_tool.h"
#include "tests/batch/tool_folder.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using testing_util::Outcome;
using testing_util::readText;
using testing_util::runBatch;

// A 24-bit texture with detail in every direction.
void writeTexture(const std::string& path, int width, int height, int seed) {
  TBitmap bitmap(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.setPixel(x, y,
                      rgbColor(static_cast<std::uint8_t>(x * 7 + seed),
                               static_cast<std::uint8_t>(y * 13 + x * seed),
                               static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) * 200 + seed)));
  writePictureFile(bitmap, &kBmpFormat, path);
}

using SamplingOptions = testing_util::ToolFolder;

// The options at their defaults, spelled out, change nothing: the exact path, byte for byte.
TEST_F(SamplingOptions, DefaultsSpelledOutGiveTodaysFile) {
  writeTexture(at("t.bmp"), 200, 90, 3);
  ASSERT_EQ(run({"-q", "-n", "77", "-o", "plain.bmp", "t.bmp"}).status, 0);
  ASSERT_EQ(run({"-q", "-n", "77", "--filter", "nearest", "--fov", "180", "--yaw", "0", "--pitch",
                 "-0", "--roll", "0.0", "--outside", "black", "-o", "spelled.bmp", "t.bmp"})
                .status,
            0);
  EXPECT_TRUE(readText(at("plain.bmp")) == readText(at("spelled.bmp")));
}

// A sequence's later frames go through the shared footprints: each frame's file is the one the
// texture gives on its own.
TEST_F(SamplingOptions, FrameSequencesMatchSingleTextures) {
  for (int i = 0; i < 3; ++i) writeTexture(at("f" + std::to_string(i) + ".bmp"), 240, 120, 10 * i);
  for (const char* filter : {"nearest", "bilinear", "bicubic", "area"}) {
    const std::vector<std::string> common = {"-q", "-n", "90", "--filter", filter, "--pitch", "20"};
    std::vector<std::string> sequence = common;
    for (int i = 0; i < 3; ++i) sequence.push_back("f" + std::to_string(i) + ".bmp");
    ASSERT_EQ(run(sequence).status, 0) << filter;
    for (int i = 0; i < 3; ++i) {
      const std::string frame = "f" + std::to_string(i);
      std::vector<std::string> alone = common;
      for (const char* arg : {"-o", "alone.bmp"}) alone.push_back(arg);
      alone.push_back(frame + ".bmp");
      ASSERT_EQ(run(alone).status, 0);
      EXPECT_TRUE(readText(at(frame + "FE.bmp")) == readText(at("alone.bmp")))
          << filter << " " << frame;
    }
  }
}

// Transparent outside: a 32-bit BMP with an alpha mask, opaque inside the disc and clear
// outside; the area filter leaves the rim's pixels partly covered.
TEST_F(SamplingOptions, TransparentOutsideGivesAnAlphaChannel) {
  writeTexture(at("t.bmp"), 200, 100, 5);
  const int N = 60;
  for (const char* filter : {"bilinear", "area"}) {
    ASSERT_EQ(run({"-q", "-n", "60", "--outside", "transparent", "--filter", filter, "-o", "r.bmp",
                   "t.bmp"})
                  .status,
              0);
    const auto result = readPictureFile(&kBmpFormat, at("r.bmp"));
    ASSERT_EQ(result->bitsPerPixel(), 32);
    ASSERT_EQ(result->masks().alpha, 0xFF000000u);
    const auto alpha = [&](int x, int y) { return result->scanLine(y)[4 * x + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << filter;
    EXPECT_EQ(alpha(N - 1, N - 1), 0) << filter;
    EXPECT_EQ(alpha(N / 2, N / 2), 255) << filter;
    EXPECT_EQ(alpha(N / 2 + 10, N / 2 - 12), 255) << filter;
    int partial = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) partial += alpha(x, y) != 0 && alpha(x, y) != 255;
    if (std::string(filter) == "area") {
      EXPECT_GT(partial, N);  // the rim, all round
    } else {
      EXPECT_EQ(partial, 0);
    }
  }
}

// A colour outside the disc; the disc's pixels are untouched by it.
TEST_F(SamplingOptions, OutsideColourFillsTheCorners) {
  writeTexture(at("t.bmp"), 200, 100, 5);
  ASSERT_EQ(run({"-q", "-n", "40", "-o", "plain.bmp", "t.bmp"}).status, 0);
  ASSERT_EQ(run({"-q", "-n", "40", "--outside", "#FF8001", "-o", "r.bmp", "t.bmp"}).status, 0);
  const auto plain = readPictureFile(&kBmpFormat, at("plain.bmp"));
  const auto result = readPictureFile(&kBmpFormat, at("r.bmp"));
  EXPECT_EQ(result->pixel(0, 39), rgbColor(0xFF, 0x80, 0x01));
  EXPECT_EQ(result->pixel(20, 20), plain->pixel(20, 20));
  EXPECT_EQ(result->pixel(5, 20), plain->pixel(5, 20));
}

struct BadValue {
  std::vector<std::string> args;
  std::string message;
};

class SamplingBadValues : public SamplingOptions, public ::testing::WithParamInterface<BadValue> {};

TEST_P(SamplingBadValues, AreRefusedWithTheUsage) {
  writeTexture(at("t.bmp"), 20, 10, 1);
  std::vector<std::string> args = GetParam().args;
  args.push_back("t.bmp");
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Usage: vorrelind-batch"), std::string::npos);
  EXPECT_FALSE(fs::exists(at("tFE.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    , SamplingBadValues,
    ::testing::Values(BadValue{{"--filter", "lanczos"}, "--filter must be one of"},
                      BadValue{{"--filter="}, "--filter must be one of"},
                      BadValue{{"--fov", "0.5"}, "--fov must be 1 to 360"},
                      BadValue{{"--fov=361"}, "--fov must be 1 to 360"},
                      BadValue{{"--fov", "nan"}, "not a number of degrees"},
                      BadValue{{"--yaw", "10deg"}, "not a number of degrees"},
                      BadValue{{"--pitch", ""}, "not a number of degrees"},
                      BadValue{{"--roll", "inf"}, "not a number of degrees"},
                      BadValue{{"--outside", "white"}, "--outside must be black, transparent"},
                      BadValue{{"--outside", "#12345"}, "--outside must be"},
                      BadValue{{"--outside", "#12345G"}, "--outside must be"}),
    [](const ::testing::TestParamInfo<BadValue>& row) {
      std::string name;
      for (const std::string& arg : row.param.args)
        for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(row.index);
    });

}  // namespace
