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
using testing_util::runBatch;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 3;

// A raw format as the test sees it: its planes' samples and sizes.
struct Layout {
  std::string name;
  SampleFormat samples;
  int planes;
  bool halved;
  bool swapped;  // rgb24: red first, where a 24-bit bitmap holds blue first

  int side(int p, int n) const { return p > 0 && halved ? (n + 1) / 2 : n; }
  std::size_t planeBytes(int p, int w, int h) const {
    return static_cast<std::size_t>(side(p, w)) * static_cast<std::size_t>(side(p, h)) *
           samples.pixelBytes();
  }
  std::size_t frameBytes(int w, int h) const {
    std::size_t bytes = 0;
    for (int p = 0; p < planes; ++p) bytes += planeBytes(p, w, h);
    return bytes;
  }
};

const Layout kGray{"gray", {1, SampleType::U8}, 1, false, false};
const Layout kRgb24{"rgb24", kRgb8, 1, false, true};
const Layout kBgr24{"bgr24", kRgb8, 1, false, false};
const Layout kRgba{"rgba", {4, SampleType::U8}, 1, false, false};
const Layout kRgb48{"rgb48le", {3, SampleType::U16}, 1, false, false};
const Layout kYuv444{"yuv444p", {1, SampleType::U8}, 3, false, false};
const Layout kYuv420{"yuv420p", {1, SampleType::U8}, 3, true, false};

// The bitmap of one plane of a raw frame, and back: rows as the raw bytes hold them.
std::unique_ptr<TBitmap> planeBitmap(const Layout& layout, const std::string& bytes,
                                     std::size_t offset, int w, int h) {
  auto bitmap = std::make_unique<TBitmap>(w, h, layout.samples);
  const std::size_t row = static_cast<std::size_t>(w) * layout.samples.pixelBytes();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* line = bitmap->scanLine(y);
    std::memcpy(line, bytes.data() + offset + row * static_cast<std::size_t>(y), row);
    if (layout.swapped)
      for (std::size_t x = 0; x < row; x += 3) std::swap(line[x], line[x + 2]);
  }
  return bitmap;
}

std::string planeBytes(const Layout& layout, const TBitmap& bitmap) {
  std::string bytes;
  const std::size_t row = static_cast<std::size_t>(bitmap.Width()) * layout.samples.pixelBytes();
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string line(reinterpret_cast<const char*>(bitmap.scanLine(y)), row);
    if (layout.swapped)
      for (std::size_t x = 0; x < row; x += 3) std::swap(line[x], line[x + 2]);
    bytes += line;
  }
  return bytes;
}

