// vorrelind-batch between two ffmpeg processes: raw frames in and out through pipes, each frame
// the projection of that frame as a file; and a stream that ends early, a downstream that
// closes, a frame size that does not match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/batch/file_text.h"
#include "tests/batch/raw_frames.h"

namespace fs = std::filesystem;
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

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 3;

class Video : public testing_util::RawFolder {
 protected:
  // A short clip from ffmpeg's test source, as raw frames of the format; `source` adds to the
  // source's options (":alpha=128").
  std::string clip(const std::string& format, int frames = kFrames, int height = kHeight,
                   const std::string& source = "") const {
    const std::string name = "clip." + format;
    EXPECT_EQ(shell(std::string(VORRELIND_FFMPEG) +
                    " -v error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                    std::to_string(height) + ":rate=10" + source + " -frames:v " +
                    std::to_string(frames) + " -pix_fmt " + format + " -f rawvideo -y " + name),
              0);
    return readText(folder_ / name);
  }
};

struct StreamCase {
  std::string name;
  std::string format;
  int N;
  std::vector<std::string> options = {};  // the sampling's, for the stream and the file path alike
  std::string outside = "black";
  int height = kHeight;  // below kWidth / 4 + 1: the disc reaches past the frame's rows
  batch::YCbCrCoding coding = {};
  std::string source = "";  // more of the test source's options
  // How many levels a sample may be from the file's: 1 where the stream's planes take the
  // filter's finished weights (within a level of the filter, as the file's is within half of it).
  int levels = 0;
};

class VideoFrames : public Video, public ::testing::WithParamInterface<StreamCase> {};

