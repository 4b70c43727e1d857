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

  // frame_0007.bmp: the name frame_%04d.bmp gives frame 7.
  static std::string frameName(int k) {
    return "frame_" + std::to_string(10000 + k).substr(1) + ".bmp";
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

// A numbered texture stands for its frames from --start-number on; a numbered output names
// them from --start-number, each the file a single run gives.
TEST_F(Sequence, NumberedTexturesAndResults) {
  const fs::path work = in("w");
  for (int k = 1; k <= 4; ++k) writeFrame(work / frameName(k), k);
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

// A gap is an error naming every missing number up to the highest found, once the frames
// before it are done: the frames after it are not numbered as the missing ones.
TEST_F(Sequence, AGapFailsAfterTheFramesBeforeIt) {
  const fs::path work = in("w");
  for (int k : {1, 2, 3, 5, 6, 9}) writeFrame(work / frameName(k), k);
  writeFrame(work / "after.bmp", 20);
  const Outcome run =
      runBatch(work, {"-q", "-n", "16", "-o", "dome_%03d.bmp", "frame_%04d.bmp", "after.bmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "vorrelind-batch: frame_%04d.bmp: frames 4, 7-8 of 1-9 are missing (frame_0004.bmp "
            "does not exist), so the sequence ends at frame 3; --frames 9 projects the ones "
            "there\n");
  std::set<std::string> names;
  for (const auto& [name, bytes] : results(work)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"after.bmp", "dome_001.bmp", "dome_002.bmp",
                                          "dome_003.bmp", "dome_004.bmp"}));
  ASSERT_EQ(runBatch(work, {"-q", "-n", "16", "-o", "single.bmp", "frame_0003.bmp"}).status, 0);
  EXPECT_EQ(readText(work / "dome_003.bmp"), readText(work / "single.bmp"));
  ASSERT_EQ(runBatch(work, {"-q", "-n", "16", "-o", "single.bmp", "after.bmp"}).status, 0);
  EXPECT_EQ(readText(work / "dome_004.bmp"), readText(work / "single.bmp"));
}

// --frames K is the range start ... start + K - 1 whatever the folder holds: each frame keeps its
// number, a missing one fails the run by name, and frames beyond the range are not read.
TEST_F(Sequence, FramesGivesTheExactRange) {
  const fs::path work = in("w");
  for (int k : {1, 2, 4, 7}) writeFrame(work / frameName(k), k);
  const Outcome gaps =
      runBatch(work, {"-n", "16", "--frames", "5", "-o", "dome_%d.bmp", "frame_%04d.bmp"});
  EXPECT_EQ(gaps.status, 1);
  EXPECT_EQ(gaps.err,
            "vorrelind-batch: frame_%04d.bmp: frames 3, 5 of 1-5 are missing (frame_0003.bmp "
            "does not exist)\n");
  std::map<std::string, std::string> made = results(work);
  EXPECT_EQ(made.size(), 3u);
  for (int k : {1, 2, 4}) {
    ASSERT_EQ(runBatch(work, {"-q", "-n", "16", "-o", "single.bmp", frameName(k)}).status, 0);
    EXPECT_EQ(made["dome_" + std::to_string(k) + ".bmp"], readText(work / "single.bmp")) << k;
  }

  // A range whose frames are all there succeeds, and reads nothing past it.
  const Outcome whole = runBatch(work, {"-n", "16", "--start-number", "1", "--frames=2", "-o",
                                        "two_%d.bmp", "frame_%04d.bmp"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  EXPECT_TRUE(fs::exists(work / "two_2.bmp"));
  EXPECT_FALSE(fs::exists(work / "two_3.bmp"));
  EXPECT_FALSE(fs::exists(work / "two_4.bmp"));
}

// With --frames every shard plans the same places, whenever it starts: each fails only for the
// missing frames at its own places, and once they have come, running those shards again alone
// completes exactly one run's files.
TEST_F(Sequence, ShardsWithFramesFailOnlyForTheirOwnMissingFrames) {
  const fs::path whole = in("whole");
  for (int k = 1; k <= 8; ++k) writeFrame(whole / frameName(k), k);
  const auto args = [](int index) {
    std::vector<std::string> options{"-q", "-n", "16", "--frames", "8", "-o", "dome_%d.png"};
    if (index >= 0) options.insert(options.end(), {"--shard", std::to_string(index) + "/3"});
    options.push_back("frame_%04d.bmp");
    return options;
  };
  ASSERT_EQ(runBatch(whole, args(-1)).status, 0);
  const std::map<std::string, std::string> expected = results(whole);
  ASSERT_EQ(expected.size(), 8u);

  // Frames 3, 6 and 8 (places 2, 5 and 7) have not come yet: shard 0 has none of them.
  const fs::path split = in("split");
  for (int k : {1, 2, 4, 5, 7}) fs::copy_file(whole / frameName(k), split / frameName(k));
  const std::string missing = "vorrelind-batch: frame_%04d.bmp: frames 3, 6, 8 of 1-8 are missing";
  const Outcome first = runBatch(split, args(0));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const Outcome second = runBatch(split, args(1));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, missing + ", 1 of them shard 1/3's (frame_0008.bmp does not exist)\n");
  const Outcome third = runBatch(split, args(2));
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.err, missing + ", 2 of them shard 2/3's (frame_0003.bmp does not exist)\n");
  EXPECT_EQ(results(split).size(), 5u);

  for (int k : {3, 6, 8}) fs::copy_file(whole / frameName(k), split / frameName(k));
  for (int index : {1, 2}) {
    const Outcome again = runBatch(split, args(index));
    EXPECT_EQ(again.status, 0) << again.err;
  }
  EXPECT_EQ(results(split), expected);
}

// Running "-o a_%d.bmp *.bmp" again: the shell now gives the first run's results too (and an
// older run's a_7.bmp). They are skipped with a note and take no number, so the textures keep
// their results, each made again.
TEST_F(Sequence, ASecondRunSkipsTheOutputsOwnFiles) {
  const fs::path work = in("w");
  writeFrame(work / "t1.bmp", 1);
  writeFrame(work / "t2.bmp", 2);
  ASSERT_EQ(runBatch(work, {"-q", "-n", "16", "-o", "a_%d.bmp", "t1.bmp", "t2.bmp"}).status, 0);
  const std::map<std::string, std::string> first = results(work);
  fs::copy_file(work / "a_2.bmp", work / "a_7.bmp");
  const std::vector<std::string> glob{"a_1.bmp", "a_2.bmp", "a_7.bmp", "t1.bmp", "t2.bmp"};
  const auto again = [&](std::vector<std::string> options) {
    options.insert(options.end(), {"-n", "16", "-o", "a_%d.bmp"});
    options.insert(options.end(), glob.begin(), glob.end());
    return runBatch(work, options);
  };
  const std::string notes =
      "vorrelind-batch: a_1.bmp: skipped: it is named by the output a_%d.bmp\n"
      "vorrelind-batch: a_2.bmp: skipped: it is named by the output a_%d.bmp\n"
      "vorrelind-batch: a_7.bmp: skipped: it is named by the output a_%d.bmp\n";
  const Outcome second = again({});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, notes);
  std::map<std::string, std::string> expected = first;
  expected["a_7.bmp"] = first.at("a_2.bmp");
  EXPECT_EQ(results(work), expected);

  const Outcome quiet = again({"-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");

  // Split between shards, each note is written once.
  const Outcome shard0 = again({"--shard", "0/2"});
  const Outcome shard1 = again({"--shard", "1/2"});
  EXPECT_EQ(shard0.status, 0) << shard0.err;
  EXPECT_EQ(shard1.status, 0) << shard1.err;
  EXPECT_EQ(shard0.err + shard1.err,
            "vorrelind-batch: a_1.bmp: skipped: it is named by the output a_%d.bmp\n"
            "vorrelind-batch: a_7.bmp: skipped: it is named by the output a_%d.bmp\n"
            "vorrelind-batch: a_2.bmp: skipped: it is named by the output a_%d.bmp\n");
  EXPECT_EQ(results(work), expected);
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
        BadValue{{"--frames", "0", "t_%d.bmp"}, "--frames must be a whole number from 1"},
        BadValue{{"--frames", "3", "t.bmp", "u.bmp"}, "none was given"},
        BadValue{{"--raw", "64x32", "--frames", "3", "-"}, "not a raw stream's"},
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
                 "needs a raw format with alpha (rgba, rgba64le, yuva444p10le), not yuv420p"},
        BadValue{{"--raw", "64x32:gbrp16le", "--outside", "transparent", "-"},
                 "needs a raw format with alpha"},
        BadValue{{"--raw", "64x32:yuv422p10le", "--range", "full", "-"},
                 "--range must be one of tv, pc, not 'full'"},
        BadValue{{"--raw", "64x32:yuv422p10le", "--matrix", "bt470", "-"},
                 "--matrix must be one of bt601, bt709, bt2020"},
        BadValue{{"--raw", "64x32:rgb48le", "--range", "pc", "-"},
                 "--range applies to the Y'CbCr formats (yuv...), not rgb48le"},
        BadValue{{"--raw", "64x32:gbrp", "--matrix", "bt709", "-"},
                 "--matrix applies to the Y'CbCr formats"},
        BadValue{{"--raw", "64x32:yuvj420p", "--range", "tv", "-"},
                 "yuvj420p is full range (pc) by its name"},
        BadValue{{"--matrix", "bt709", "t.bmp"}, "--matrix applies to --raw's Y'CbCr streams"}),
    [](const ::testing::TestParamInfo<BadValue>& row) {
      std::string name;
      for (const std::string& arg : row.param.args)
        for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(row.index);
    });

}  // namespace
