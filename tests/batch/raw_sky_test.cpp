// Raw streams through the general mapping: cube strips, fisheyes, half panoramas and one eye of
// a stereo texture into dome masters of any lens and frame, or back into panoramas; each frame
// out of the pipe is that frame's planes projected as files with the same options.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/batch/raw_frames.h"

using namespace vorrelind;

namespace {

using testing_util::ExpectedPlane;
using testing_util::Outcome;
using testing_util::planeBitmap;
using testing_util::planeDifference;
using testing_util::RawVideo;
using testing_util::rawVideo;
using testing_util::readText;
using testing_util::runBatch;

constexpr int kFrames = 2;

struct SkyStreamCase {
  std::string name;
  std::string format;
  int width;
  int height;
  int N;
  std::vector<std::string> options;  // the sky's and the sampling's, for the stream and the files
  std::string outside = "black";
};

class SkyStream : public testing_util::RawFolder,
                  public ::testing::WithParamInterface<SkyStreamCase> {};

bool makesPanorama(const std::vector<std::string>& options) {
  for (std::size_t i = 0; i + 1 < options.size(); ++i)
    if (options[i] == "--to" && options[i + 1] == "equirect") return true;
  return false;
}

// A 4:2:0 chroma plane is a strip of half-size faces, a fisheye of half the size, a panorama of
// half the width; a 4:2:2 one the even columns of the full view from the plane stretched across.
TEST_P(SkyStream, EachFrameIsThatFrameProjectedAsAFile) {
  const SkyStreamCase& c = GetParam();
  const RawVideo video = rawVideo(c.format, c.width, c.height);
  ASSERT_NE(video.format, nullptr);
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  ASSERT_EQ(shell(std::string(VORRELIND_FFMPEG) + " -v error -f lavfi -i testsrc2=size=" + size +
                  ":rate=10 -frames:v " + std::to_string(kFrames) + " -pix_fmt " + c.format +
                  " -f rawvideo -y clip.raw"),
            0);
  const std::string input = readText(folder_ / "clip.raw");
  ASSERT_EQ(input.size(), video.frameBytes() * kFrames);

  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--outside", c.outside, "--raw", size + ":" + c.format, "-n",
                           std::to_string(c.N), "-o", "-", "-"});
  const Outcome run = runBatch(folder_, args, nullptr, folder_ / "clip.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const RawVideo out = video.resized(c.N, makesPanorama(c.options) ? c.N / 2 : c.N);
  ASSERT_EQ(run.out.size(), out.frameBytes() * kFrames);

  for (int f = 0; f < kFrames; ++f) {
    std::size_t in = video.frameBytes() * static_cast<std::size_t>(f);
    std::size_t at = out.frameBytes() * static_cast<std::size_t>(f);
    for (int p = 0; p < video.format->planes; ++p) {
      const std::unique_ptr<TBitmap> plane = planeBitmap(video, p, input, in);
      const ExpectedPlane expected = projectedAsFile(video, p, *plane, c.N, c.options, c.outside);
      EXPECT_EQ(planeDifference(*video.format, run.out.substr(at, out.planeBytes(p)), expected), "")
          << "frame " << f << ", plane " << p;
      in += video.planeBytes(p);
      at += out.planeBytes(p);
    }
  }
}

const std::vector<std::string> kCube{"--input", "c3x2"};
const std::vector<std::string> kPanorama{"--to", "equirect"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    CubeStrips, SkyStream,
    ::testing::Values(
        SkyStreamCase{"yuv420p", "yuv420p", 96, 64, 40, kCube},
        SkyStreamCase{"yuv420p_area_equisolid_aimed", "yuv420p", 96, 64, 40,
                      kCube + std::vector<std::string>{"--filter", "area", "--lens", "equisolid",
                                                       "--pitch", "30", "--yaw", "20"},
                      "#3366cc"},
        SkyStreamCase{"yuv420p10le_bilinear_full_frame", "yuv420p10le", 96, 64, 40,
                      kCube + std::vector<std::string>{"--filter", "bilinear", "--frame", "full",
                                                       "--fov", "220"},
                      "#3366cc"},
        SkyStreamCase{"rgb24_bicubic", "rgb24", 96, 64, 40,
                      kCube + std::vector<std::string>{"--filter", "bicubic", "--roll", "15"}},
        SkyStreamCase{"yuv422p_aimed", "yuv422p", 96, 64, 41,
                      kCube + std::vector<std::string>{"--yaw", "30", "--frame", "full"}},
        SkyStreamCase{"yuv422p10le_area", "yuv422p10le", 96, 64, 40,
                      kCube + std::vector<std::string>{"--filter", "area"}},
        SkyStreamCase{"c1x6_gbrpf32le_bilinear",
                      "gbrpf32le",
                      16,
                      96,
                      40,
                      {"--input", "c1x6", "--filter", "bilinear"}},
        SkyStreamCase{"yuv420p_to_panorama", "yuv420p", 96, 64, 40, kCube + kPanorama}),
    [](const ::testing::TestParamInfo<SkyStreamCase>& row) { return row.param.name; });

