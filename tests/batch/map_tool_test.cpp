// vorrelind-batch --map: real ffmpeg's remap through the written maps gives the tool's nearest
// result, the ST map and OpenCV maps hold the mapping's positions, and the names, the sharing
// between textures of one size and the refusals are as the tool states them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "imaging/exr/exr_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/sky_mapping.h"
#include "tests/batch/tool_folder.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using Args = std::vector<std::string>;

class MapTool : public testing_util::ToolFolder {
 protected:
  // A texture of random colours, none of them black, so that a pixel that reads no texel
  // never passes for one that does.
  void writeNoise(const std::string& name, int width, int height, unsigned seed) const {
    TBitmap texture(width, height, 24);
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        texture.setPixel(
            x, y,
            rgbColor(static_cast<std::uint8_t>(1 + random() % 255),
                     static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())));
    writePictureFile(texture, &kPngFormat, at(name));
  }

  int shell(const std::string& command) const {
    const std::string line = "cd '" + folder_.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The tool's result and ffmpeg's remap of it are width x height and agree on every pixel, and
  // a good share of them show the texture (which holds no black: the black pixels are those
  // that show nothing).
  void expectSamePixels(const std::string& result, const std::string& remappedName, int width,
                        int height) const {
    const std::unique_ptr<TBitmap> tool = readPictureFile(&kPngFormat, at(result));
    const std::unique_ptr<TBitmap> remapped = readPictureFile(&kPngFormat, at(remappedName));
    ASSERT_EQ(remapped->Width(), width);
    ASSERT_EQ(remapped->Height(), height);
    int differing = 0;
    int black = 0;
    for (int Y = 0; Y < height; ++Y) {
      for (int X = 0; X < width; ++X) {
        if (remapped->pixel(X, Y) == clBlack) ++black;
        if (tool->pixel(X, Y) != remapped->pixel(X, Y) && differing++ < 5)
          ADD_FAILURE() << result << ": pixel " << X << ", " << Y << " differs";
      }
    }
    EXPECT_EQ(differing, 0) << result;
    EXPECT_GT(width * height - black, width * height / 4) << result;
  }
};

Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool haveFfmpeg() {
  return fs::exists(VORRELIND_FFMPEG);
}

struct RemapCase {
  const char* name;
  int textureWidth;
  int textureHeight;
  Args options;                                 // the input, view and aim, given to both runs
  std::vector<std::string> results = {"dome"};  // each result's name less ".png"
  int height = 96;                              // the results' rows, 96 columns each
};

class FfmpegRemap : public MapTool, public ::testing::WithParamInterface<RemapCase> {};