// Every frame out of the pipe is that frame projected as a file, plane by plane: a 4:2:0
// chroma plane at half the size from the half-size chroma panorama, a 4:2:2 one as the even
// columns of the full square; outside the disc each plane's black or the outside colour in the
// plane's terms, at its depth.
TEST_P(VideoFrames, EachFrameIsThatFrameProjectedAsAFile) {
  const StreamCase& c = GetParam();
  const int height = c.height;
  const RawVideo video = rawVideo(c.format, kWidth, height);
  ASSERT_NE(video.format, nullptr);
  const std::string input = clip(c.format, kFrames, height, c.source);
  ASSERT_EQ(input.size(), video.frameBytes() * kFrames);
  fs::rename(folder_ / ("clip." + c.format), folder_.parent_path() / "clip.raw");

  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--outside", c.outside});
  if (c.coding.range == batch::RawRange::Pc) args.insert(args.end(), {"--range", "pc"});
  if (c.coding.matrix != batch::RawMatrix::Bt601)
    args.insert(args.end(),
                {"--matrix", c.coding.matrix == batch::RawMatrix::Bt709 ? "bt709" : "bt2020"});
  args.insert(args.end(),
              {"--raw", std::to_string(kWidth) + "x" + std::to_string(height) + ":" + c.format,
               "-n", std::to_string(c.N), "-o", "-", "-"});
  const Outcome run = runBatch(folder_, args, nullptr, folder_.parent_path() / "clip.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const RawVideo out = video.resized(c.N, c.N);
  ASSERT_EQ(run.out.size(), out.frameBytes() * kFrames);

  for (int f = 0; f < kFrames; ++f) {
    std::size_t in = video.frameBytes() * static_cast<std::size_t>(f);
    std::size_t at = out.frameBytes() * static_cast<std::size_t>(f);
    for (int p = 0; p < video.format->planes; ++p) {
      const std::unique_ptr<TBitmap> plane = planeBitmap(video, p, input, in);
      ExpectedPlane expected =
          projectedAsFile(video, p, *plane, c.N, c.options, c.outside, c.coding);
      if (c.levels > 0) {
        expected.slack.resize(expected.bytes.size() /
                              static_cast<std::size_t>(video.format->samples.sampleBytes()));
        for (std::uint8_t& slack : expected.slack)
          slack = std::max(slack, static_cast<std::uint8_t>(c.levels));
      }
      EXPECT_EQ(planeDifference(*video.format, run.out.substr(at, out.planeBytes(p)), expected), "")
          << "frame " << f << ", plane " << p;
      in += video.planeBytes(p);
      at += out.planeBytes(p);
    }
  }
}

const std::vector<std::string> kArea{"--filter", "area"};
const std::vector<std::string> kBicubic{"--filter", "bicubic"};

INSTANTIATE_TEST_SUITE_P(
    RawFormats, VideoFrames,
    ::testing::Values(StreamCase{"gray", "gray", 40}, StreamCase{"rgb24", "rgb24", 40},
                      StreamCase{"bgr24", "bgr24", 40}, StreamCase{"rgba", "rgba", 40},
                      StreamCase{"rgb48le", "rgb48le", 40}, StreamCase{"yuv444p", "yuv444p", 40},
                      StreamCase{"yuv420p", "yuv420p", 40},
                      StreamCase{"yuv420p_odd_size", "yuv420p", 41},
                      StreamCase{"rgb24_short_frames", "rgb24", 40, {}, "black", 12},
                      StreamCase{"yuv420p_area", "yuv420p", 40, kArea, "black", kHeight, {}, "", 1},
                      StreamCase{
                          "gray_area_coloured", "gray", 40, kArea, "#3366cc", kHeight, {}, "", 1},
                      StreamCase{"yuv444p_bicubic_aimed",
                                 "yuv444p",
                                 41,
                                 {"--filter", "bicubic", "--pitch", "-30", "--fov", "200"},
                                 "black",
                                 kHeight,
                                 {},
                                 "",
                                 1},
                      StreamCase{"yuv444p_pitched", "yuv444p", 40, {"--pitch", "20"}},
                      StreamCase{"rgb24_bicubic_coloured", "rgb24", 40, kBicubic, "#3366cc"},
                      StreamCase{"rgba_transparent", "rgba", 40, kArea, "transparent"}),
    [](const ::testing::TestParamInfo<StreamCase>& row) { return row.param.name; });

INSTANTIATE_TEST_SUITE_P(
    DeepAndPlanarFormats, VideoFrames,
    ::testing::Values(
        StreamCase{"gray16le", "gray16le", 40},
        StreamCase{"rgba64le_transparent",
                   "rgba64le",
                   40,
                   kArea,
                   "transparent",
                   kHeight,
                   {},
                   ":alpha=200"},
        StreamCase{"gbrp", "gbrp", 40},
        StreamCase{"gbrp_coloured", "gbrp", 40, kArea, "#3366cc", kHeight, {}, "", 1},
        StreamCase{"gbrp16le_bicubic", "gbrp16le", 40, kBicubic, "#3366cc"},
        StreamCase{"gbrpf32le", "gbrpf32le", 40},
        StreamCase{"gbrpf32le_area", "gbrpf32le", 40, kArea, "#3366cc"},
        StreamCase{"yuv422p", "yuv422p", 40}, StreamCase{"yuv422p_odd_size", "yuv422p", 41},
        StreamCase{"yuv422p_area_coloured", "yuv422p", 40, kArea, "#3366cc", kHeight, {}, "", 1},
        StreamCase{"yuvj420p", "yuvj420p", 40},
        StreamCase{"yuvj422p_area", "yuvj422p", 40, kArea, "black", kHeight, {}, "", 1},
        StreamCase{"yuv444p_pc_bt709_coloured",
                   "yuv444p",
                   40,
                   kArea,
                   "#3366cc",
                   kHeight,
                   {batch::RawRange::Pc, batch::RawMatrix::Bt709},
                   "",
                   1},
        StreamCase{"yuv444p10le", "yuv444p10le", 40},
        StreamCase{"yuv444p10le_bt2020_coloured",
                   "yuv444p10le",
                   40,
                   kBicubic,
                   "#3366cc",
                   kHeight,
                   {batch::RawRange::Tv, batch::RawMatrix::Bt2020},
                   "",
                   1},
        StreamCase{"yuv422p10le", "yuv422p10le", 40},
        StreamCase{"yuv422p10le_odd_size", "yuv422p10le", 41},
        StreamCase{"yuv422p10le_area", "yuv422p10le", 40, kArea, "black", kHeight, {}, "", 1},
        StreamCase{"yuv422p10le_pitched", "yuv422p10le", 40, {"--pitch", "20"}},
        StreamCase{"yuv420p10le", "yuv420p10le", 40},
        StreamCase{"yuv420p10le_pc_area",
                   "yuv420p10le",
                   40,
                   kArea,
                   "black",
                   kHeight,
                   {batch::RawRange::Pc},
                   "",
                   1},
        StreamCase{"yuva444p10le", "yuva444p10le", 40, {}, "black", kHeight, {}, ":alpha=200"},
        StreamCase{"yuva444p10le_transparent",
                   "yuva444p10le",
                   40,
                   kArea,
                   "transparent",
                   kHeight,
                   {},
                   ":alpha=200"}),
    [](const ::testing::TestParamInfo<StreamCase>& row) { return row.param.name; });

// The outside colour in Y'CbCr: BT.601's limited range, as ffmpeg's yuv420p holds it.
TEST_F(Video, OutsideColourIsLimitedRangeYCbCr) {
  clip("yuv444p", 1);
  const Outcome run = runBatch(
      folder_, {"--raw", "64x32:yuv444p", "-n", "16", "--outside", "#ff0000", "-o", "-", "-"},
      nullptr, folder_ / "clip.yuv444p");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), 3u * 16 * 16);
  // The corner pixel of each plane: red is Y' 81, Cb 90, Cr 240.
  EXPECT_EQ(static_cast<std::uint8_t>(run.out[0]), 81);
  EXPECT_EQ(static_cast<std::uint8_t>(run.out[256]), 90);
  EXPECT_EQ(static_cast<std::uint8_t>(run.out[512]), 240);
}