const std::vector<std::string> kFisheye{"--input", "fisheye"};

INSTANTIATE_TEST_SUITE_P(
    Fisheyes, SkyStream,
    ::testing::Values(
        SkyStreamCase{"yuv420p", "yuv420p", 64, 48, 40, kFisheye},
        SkyStreamCase{
            "yuv420p_bicubic_wide_lens", "yuv420p", 64, 48, 40,
            kFisheye + std::vector<std::string>{"--input-fov", "200", "--input-lens", "equisolid",
                                                "--filter", "bicubic", "--yaw", "40"},
            "#3366cc"},
        SkyStreamCase{"yuv420p10le_area_stereographic", "yuv420p10le", 64, 64, 40,
                      kFisheye + std::vector<std::string>{"--filter", "area", "--lens",
                                                          "stereographic", "--pitch", "20"}},
        SkyStreamCase{"rgb24_orthographic", "rgb24", 48, 48, 40,
                      kFisheye + std::vector<std::string>{"--lens", "orthographic"}, "#3366cc"},
        SkyStreamCase{"yuv422p_to_panorama_bilinear", "yuv422p", 64, 64, 40,
                      kFisheye + kPanorama + std::vector<std::string>{"--filter", "bilinear"}},
        SkyStreamCase{"rgb24_to_panorama", "rgb24", 64, 64, 40, kFisheye + kPanorama}),
    [](const ::testing::TestParamInfo<SkyStreamCase>& row) { return row.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Panoramas, SkyStream,
    ::testing::Values(
        SkyStreamCase{"yuv420p_to_panorama_aimed", "yuv420p", 64, 32, 40,
                      kPanorama + std::vector<std::string>{"--pitch", "45"}},
        SkyStreamCase{"yuv420p10le_to_panorama_area", "yuv420p10le", 64, 32, 40,
                      kPanorama + std::vector<std::string>{"--filter", "area", "--roll", "30"}},
        SkyStreamCase{"rgb24_to_panorama_bilinear", "rgb24", 64, 32, 40,
                      kPanorama + std::vector<std::string>{"--filter", "bilinear"}},
        SkyStreamCase{
            "half_sky_yuv444p10le", "yuv444p10le", 48, 48, 40, {"--input", "equirect180"}},
        SkyStreamCase{"right_eye_over_under_yuv420p",
                      "yuv420p",
                      64,
                      64,
                      40,
                      {"--stereo", "tb", "--eye", "right", "--filter", "bilinear"}},
        SkyStreamCase{
            "left_eye_side_by_side_rgba_transparent",
            "rgba",
            128,
            32,
            40,
            {"--stereo", "sbs", "--eye", "left", "--lens", "equisolid", "--filter", "area"},
            "transparent"}),
    [](const ::testing::TestParamInfo<SkyStreamCase>& row) { return row.param.name; });

struct RefusedCase {
  std::string name;
  std::string video;
  std::vector<std::string> options;
  std::string message;  // a part of the error
};

class SkySizes : public testing_util::RawFolder,
                 public ::testing::WithParamInterface<RefusedCase> {};

// Frames whose planes the input cannot be are refused before any frame is read, the plane
// named: nothing reaches standard output.
TEST_P(SkySizes, APlaneTheInputCannotBeIsNamed) {
  const RefusedCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--raw", c.video, "-n", "16", "-o", "-", "-"});
  const Outcome run = runBatch(folder_, args, nullptr, "/dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    , SkySizes,
    ::testing::Values(
        RefusedCase{"StripNotThreeByTwo", "96x60:yuv420p", kCube,
                    "--raw 96x60:yuv420p: in the Y' plane (96 x 60): a c3x2 cube map is 3 x 2 "
                    "square faces"},
        RefusedCase{"ChromaFacesOfHalfAnOddSize", "45x30:yuv420p", kCube,
                    "in the Cb plane (23 x 15): a c3x2 cube map is 3 x 2 square faces (3F x 2F "
                    "pixels), not 23 x 15 (a 4:2:0 chroma plane has half the frame's columns and "
                    "rows, rounded up)"},
        RefusedCase{"ChromaEyesOfUnequalRows",
                    "64x66:yuv420p",
                    {"--stereo", "tb", "--eye", "left"},
                    "in the Cb plane (32 x 33): it is 32 x 33: an over-under stereo texture's "
                    "height is even"},
        RefusedCase{"FramesOfOddWidth",
                    "63x32:rgb24",
                    {"--stereo", "sbs", "--eye", "right"},
                    "in the frames (63 x 32): it is 63 x 32: a side-by-side stereo texture's "
                    "width is even"}),
    [](const ::testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });

}  // namespace
