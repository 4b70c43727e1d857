// vorrelind-batch's other skies, run for real: six face files read as the strip they make, a
// stereo texture's eyes as its halves alone, panoramas of the sky at their size and over a
// canvas, and faces that are missing or do not fit refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "tests/batch/file_text.h"
#include "tests/batch/run_tool.h"
#include "tests/batch/tool_folder.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using testing_util::Outcome;
using testing_util::readText;

constexpr char kLetters[] = {'r', 'l', 'u', 'd', 'f', 'b'};

// Face k: red and green its own, blue running across and down it, so that a face moved,
// mirrored or turned shows.
TColor faceTexel(int k, int x, int y) {
  return rgbColor(static_cast<std::uint8_t>(40 * k + 20), static_cast<std::uint8_t>(230 - 37 * k),
                  static_cast<std::uint8_t>(9 * x + 3 * y));
}

void writeFace(const std::string& path, int k, int width, int height) {
  TBitmap face(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) face.setPixel(x, y, faceTexel(k, x, y));
  writePictureFile(face, &kPngFormat, path);
}

// A panorama with detail everywhere, its colours shifted by seed.
void writePanorama(TBitmap& into, int x0, int y0, int width, int height, int seed) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      into.setPixel(x0 + x, y0 + y,
                    rgbColor(static_cast<std::uint8_t>(x * 5 + seed),
                             static_cast<std::uint8_t>(y * 11 + seed * 3),
                             static_cast<std::uint8_t>(((x / 3 + y / 3) % 2) * 150 + seed)));
}

std::unique_ptr<TBitmap> readBmp(const std::string& path) {
  return readPictureFile(&kBmpFormat, path);
}

using SkyInputs = testing_util::ToolFolder;

struct FilterCase {
  const char* name;
  std::vector<std::string> args;
  bool zenithAtCentre = true;  // the default aim
};

class FaceFiles : public SkyInputs, public ::testing::WithParamInterface<FilterCase> {};