struct ShortCase {
  std::string name;
  std::string format;
  std::uint16_t luma;  // the planes' black
  std::uint16_t chroma;
  // The least sample of the result: none of Y' 0 or chroma 0 (testsrc2's samples lie in the
  // limited range; at 8 bits 4:2:0 they do not go below 16).
  std::uint16_t lowest;
};

class ShortFrames : public Video, public ::testing::WithParamInterface<ShortCase> {};

// Frames too short for the disc: the texels past their rows are the planes' black too.
TEST_P(ShortFrames, TexelsPastTheirRowsAreThePlanesBlack) {
  const ShortCase& c = GetParam();
  clip(c.format, 1, 6);
  const Outcome run = runBatch(folder_, {"--raw", "64x6:" + c.format, "-n", "32", "-o", "-", "-"},
                               nullptr, folder_ / ("clip." + c.format));
  ASSERT_EQ(run.status, 0) << run.err;
  const RawVideo out = rawVideo(c.format, 32, 32);
  ASSERT_EQ(run.out.size(), out.frameBytes());
  const SampleType type = out.format->samples.type;
  double lowest = 65535;
  for (std::size_t i = 0; i < run.out.size() / out.format->samples.sampleBytes(); ++i)
    lowest = std::min(lowest, testing_util::sampleAt(run.out, type, i));
  EXPECT_GE(lowest, c.lowest);
  // The middle of the disc shows the frame; its rim, 17 rows out, lies past the frame's 6 rows.
  std::size_t plane = 0;
  for (int p = 0; p < 3; ++p) {
    const std::size_t at = plane / out.format->samples.sampleBytes() +
                           static_cast<std::size_t>(16 >> out.format->shiftDown(p)) *
                               static_cast<std::size_t>(out.planeWidth(p)) +
                           static_cast<std::size_t>(30 >> out.format->shiftAcross(p));
    EXPECT_EQ(testing_util::sampleAt(run.out, type, at), p == 0 ? c.luma : c.chroma)
        << "plane " << p;
    plane += out.planeBytes(p);
  }
}