// The tool's --filter nearest result and ffmpeg's remap of the texture through the maps the
// tool wrote for the same command agree on every pixel, on the disc and around it.
TEST_P(FfmpegRemap, GivesTheNearestResult) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const RemapCase& c = GetParam();
  writeNoise("sky.png", c.textureWidth, c.textureHeight, 17);
  const Args common = with({"-q", "-n", "96", "-o", "dome.png"}, c.options);
  ASSERT_EQ(run(with(common, {"--filter", "nearest", "sky.png"})).status, 0);
  const testing_util::Outcome mapped = run(with(common, {"--map", "ffmpeg", "sky.png"}));
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  for (const std::string& result : c.results) {
    ASSERT_EQ(shell(std::string("'") + VORRELIND_FFMPEG + "' -v error -i sky.png -i " + result +
                    "_x.pgm -i " + result + "_y.pgm -lavfi remap -pix_fmt rgb24 " + result +
                    "_remapped.png"),
              0)
        << result;
    expectSamePixels(result + ".png", result + "_remapped.png", 96, c.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FfmpegRemap,
    ::testing::Values(
        RemapCase{"EquirectDefault", 256, 128, {}}, RemapCase{"EquirectShortTexture", 256, 40, {}},
        RemapCase{"EquirectAimed",
                  256,
                  128,
                  {"--yaw", "30", "--pitch", "25", "--roll", "-10", "--fov", "220"}},
        RemapCase{"EquirectWholeSphere", 200, 100, {"--pitch", "90", "--fov", "360"}},
        RemapCase{"CubeStrip3x2", 192, 128, {"--input", "c3x2", "--pitch", "40", "--yaw", "20"}},
        RemapCase{"CubeStrip1x6Full", 32, 192, {"--input", "c1x6", "--frame", "full"}},
        RemapCase{"HalfEquirectEquisolid",
                  128,
                  128,
                  {"--input", "equirect180", "--lens", "equisolid", "--fov", "200"}},
        RemapCase{"FisheyeToPanorama",
                  128,
                  100,
                  {"--input", "fisheye", "--input-fov", "200", "--to", "equirect"},
                  {"dome"},
                  48},
        RemapCase{
            "StereoOverUnder", 256, 256, {"--stereo", "tb", "--roll", "15"}, {"dome_L", "dome_R"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Six face files: the maps address their 6 x 1 strip, the faces side by side in the order r l
// u d f b, as ffmpeg's hstack lays them.
TEST_F(MapTool, FfmpegMapsOfFaceFilesAddressTheirStrip) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string inputs;
  unsigned seed = 30;
  for (const char letter : {'r', 'l', 'u', 'd', 'f', 'b'}) {
    const std::string face = std::string("sky_") + letter + ".png";
    writeNoise(face, 24, 24, seed++);
    inputs += " -i " + face;
  }
  const Args common = {"-q", "-n", "80", "-o", "dome.png", "--input", "faces", "--pitch", "35"};
  ASSERT_EQ(run(with(common, {"sky_%c.png"})).status, 0);
  const testing_util::Outcome mapped = run(with(common, {"--map", "ffmpeg", "sky_%c.png"}));
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  ASSERT_EQ(shell(std::string("'") + VORRELIND_FFMPEG + "' -v error" + inputs +
                  " -i dome_x.pgm -i dome_y.pgm -filter_complex "
                  "'[0][1][2][3][4][5]hstack=inputs=6[strip];[strip][6][7]remap' "
                  "-pix_fmt rgb24 remapped.png"),
            0);
  expectSamePixels("dome.png", "remapped.png", 80, 80);
}

struct AimCase {
  const char* name;
  Aim aim;
};

Args aimArgs(const Aim& aim) {
  return {"--fov",   std::to_string(aim.fov),   "--yaw",  std::to_string(aim.yaw),
          "--pitch", std::to_string(aim.pitch), "--roll", std::to_string(aim.roll)};
}

class FloatMapsOfTool : public MapTool, public ::testing::WithParamInterface<AimCase> {
 protected:
  static constexpr int kN = 40;
  static constexpr int kW = 120;
  static constexpr int kH = 60;

  static const float* samplesAt(const TBitmap& map, int X, int Y) {
    return reinterpret_cast<const float*>(map.scanLine(Y)) +
           static_cast<std::ptrdiff_t>(X) * map.sampleFormat().channels;
  }
};

// The ST map and the OpenCV maps the tool writes hold, at every pixel, SkyMapping's texture
// position for the aim given on the command line: normalised from the bottom-left corner with
// the seam's last half texel wrapped for the ST map, in texels for OpenCV.
TEST_P(FloatMapsOfTool, HoldTheMappingsPositions) {
  const Aim& aim = GetParam().aim;
  writeNoise("sky.png", kW, kH, 3);
  const Args common = with({"-q", "-n", std::to_string(kN), "-o", "dome.png"}, aimArgs(aim));
  ASSERT_EQ(run(with(common, {"--map", "stmap", "sky.png"})).status, 0);
  ASSERT_EQ(run(with(common, {"--map", "opencv", "sky.png"})).status, 0);
  const std::unique_ptr<TBitmap> st = readPictureFile(&kExrFormat, at("dome.exr"));
  const std::unique_ptr<TBitmap> cv = readPictureFile(&kExrFormat, at("dome_cv.exr"));
  ASSERT_EQ(st->Width(), kN);
  ASSERT_EQ(cv->Height(), kN);

  SkyJob job;
  job.sampling.aim = aim;
  const SkyMapping mapping(job, kN, kN, kW, kH);
  int inside = 0;
  for (int Y = 0; Y < kN; ++Y) {
    for (int X = 0; X < kN; ++X) {
      const float* s = samplesAt(*st, X, Y);
      const float* o = samplesAt(*cv, X, Y);
      SourcePoint p;
      if (!mapping.point(X, Y, p)) {
        EXPECT_EQ(s[3], 0.0f) << X << ", " << Y;
        EXPECT_EQ(o[0], -1.0f) << X << ", " << Y;
        EXPECT_EQ(o[1], -1.0f) << X << ", " << Y;
        continue;
      }
      ++inside;
      double column = 0;
      double row = 0;
      mapping.texturePosition(p, column, row);
      column = std::fmod(std::fmod(column, kW) + kW, kW);
      const double stColumn = column >= kW - 0.5 ? column - kW : column;
      EXPECT_NEAR(s[0], (stColumn + 0.5) / kW, 1e-6) << X << ", " << Y;
      EXPECT_NEAR(s[1], 1 - (row + 0.5) / kH, 1e-6) << X << ", " << Y;
      EXPECT_EQ(s[3], 1.0f) << X << ", " << Y;
      EXPECT_NEAR(o[0], column, 1e-4) << X << ", " << Y;
      EXPECT_NEAR(o[1], row, 1e-4) << X << ", " << Y;
    }
  }
  EXPECT_GT(inside, kN * kN / 2);
}

INSTANTIATE_TEST_SUITE_P(Aims, FloatMapsOfTool,
                         ::testing::Values(AimCase{"Default", {}},
                                           AimCase{"Tilted", {200, 40, 30, -15}},
                                           AimCase{"Narrow", {90, -100, 0, 45}}),
                         [](const auto& row) { return std::string(row.param.name); });

struct NamingCase {
  const char* name;
  Args args;
  std::vector<std::string> written;  // beside the textures a.png, b.png (one size), c.png
};

class MapNames : public MapTool, public ::testing::WithParamInterface<NamingCase> {};

// Each map is named after its result, and textures of one size share the first one's map.
TEST_P(MapNames, FollowTheResultsAndOneMapASize) {
  const NamingCase& c = GetParam();
  writeNoise("a.png", 64, 32, 1);
  writeNoise("b.png", 64, 32, 2);
  writeNoise("c.png", 48, 24, 3);
  const testing_util::Outcome outcome = run(with({"-q", "-n", "16"}, c.args));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> expected = c.written;
  for (const char* texture : {"a.png", "b.png", "c.png"}) expected.push_back(texture);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MapNames,
    ::testing::Values(
        NamingCase{"Ffmpeg",
                   {"--map", "ffmpeg", "a.png", "b.png", "c.png"},
                   {"aFE_x.pgm", "aFE_y.pgm", "cFE_x.pgm", "cFE_y.pgm"}},
        NamingCase{"StMap", {"--map", "stmap", "a.png", "b.png", "c.png"}, {"aFE.exr", "cFE.exr"}},
        NamingCase{"OpenCv",
                   {"--map", "opencv", "--format", "png", "a.png", "b.png", "c.png"},
                   {"aFE_cv.exr", "cFE_cv.exr"}},
        NamingCase{"NumberedOutput",
                   {"--map", "ffmpeg", "-o", "d_%03d.jpg", "b.png", "a.png"},
                   {"d_001_x.pgm", "d_001_y.pgm"}},
        NamingCase{
            "OutputWithoutExtension", {"--map", "stmap", "-o", "dome", "c.png"}, {"dome.exr"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A texture wider than 16-bit maps address fails with a message naming it and the limit, and
// leaves no file; the same texture's ST map has no such limit.
TEST_F(MapTool, RefusesFfmpegMapsOfATextureTooWide) {
  writeNoise("wide.png", 65536, 2, 5);
  const testing_util::Outcome refused = run({"-q", "-n", "8", "--map", "ffmpeg", "wide.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("wide.png"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("65535"), std::string::npos) << refused.err;
  EXPECT_EQ(files(), std::vector<std::string>{"wide.png"});
  EXPECT_EQ(run({"-q", "-n", "8", "--map", "stmap", "wide.png"}).status, 0);
  EXPECT_TRUE(fs::exists(at("wideFE.exr")));
}

struct UsageCase {
  const char* name;
  Args args;
  const char* says;
};

class MapUsage : public MapTool, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(MapUsage, RefusesOptionsWithoutAResult) {
  const UsageCase& c = GetParam();
  writeNoise("sky.png", 16, 8, 1);
  const testing_util::Outcome outcome = run(with({"--map", "ffmpeg"}, c.args));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  EXPECT_EQ(files(), std::vector<std::string>{"sky.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Options, MapUsage,
    ::testing::Values(UsageCase{"Raw", {"--raw", "16x8", "-o", "-", "sky.png"}, "raw stream"},
                      UsageCase{"Canvas", {"--canvas", "sky.png", "sky.png"}, "--canvas"},
                      UsageCase{"Shard", {"--shard", "0/2", "sky.png"}, "--shard"},
                      UsageCase{
                          "UnknownKind", {"--map", "pto", "sky.png"}, "ffmpeg, stmap, opencv"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