// The six faces give exactly the result of the 6 x 1 strip they make, laid out by hand; the
// dome's centre, the zenith at the default aim, shows the up face.
TEST_P(FaceFiles, AreProjectedAsTheirStrip) {
  constexpr int kSide = 16;
  TBitmap strip(6 * kSide, kSide, 24);
  for (int k = 0; k < 6; ++k) {
    writeFace(at(std::string("sky_") + kLetters[k] + ".png"), k, kSide, kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) strip.setPixel(k * kSide + x, y, faceTexel(k, x, y));
  }
  writePictureFile(strip, &kPngFormat, at("strip.png"));

  std::vector<std::string> faces = {"-q", "-n", "48", "--input", "faces"};
  faces.insert(faces.end(), GetParam().args.begin(), GetParam().args.end());
  std::vector<std::string> strips = faces;
  strips[4] = "c6x1";
  faces.push_back("sky_%c.png");
  strips.insert(strips.end(), {"-o", "strip.bmp", "strip.png"});
  const Outcome fromFaces = run(faces);
  ASSERT_EQ(fromFaces.status, 0) << fromFaces.err;
  ASSERT_EQ(run(strips).status, 0);
  ASSERT_TRUE(fs::exists(at("skyFE.bmp")));
  EXPECT_TRUE(readText(at("skyFE.bmp")) == readText(at("strip.bmp")));

  const auto result = readBmp(at("skyFE.bmp"));
  const TColor up = faceTexel(2, 0, 0);
  const TColor centre = result->pixel(24, 24);
  if (GetParam().zenithAtCentre) {
    EXPECT_EQ(redOf(centre), redOf(up));
    EXPECT_EQ(greenOf(centre), greenOf(up));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , FaceFiles,
    ::testing::Values(
        FilterCase{"Nearest", {}}, FilterCase{"Bilinear", {"--filter", "bilinear"}},
        FilterCase{"BicubicAimed", {"--filter", "bicubic", "--pitch", "35", "--yaw", "-20"}, false},
        FilterCase{"Area", {"--filter", "area"}},
        FilterCase{"EquisolidFull", {"--lens", "equisolid", "--frame", "full", "--fov", "220"}}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

struct FaceFault {
  const char* name;
  std::function<void(const std::function<std::string(const std::string&)>& at)> spoil;
  std::string message;
};

class FaceFaults : public SkyInputs, public ::testing::WithParamInterface<FaceFault> {};

TEST_P(FaceFaults, AreNamedAndNothingIsSaved) {
  for (int k = 0; k < 6; ++k) writeFace(at(std::string("sky_") + kLetters[k] + ".png"), k, 8, 8);
  GetParam().spoil([&](const std::string& name) { return at(name); });
  const Outcome outcome = run({"-q", "-n", "32", "--input", "faces", "sky_%c.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("vorrelind-batch: sky_%c.png: " + GetParam().message),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(at("skyFE.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    , FaceFaults,
    ::testing::Values(
        FaceFault{"Missing", [](const auto& at) { fs::remove(at("sky_d.png")); },
                  "the face sky_d.png does not exist"},
        FaceFault{"NotSquare", [](const auto& at) { writeFace(at("sky_l.png"), 1, 8, 9); },
                  "the face sky_l.png is 8 x 9: cube faces are square"},
        FaceFault{"OtherSize", [](const auto& at) { writeFace(at("sky_b.png"), 5, 6, 6); },
                  "the face sky_b.png is 6 x 6, but sky_r.png is 8 x 8"},
        FaceFault{"FirstNotSquare", [](const auto& at) { writeFace(at("sky_r.png"), 0, 10, 8); },
                  "the face sky_r.png is 10 x 8: cube faces are square"}),
    [](const ::testing::TestParamInfo<FaceFault>& row) { return std::string(row.param.name); });

struct StereoCase {
  const char* name;
  std::string layout;  // tb or sbs
  std::vector<std::string> args;
};

class StereoTextures : public SkyInputs, public ::testing::WithParamInterface<StereoCase> {};

// Each eye's result is the file its half of the texture gives alone; --eye gives one of them
// under the plain name.
TEST_P(StereoTextures, GiveTheirHalvesResults) {
  constexpr int kW = 64;
  constexpr int kH = 32;
  const bool tb = GetParam().layout == "tb";
  TBitmap both(tb ? kW : 2 * kW, tb ? 2 * kH : kH, 24);
  TBitmap left(kW, kH, 24);
  TBitmap right(kW, kH, 24);
  writePanorama(both, 0, 0, kW, kH, 7);
  writePanorama(both, tb ? 0 : kW, tb ? kH : 0, kW, kH, 90);
  writePanorama(left, 0, 0, kW, kH, 7);
  writePanorama(right, 0, 0, kW, kH, 90);
  writePictureFile(both, &kPngFormat, at("s.png"));
  writePictureFile(left, &kPngFormat, at("left.png"));
  writePictureFile(right, &kPngFormat, at("right.png"));

  std::vector<std::string> common = {"-q", "-n", "40"};
  common.insert(common.end(), GetParam().args.begin(), GetParam().args.end());
  std::vector<std::string> stereo = common;
  stereo.insert(stereo.end(), {"--stereo", GetParam().layout, "s.png"});
  std::vector<std::string> halves = common;
  halves.insert(halves.end(), {"left.png", "right.png"});
  std::vector<std::string> oneEye = common;
  oneEye.insert(oneEye.end(),
                {"--stereo", GetParam().layout, "--eye", "right", "-o", "one.bmp", "s.png"});
  const Outcome outcome = run(stereo);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_EQ(run(halves).status, 0);
  ASSERT_EQ(run(oneEye).status, 0);
  ASSERT_TRUE(fs::exists(at("sFE_L.bmp")));
  EXPECT_TRUE(readText(at("sFE_L.bmp")) == readText(at("leftFE.bmp")));
  EXPECT_TRUE(readText(at("sFE_R.bmp")) == readText(at("rightFE.bmp")));
  EXPECT_TRUE(readText(at("one.bmp")) == readText(at("rightFE.bmp")));
  EXPECT_FALSE(readText(at("sFE_L.bmp")) == readText(at("sFE_R.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    , StereoTextures,
    ::testing::Values(StereoCase{"OverUnder", "tb", {"--lens", "equisolid"}},
                      StereoCase{"SideBySide", "sbs", {"--lens", "equisolid"}},
                      StereoCase{"OverUnderBilinearAimed",
                                 "tb",
                                 {"--frame", "full", "--filter", "bilinear", "--pitch", "40"}},
                      StereoCase{"SideBySidePanorama", "sbs", {"--to", "equirect"}},
                      StereoCase{
                          "OverUnderArea", "tb", {"--lens", "stereographic", "--filter", "area"}}),
    [](const ::testing::TestParamInfo<StereoCase>& row) { return std::string(row.param.name); });

// A stereo texture whose halves would differ in size is refused, naming its size.
TEST_F(SkyInputs, StereoTexturesOfOddSizeAreRefused) {
  TBitmap odd(20, 11, 24);
  writePictureFile(odd, &kPngFormat, at("odd.png"));
  const Outcome outcome = run({"-q", "-n", "16", "--stereo", "tb", "odd.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("odd.png: it is 20 x 11"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(at("oddFE_L.bmp")));
  EXPECT_FALSE(fs::exists(at("oddFE_R.bmp")));
}

// An empty texture fails the general mapping as it fails the exact one; a panorama no BMP file
// holds is refused before any work, with the largest even size one does hold.
TEST_F(SkyInputs, EmptyTexturesAndOversizedPanoramasAreRefused) {
  std::ofstream(at("empty.bmp")).flush();
  TBitmap texture(40, 20, 24);
  writePictureFile(texture, &kBmpFormat, at("t.bmp"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"empty strip",
       {"-n", "32", "--input", "c6x1", "empty.bmp"},
       "empty.bmp: the texture is empty"},
      {"panorama over 4 GiB",
       {"-n", "53510", "--to", "equirect", "t.bmp"},
       "Cannot make a 53510 x 26755 BMP result: it would take 4295033714 bytes, and a BMP file "
       "holds at most 4294967295; the largest size it holds is 53508\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ":\n" << outcome.err;
  }
  EXPECT_FALSE(fs::exists(at("emptyFE.bmp")));
  EXPECT_FALSE(fs::exists(at("tFE.bmp")));
}

// --to equirect: an N x N/2 panorama on a new canvas; over a canvas file's top-left corner,
// the rest of the canvas as it was.
TEST_F(SkyInputs, PanoramasAreNByHalfNAndLieOverACanvas) {
  TBitmap texture(80, 40, 24);
  writePanorama(texture, 0, 0, 80, 40, 30);
  writePictureFile(texture, &kPngFormat, at("t.png"));
  ASSERT_EQ(run({"-q", "-n", "32", "-o", "dome.bmp", "t.png"}).status, 0);
  TBitmap canvas(50, 20, 24);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) canvas.setPixel(x, y, rgbColor(9, 200, 77));
  writePictureFile(canvas, &kBmpFormat, at("canvas.bmp"));

  for (const char* input : {"equirect", "fisheye"}) {
    const std::string source = std::string(input) == "fisheye" ? "dome.bmp" : "t.png";
    const Outcome alone =
        run({"-q", "-n", "36", "--to", "equirect", "--input", input, "-o", "pano.bmp", source});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const auto pano = readBmp(at("pano.bmp"));
    EXPECT_EQ(pano->Width(), 36) << input;
    EXPECT_EQ(pano->Height(), 18) << input;

    ASSERT_EQ(run({"-q", "-n", "36", "--to", "equirect", "--input", input, "-c", "canvas.bmp", "-o",
                   "over.bmp", source})
                  .status,
              0);
    const auto over = readBmp(at("over.bmp"));
    ASSERT_EQ(over->Width(), 50);
    ASSERT_EQ(over->Height(), 20);
    int differences = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 50; ++x) {
        const TColor expected = x < 36 && y < 18 ? pano->pixel(x, y) : rgbColor(9, 200, 77);
        differences += over->pixel(x, y) != expected;
      }
    EXPECT_EQ(differences, 0) << input;
  }
}

// A dome master the tool made, read back as a fisheye and taken to a panorama, gives the
// panorama's upper half back (its lower half lies outside the dome's 180 degrees); rows near
// the zenith, where the dome's centre pixel stands for every azimuth, are left out.
TEST_F(SkyInputs, ADomeMasterGoesBackToItsPanorama) {
  constexpr int kW = 256;
  constexpr int kH = kW / 2;
  constexpr double kPi = 3.14159265358979323846;
  TBitmap panorama(kW, kH, 24);
  const auto smooth = [](double phase, double value) {
    return static_cast<std::uint8_t>(std::lround(128 + 90 * std::sin(phase) * value));
  };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double az = 2 * kPi * x / kW;
      const double polar = kPi * y / kH;
      panorama.setPixel(x, y,
                        rgbColor(smooth(az, std::sin(polar)), smooth(az + 1, std::sin(2 * polar)),
                                 smooth(2 * az, std::sin(polar) * std::sin(polar))));
    }
  writePictureFile(panorama, &kPngFormat, at("pano.png"));
  ASSERT_EQ(run({"-q", "-n", "160", "--filter", "bilinear", "-o", "dome.png", "pano.png"}).status,
            0);
  const Outcome back = run({"-q", "-n", std::to_string(kW), "--input", "fisheye", "--to",
                            "equirect", "--filter", "bilinear", "-o", "back.bmp", "dome.png"});
  ASSERT_EQ(back.status, 0) << back.err;
  const auto result = readBmp(at("back.bmp"));
  ASSERT_EQ(result->Width(), kW);
  ASSERT_EQ(result->Height(), kH);
  int worst = 0;
  for (int y = 4; y < kH / 2 - 2; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColor got = result->pixel(x, y);
      const TColor want = panorama.pixel(x, y);
      for (const auto channel : {redOf, greenOf, blueOf})
        worst = std::max(worst, std::abs(int{channel(got)} - int{channel(want)}));
    }
  EXPECT_LE(worst, 2) << "the largest difference on the upper half";
  EXPECT_EQ(result->pixel(kW / 3, kH - 3), clBlack);  // below the dome's rim: outside
}

}  // namespace