INSTANTIATE_TEST_SUITE_P(YCbCrFormats, ShortFrames,
                         ::testing::Values(ShortCase{"yuv420p", "yuv420p", 16, 128, 16},
                                           ShortCase{"yuvj444p", "yuvj444p", 0, 128, 0},
                                           ShortCase{"yuv422p10le", "yuv422p10le", 64, 512, 1},
                                           ShortCase{"yuv444p10le", "yuv444p10le", 64, 512, 1}),
                         [](const ::testing::TestParamInfo<ShortCase>& row) {
                           return row.param.name;
                         });

// ffmpeg | vorrelind-batch | ffmpeg, as a video pipeline runs it: the downstream ffmpeg gets
// every frame the tool gives on its own.
TEST_F(Video, RunsBetweenTwoFfmpegProcesses) {
  const std::string ffmpeg = VORRELIND_FFMPEG;
  clip("yuv420p", 5);
  const Outcome alone = runBatch(folder_, {"--raw", "64x32", "-n", "48", "-o", "-", "-"}, nullptr,
                                 folder_ / "clip.yuv420p");
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_EQ(shell(ffmpeg + " -v error -f lavfi -i testsrc2=size=64x32:rate=10 -frames:v 5 " +
                  "-pix_fmt yuv420p -f rawvideo - | " + VORRELIND_BATCH_EXE +
                  " --raw 64x32:yuv420p -n 48 -o - - | " + ffmpeg +
                  " -v error -f rawvideo -pix_fmt yuv420p -s 48x48 -i - -f rawvideo -y out.yuv"),
            0);
  EXPECT_EQ(readText(folder_ / "out.yuv"), alone.out);
}

// A stream that stops inside a frame: every whole frame first, then an error naming the frame.
// A frame size that does not match the stream's comes to the same.
TEST_F(Video, AStreamEndingInsideAFrameIsAnErrorAfterTheWholeFrames) {
  const std::string input = clip("yuv420p");
  const fs::path cut = folder_.parent_path() / "cut.yuv";
  {
    std::ofstream out(cut, std::ios::binary);
    out << input.substr(0, input.size() - 100);
  }
  const Outcome run =
      runBatch(folder_, {"--raw", "64x32", "-n", "16", "-o", "-", "-"}, nullptr, cut);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.size(), 2u * rawVideo("yuv420p", 16, 16).frameBytes());
  EXPECT_NE(run.err.find("standard input: the stream ended inside frame 3"), std::string::npos)
      << run.err;

  // 60 x 32 frames of a 64 x 32 clip: 3 frames of 3072 bytes are 3.2 frames of 2880.
  const Outcome mismatched = runBatch(folder_, {"--raw", "60x32", "-n", "16", "-o", "-", "-"},
                                      nullptr, folder_ / "clip.yuv420p");
  EXPECT_EQ(mismatched.status, 1);
  EXPECT_EQ(mismatched.out.size(), 3u * rawVideo("yuv420p", 16, 16).frameBytes());
  EXPECT_NE(mismatched.err.find("inside frame 4"), std::string::npos) << mismatched.err;
}

// A downstream that stops reading ends the tool with status 1 and one line, without a hang,
// while the upstream still has frames to give.
TEST_F(Video, ADownstreamThatClosesEndsTheToolWithOneMessage) {
  const std::string ffmpeg = VORRELIND_FFMPEG;
  ASSERT_EQ(shell("(" + ffmpeg +
                  " -v quiet -re -f lavfi -i testsrc2=size=64x32:rate=25 -t 60 -pix_fmt yuv420p "
                  "-f rawvideo - | timeout 30 " +
                  VORRELIND_BATCH_EXE +
                  " --raw 64x32 -n 64 -o - - 2>err.txt; echo $? > status.txt) | head -c 10 "
                  ">/dev/null"),
            0);
  EXPECT_EQ(readText(folder_ / "status.txt"), "1\n");
  const std::string err = readText(folder_ / "err.txt");
  EXPECT_NE(err.find("vorrelind-batch: standard output was closed"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace
