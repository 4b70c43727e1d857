// Long sequences with vorrelind-batch: numbered results and textures, and shards whose results
// together are exactly one run's; and the new options' bad values.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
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

class Sequence : public testing_util::ToolFolder {
 protected:
  fs::path in(const std::string& folder) const {
    fs::create_directories(folder_ / folder);
    return folder_ / folder;
  }

  // Frame k of a sequence: each frame its own picture.
  static void writeFrame(const fs::path& file, int k) {
    TBitmap bitmap(24, 12, 24);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 24; ++x)
        bitmap.setPixel(x, y,
                        rgbColor(static_cast<std::uint8_t>(x * 10 + k * 40),
                                 static_cast<std::uint8_t>(y * 20), static_cast<std::uint8_t>(k)));
    writePictureFile(bitmap, &kBmpFormat, file.string());
  }

  // Every file of the folder but the frames (the inputs), by name, with its bytes.
  static std::map<std::string, std::string> results(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("frame", 0) != 0 || name.find("FE.") != std::string::npos)
        files[name] = readText(entry.path());
    }
    return files;
  }
};

// A numbered texture stands for its frames until the first missing number; a numbered output
// names them from --start-number, each the file a single run gives.
TEST_F(Sequence, NumberedTexturesAndResults) {
  const fs::path work = in("w");
  for (int k = 1; k <= 4; ++k)
    writeFrame(work / ("frame_" + std::to_string(10000 + k).substr(1) + ".bmp"), k);
  writeFrame(work / "frame_0006.bmp", 6);  // after the gap: not part of the sequence
  const Outcome run = runBatch(work, {"-q", "-n", "16", "-o", "dome_%03d.bmp", "frame_%04d.bmp"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> names;
  for (const auto& [name, bytes] : results(work)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"dome_001.bmp", "dome_002.bmp", "dome_003.bmp",
                                          "dome_004.bmp"}));
  ASSERT_EQ(runBatch(work, {"-q", "-n", "16", "-o", "single.bmp", "frame_0003.bmp"}).status, 0);
  EXPECT_EQ(readText(work / "dome_003.bmp"), readText(work / "single.bmp"));

  // From another number, both sides start there.
  const Outcome later = runBatch(
      work, {"-q", "-n", "16", "--start-number", "3", "-o", "late_%d.bmp", "frame_%04d.bmp"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(readText(work / "late_3.bmp"), readText(work / "single.bmp"));
  EXPECT_TRUE(fs::exists(work / "late_4.bmp"));
  EXPECT_FALSE(fs::exists(work / "late_5.bmp"));

  // Plain textures are numbered in the order given.
  ASSERT_EQ(
      runBatch(work, {"-q", "-n", "16", "-o", "given_%02d.bmp", "frame_0004.bmp", "frame_0003.bmp"})
          .status,
      0);
  EXPECT_EQ(readText(work / "given_02.bmp"), readText(work / "single.bmp"));
}

TEST_F(Sequence, ANumberedTextureWithoutItsFirstFrameFails) {
  const fs::path work = in("w");
  writeFrame(work / "frame_2.bmp", 2);
  const Outcome run = runBatch(work, {"-q", "-n", "16", "frame_%d.bmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("frame_1.bmp does not exist"), std::string::npos) << run.err;
}

// Shards run as separate processes give together exactly one run's files, whatever the split.
TEST_F(Sequence, ShardsTogetherAreOneRun) {
  const fs::path whole = in("whole");
  for (int k = 1; k <= 7; ++k) writeFrame(whole / ("frame" + std::to_string(k) + ".bmp"), k);
  std::vector<std::string> frames;
  for (int k = 1; k <= 7; ++k) frames.push_back("frame" + std::to_string(k) + ".bmp");
  const auto args = [&](std::vector<std::string> options) {
    options.insert(options.end(), {"-q", "-n", "16", "--format", "png"});
    options.insert(options.end(), frames.begin(), frames.end());
    return options;
  };
  ASSERT_EQ(runBatch(whole, args({})).status, 0);
  const std::map<std::string, std::string> expected = results(whole);
  ASSERT_EQ(expected.size(), 7u);

  for (int count : {2, 3}) {
    const fs::path split = in("split" + std::to_string(count));
    for (int k = 1; k <= 7; ++k) fs::copy_file(whole / frames[k - 1], split / frames[k - 1]);
    for (int index = 0; index < count; ++index) {
      const Outcome shard =
          runBatch(split, args({"--shard", std::to_string(index) + "/" + std::to_string(count)}));
      ASSERT_EQ(shard.status, 0) << shard.err;
      // Shard 0 of 3 takes frames 1, 4 and 7.
      if (count == 3 && index == 0) {
        EXPECT_EQ(results(split).size(), 3u);
      }
    }
    EXPECT_EQ(results(split), expected) << count << " shards";
  }
}

struct BadValue {
  std::vector<std::string> args;
  std::string message;
};

class SequenceBadValues : public Sequence, public ::testing::WithParamInterface<BadValue> {};

TEST_P(SequenceBadValues, AreRefusedWithTheUsage) {
  const Outcome outcome = runBatch(in("w"), GetParam().args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Usage: vorrelind-batch"), std::string::npos);
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    , SequenceBadValues,
    ::testing::Values(
        BadValue{{"--shard", "2/2", "t.bmp"}, "--shard must be K/M"},
        BadValue{{"--shard", "1", "t.bmp"}, "--shard must be K/M"},
        BadValue{{"--shard", "-1/2", "t.bmp"}, "--shard must be K/M"},
        BadValue{{"--shard=0/0", "t.bmp"}, "--shard must be K/M"},
        BadValue{{"--start-number", "-1", "t.bmp"}, "--start-number must be a whole number"},
        BadValue{{"--start-number", "1x", "t.bmp"}, "--start-number must be a whole number"},
        BadValue{{"-o", "d_%d_%d.bmp", "t.bmp"}, "more than one frame number"},
        BadValue{{"-o", "one.bmp", "t_%d.bmp"}, "a numbered output"},
        BadValue{{"-o", "-", "t.bmp"}, "give --raw"},
        BadValue{{"--raw", "0x10", "-"}, "not a frame size"},
        BadValue{{"--raw", "64", "-"}, "not WxH"},
        BadValue{{"--raw", "64x32:nv12", "-"}, "unknown raw pixel format 'nv12'"},
        BadValue{{"--raw", "64x32", "-", "-"}, "one stream"},
        BadValue{{"--raw", "64x32", "-o", "out.yuv", "-"}, "standard output"},
        BadValue{{"--raw", "64x32", "-c", "c.bmp", "-"}, "--canvas does not apply"},
        BadValue{{"--raw", "64x32", "--shard", "0/2", "-"}, "a raw stream is one run"},
        BadValue{{"--raw", "64x32", "--outside", "transparent", "-"},
                 "needs a raw format with alpha"}),
    [](const ::testing::TestParamInfo<BadValue>& row) {
      std::string name;
      for (const std::string& arg : row.param.args)
        for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(row.index);
    });

}  // namespace