class Video : public testing_util::ToolFolder {
 protected:
  // Runs a shell command in the folder; its exit status.
  int shell(const std::string& command) const {
    const std::string line = "cd '" + folder_.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A short clip from ffmpeg's test source, as raw frames of the format.
  std::string clip(const Layout& layout, int frames = kFrames, int height = kHeight) const {
    const std::string name = "clip." + layout.name;
    EXPECT_EQ(shell(std::string(VORRELIND_FFMPEG) +
                    " -v error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                    std::to_string(height) + ":rate=10 -frames:v " + std::to_string(frames) +
                    " -pix_fmt " + layout.name + " -f rawvideo -y " + name),
              0);
    return readText(folder_ / name);
  }

  // The plane projected as a file: written as a PNG, projected by the tool with the options,
  // read back.
  std::string projectedAsFile(const Layout& layout, const TBitmap& plane, int N,
                              const std::vector<std::string>& options) const {
    writePictureFile(plane, &kPngFormat, at("plane.png"));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-q", "-n", std::to_string(N), "-o", "planeFE.png", "plane.png"});
    const Outcome run = runBatch(folder_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<TBitmap> result = readPictureFile(&kPngFormat, at("planeFE.png"));
    return planeBytes(layout, *result);
  }
};

struct StreamCase {
  std::string name;
  const Layout* layout;
  int N;
  std::vector<std::string> options;
  int height = kHeight;  // below kWidth / 4 + 1: the disc reaches past the frame's rows
  // How many levels a sample may be from the file's: 1 where the stream's planes take the
  // filter's finished weights (within a level of the filter, as the file's is within half of it).
  int levels = 0;
};

// The largest difference between two planes' bytes, or -1 when their sizes differ.
int largestDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return -1;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    most =
        std::max(most, std::abs(static_cast<std::uint8_t>(a[i]) - static_cast<std::uint8_t>(b[i])));
  return most;
}

class VideoFrames : public Video, public ::testing::WithParamInterface<StreamCase> {};

// Every frame out of the pipe is that frame projected as a file, plane by plane: a chroma plane
// at half the size, from the half-size chroma panorama; outside the disc each plane's black
// (Y' 16, chroma 128) or the outside colour in the plane's terms.
TEST_P(VideoFrames, EachFrameIsThatFrameProjectedAsAFile) {
  const StreamCase& c = GetParam();
  const Layout& layout = *c.layout;
  const int height = c.height;
  const std::string input = clip(layout, kFrames, height);
  ASSERT_EQ(input.size(), layout.frameBytes(kWidth, height) * kFrames);
  fs::rename(folder_ / ("clip." + layout.name), folder_.parent_path() / "clip.raw");

  std::vector<std::string> args = c.options;
  args.insert(args.end(),
              {"--raw", std::to_string(kWidth) + "x" + std::to_string(height) + ":" + layout.name,
               "-n", std::to_string(c.N), "-o", "-", "-"});
  const Outcome run = runBatch(folder_, args, nullptr, folder_.parent_path() / "clip.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::size_t outFrame = layout.frameBytes(c.N, c.N);
  ASSERT_EQ(run.out.size(), outFrame * kFrames);

  // The plane's outside in its own terms, for the file's projection.
  const bool yuv = layout.planes == 3;
  for (int f = 0; f < kFrames; ++f) {
    std::size_t in = layout.frameBytes(kWidth, height) * static_cast<std::size_t>(f);
    std::size_t out = outFrame * static_cast<std::size_t>(f);
    for (int p = 0; p < layout.planes; ++p) {
      const int w = layout.side(p, kWidth);
      const int h = layout.side(p, height);
      const int n = layout.side(p, c.N);
      std::vector<std::string> options = c.options;
      if (yuv) options.insert(options.end(), {"--outside", p == 0 ? "#101010" : "#808080"});
      const std::unique_ptr<TBitmap> plane = planeBitmap(layout, input, in, w, h);
      const std::string expected = projectedAsFile(layout, *plane, n, options);
      const std::string got = run.out.substr(out, layout.planeBytes(p, c.N, c.N));
      if (c.levels == 0) {
        EXPECT_EQ(got, expected) << "frame " << f << ", plane " << p;
      } else {
        const int most = largestDifference(got, expected);
        EXPECT_GE(most, 0) << "frame " << f << ", plane " << p;
        EXPECT_LE(most, c.levels) << "frame " << f << ", plane " << p;
      }
      in += layout.planeBytes(p, kWidth, height);
      out += layout.planeBytes(p, c.N, c.N);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RawFormats, VideoFrames,
    ::testing::Values(
        StreamCase{"gray", &kGray, 40, {}}, StreamCase{"rgb24", &kRgb24, 40, {}},
        StreamCase{"bgr24", &kBgr24, 40, {}}, StreamCase{"rgba", &kRgba, 40, {}},
        StreamCase{"rgb48le", &kRgb48, 40, {}}, StreamCase{"yuv444p", &kYuv444, 40, {}},
        StreamCase{"yuv420p", &kYuv420, 40, {}}, StreamCase{"yuv420p_odd_size", &kYuv420, 41, {}},
        StreamCase{"rgb24_short_frames", &kRgb24, 40, {}, 12},
        StreamCase{"yuv420p_area", &kYuv420, 40, {"--filter", "area"}, kHeight, 1},
        StreamCase{"gray_area_coloured",
                   &kGray,
                   40,
                   {"--filter", "area", "--outside", "#3366cc"},
                   kHeight,
                   1},
        StreamCase{"yuv444p_bicubic_aimed",
                   &kYuv444,
                   41,
                   {"--filter", "bicubic", "--pitch", "-30", "--fov", "200"},
                   kHeight,
                   1},
        StreamCase{"yuv444p_pitched", &kYuv444, 40, {"--pitch", "20"}},
        StreamCase{
            "rgb24_bicubic_coloured", &kRgb24, 40, {"--filter", "bicubic", "--outside", "#3366cc"}},
        StreamCase{
            "rgba_transparent", &kRgba, 40, {"--filter", "area", "--outside", "transparent"}}),
    [](const ::testing::TestParamInfo<StreamCase>& row) { return row.param.name; });

// The outside colour in Y'CbCr: BT.601's limited range, as ffmpeg's yuv420p holds it.
TEST_F(Video, OutsideColourIsLimitedRangeYCbCr) {
  clip(kYuv444, 1);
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

// Frames too short for the disc: the texels past their rows are the planes' black too, never
// Y' 0 or chroma 0 (testsrc2's own samples are all in the limited range).
TEST_F(Video, TexelsPastShortFramesAreThePlanesBlack) {
  clip(kYuv420, 1, 6);
  const Outcome run = runBatch(folder_, {"--raw", "64x6", "-n", "32", "-o", "-", "-"}, nullptr,
                               folder_ / "clip.yuv420p");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), kYuv420.frameBytes(32, 32));
  const auto lowest = *std::min_element(run.out.begin(), run.out.end(), [](char a, char b) {
    return static_cast<std::uint8_t>(a) < static_cast<std::uint8_t>(b);
  });
  EXPECT_GE(static_cast<std::uint8_t>(lowest), 16);
  // The middle of the disc shows the frame; its rim, 17 rows out, lies past the frame's 6 rows.
  EXPECT_EQ(static_cast<std::uint8_t>(run.out[16 * 32 + 30]), 16);
}

// ffmpeg | vorrelind-batch | ffmpeg, as a video pipeline runs it: the downstream ffmpeg gets
// every frame the tool gives on its own.
TEST_F(Video, RunsBetweenTwoFfmpegProcesses) {
  const std::string ffmpeg = VORRELIND_FFMPEG;
  clip(kYuv420, 5);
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
  const std::string input = clip(kYuv420);
  const fs::path cut = folder_.parent_path() / "cut.yuv";
  {
    std::ofstream out(cut, std::ios::binary);
    out << input.substr(0, input.size() - 100);
  }
  const Outcome run =
      runBatch(folder_, {"--raw", "64x32", "-n", "16", "-o", "-", "-"}, nullptr, cut);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.size(), 2u * kYuv420.frameBytes(16, 16));
  EXPECT_NE(run.err.find("standard input: the stream ended inside frame 3"), std::string::npos)
      << run.err;

  // 60 x 32 frames of a 64 x 32 clip: 3 frames of 3072 bytes are 3.2 frames of 2880.
  const Outcome mismatched = runBatch(folder_, {"--raw", "60x32", "-n", "16", "-o", "-", "-"},
                                      nullptr, folder_ / "clip.yuv420p");
  EXPECT_EQ(mismatched.status, 1);
  EXPECT_EQ(mismatched.out.size(), 3u * kYuv420.frameBytes(16, 16));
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
