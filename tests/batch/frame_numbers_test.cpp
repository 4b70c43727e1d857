// Numbered textures in process: which frames a folder holds, where a sequence ends or has
// gaps, how missing numbers are named, and which earlier results a numbered output sets aside.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "batch/frame_numbers.h"
#include "batch/number_runs.h"
#include "batch/result_plan.h"

namespace vorrelind::batch {

void PrintTo(const NumberRun& run, std::ostream* out) {
  *out << run.first << "-" << run.last;
}

}  // namespace vorrelind::batch

namespace fs = std::filesystem;
using namespace vorrelind::batch;

namespace {

struct RunsCase {
  const char* name;
  std::vector<NumberRun> runs;
  std::string text;
};

class RunNames : public ::testing::TestWithParam<RunsCase> {};

TEST_P(RunNames, AreCompact) {
  EXPECT_EQ(describeRuns(GetParam().runs), GetParam().text);
}

std::vector<NumberRun> singles(std::int64_t from, std::int64_t count) {
  std::vector<NumberRun> runs;
  for (std::int64_t i = 0; i < count; ++i) runs.push_back({from + 2 * i, from + 2 * i});
  return runs;
}

std::vector<NumberRun> withRun(std::vector<NumberRun> runs, NumberRun run) {
  runs.push_back(run);
  return runs;
}

INSTANTIATE_TEST_SUITE_P(
    , RunNames,
    ::testing::Values(RunsCase{"OneNumber", {{4, 4}}, "4"},
                      RunsCase{"TwoNumbersInARun", {{4, 5}}, "4-5"},
                      RunsCase{"NumbersAndRuns", {{4, 4}, {7, 9}, {12, 12}}, "4, 7-9, 12"},
                      RunsCase{"LargeNumbers", {{99999, 100001}}, "99999-100001"},
                      RunsCase{"AsManyRunsAsShown", singles(2, 8), "2, 4, 6, 8, 10, 12, 14, 16"},
                      // What is left out is counted in numbers, not runs.
                      RunsCase{"MoreRunsThanShown", withRun(singles(2, 8), {100, 199}),
                               "2, 4, 6, 8, 10, 12, 14, 16 and 100 more"}),
    [](const ::testing::TestParamInfo<RunsCase>& row) { return std::string(row.param.name); });

struct GapCase {
  const char* name;
  std::vector<std::int64_t> present;
  std::int64_t first;
  std::int64_t last;
  std::vector<NumberRun> missing;
};

class Gaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(Gaps, AreTheNumbersNotPresent) {
  EXPECT_EQ(missingRuns(GetParam().present, GetParam().first, GetParam().last), GetParam().missing);
}

INSTANTIATE_TEST_SUITE_P(
    , Gaps,
    ::testing::Values(GapCase{"None", {1, 2, 3}, 1, 3, {}},
                      GapCase{"InTheMiddle", {1, 2, 3, 5, 6, 9}, 1, 9, {{4, 4}, {7, 8}}},
                      GapCase{"AtTheStart", {3, 4}, 1, 4, {{1, 2}}},
                      GapCase{"AtTheEnd", {1, 2}, 1, 5, {{3, 5}}},
                      GapCase{"Everything", {}, 3, 7, {{3, 7}}},
                      GapCase{"NumbersOutsideAreIgnored", {0, 2, 7}, 1, 5, {{1, 1}, {3, 5}}}),
    [](const ::testing::TestParamInfo<GapCase>& row) { return std::string(row.param.name); });

// A folder of empty files (names ending in '/' are folders, "name>target" a symbolic link).
class FolderFixture {
 protected:
  fs::path makeFolder(const std::string& test, const std::vector<std::string>& entries) {
    folder_ = fs::temp_directory_path() /
              ("vorrelind-frame-numbers-" + std::to_string(getpid()) + "-" + test);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const std::string& entry : entries) {
      const std::size_t arrow = entry.find('>');
      if (arrow != std::string::npos) {
        fs::create_symlink(entry.substr(arrow + 1), folder_ / entry.substr(0, arrow));
      } else if (entry.back() == '/') {
        fs::create_directories(folder_ / entry);
      } else {
        fs::create_directories((folder_ / entry).parent_path());
        std::ofstream(folder_ / entry) << "";
      }
    }
    return folder_;
  }
  void removeFolder() { fs::remove_all(folder_); }

  fs::path folder_;
};

struct SequenceCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> textures;  // a relative name is taken in the folder
  std::int64_t first;
  std::optional<std::int64_t> count;
  std::vector<std::pair<std::string, std::int64_t>> placed;  // names relative to the folder
  std::vector<NumberRun> missing;                            // of the one numbered texture
};

class Sequences : public FolderFixture, public ::testing::TestWithParam<SequenceCase> {
 protected:
  void TearDown() override { removeFolder(); }
};

TEST_P(Sequences, PlaceEveryFrameAndNameTheGaps) {
  const SequenceCase& row = GetParam();
  const fs::path folder = makeFolder(row.name, row.files);
  std::vector<std::string> textures;
  for (const std::string& texture : row.textures) textures.push_back((folder / texture).string());
  const Sequence sequence = expandTextures(textures, row.first, row.count);

  std::vector<std::pair<std::string, std::int64_t>> placed;
  for (const PlacedTexture& texture : sequence.textures)
    placed.emplace_back(fs::path(texture.name).lexically_relative(folder).string(), texture.place);
  EXPECT_EQ(placed, row.placed);
  if (row.missing.empty()) {
    EXPECT_TRUE(sequence.missing.empty());
  } else {
    ASSERT_EQ(sequence.missing.size(), 1u);
    EXPECT_EQ(sequence.missing[0].missing, row.missing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , Sequences,
    ::testing::Values(SequenceCase{"Whole",
                                   {"f_1.bmp", "f_2.bmp", "f_3.bmp"},
                                   {"f_%d.bmp"},
                                   1,
                                   std::nullopt,
                                   {{"f_1.bmp", 0}, {"f_2.bmp", 1}, {"f_3.bmp", 2}},
                                   {}},
                      // The highest number found ends the range; the sequence stops at the first
                      // gap, so that no later frame takes a missing one's result.
                      SequenceCase{"AGapEndsTheSequence",
                                   {"f_1.bmp", "f_2.bmp", "f_4.bmp", "f_7.bmp"},
                                   {"f_%d.bmp"},
                                   1,
                                   std::nullopt,
                                   {{"f_1.bmp", 0}, {"f_2.bmp", 1}},
                                   {{3, 3}, {5, 6}}},
                      // Only the names the pattern gives are its frames: not another padding,
                      // another name, a longer extension, nor numbers before the first.
                      SequenceCase{"OnlyThePatternsNames",
                                   {"f_1.bmp", "f_2.bmp", "f_03.bmp", "g_3.bmp", "f_4.bmp.bak",
                                    "f_x.bmp", "f_0.bmp", "f_-5.bmp"},
                                   {"f_%d.bmp"},
                                   1,
                                   std::nullopt,
                                   {{"f_1.bmp", 0}, {"f_2.bmp", 1}},
                                   {}},
                      SequenceCase{"PaddedNumbersGrowPastTheirWidth",
                                   {"f_098.bmp", "f_099.bmp", "f_100.bmp", "f_1000.bmp"},
                                   {"f_%03d.bmp"},
                                   98,
                                   std::nullopt,
                                   {{"f_098.bmp", 0}, {"f_099.bmp", 1}, {"f_100.bmp", 2}},
                                   {{101, 999}}},
                      SequenceCase{"ADanglingLinkIsMissing",
                                   {"f_1.bmp", "f_2.bmp>nowhere.bmp", "f_3.bmp"},
                                   {"f_%d.bmp"},
                                   1,
                                   std::nullopt,
                                   {{"f_1.bmp", 0}},
                                   {{2, 2}}},
                      SequenceCase{"TheNumberInAFoldersName",
                                   {"shot_1/a.exr", "shot_2/a.exr", "shot_3/", "shot_4/a.exr"},
                                   {"shot_%d/a.exr"},
                                   1,
                                   std::nullopt,
                                   {{"shot_1/a.exr", 0}, {"shot_2/a.exr", 1}},
                                   {{3, 3}}},
                      // A count fixes the range: every frame at its place, missing or not, and
                      // nothing beyond it.
                      SequenceCase{"ACountKeepsThePlaces",
                                   {"f_1.bmp", "f_2.bmp", "f_4.bmp", "f_9.bmp"},
                                   {"f_%d.bmp"},
                                   1,
                                   5,
                                   {{"f_1.bmp", 0}, {"f_2.bmp", 1}, {"f_4.bmp", 3}},
                                   {{3, 3}, {5, 5}}},
                      SequenceCase{"ACountFromTheStartNumber",
                                   {"f_2.bmp", "f_3.bmp", "f_5.bmp", "f_6.bmp"},
                                   {"f_%d.bmp"},
                                   3,
                                   3,
                                   {{"f_3.bmp", 0}, {"f_5.bmp", 2}},
                                   {{4, 4}}},
                      SequenceCase{"ACountWithNoFrameThere", {}, {"f_%d.bmp"}, 1, 2, {}, {{1, 2}}},
                      // Textures after a numbered one are placed after its whole range.
                      SequenceCase{"PlacesGoOnAfterTheRange",
                                   {"a.bmp", "f_1.bmp", "b.bmp"},
                                   {"a.bmp", "f_%d.bmp", "b.bmp"},
                                   1,
                                   3,
                                   {{"a.bmp", 0}, {"f_1.bmp", 1}, {"b.bmp", 4}},
                                   {{2, 3}}},
                      SequenceCase{"PlacesGoOnAfterTheFramesBeforeAGap",
                                   {"f_1.bmp", "f_3.bmp", "b.bmp"},
                                   {"f_%d.bmp", "b.bmp"},
                                   1,
                                   std::nullopt,
                                   {{"f_1.bmp", 0}, {"b.bmp", 1}},
                                   {{2, 2}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& row) { return std::string(row.param.name); });

class SequenceErrors : public FolderFixture, public ::testing::Test {
 protected:
  void TearDown() override { removeFolder(); }
};

TEST_F(SequenceErrors, NoFrameAtAllWithoutACountFailsNamingTheFirst) {
  const fs::path folder = makeFolder("none", {"f_1.bmp"});
  const std::string pattern = (folder / "f_%d.bmp").string();
  try {
    expandTextures({pattern}, 2, std::nullopt);
    FAIL() << "no frame from 2 on was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              pattern + ": no frame 2 (" + (folder / "f_2.bmp").string() + " does not exist)");
  }
}

// A folder that cannot be listed is not taken for one without frames.
TEST_F(SequenceErrors, AFolderThatCannotBeListedIsNamed) {
  const fs::path folder = makeFolder("unlisted", {"loop>loop"});
  const std::string pattern = (folder / "loop" / "f_%d.bmp").string();
  try {
    expandTextures({pattern}, 1, 3);
    FAIL() << "a folder that cannot be listed was taken as empty";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind(pattern + ": Cannot list the folder " + (folder / "loop").string() +
                             "/ for its frames: ",
                         0),
              0u)
        << error.what();
  }
}

struct ReportCase {
  const char* name;
  MissingFrames::Range range;
  std::int64_t first;
  std::int64_t last;
  std::vector<NumberRun> missing;
  Shard shard;
  std::optional<std::string> report;
};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, NameTheMissingFramesForTheShardThatFails) {
  const ReportCase& row = GetParam();
  // Placed after two other textures, so that places and numbers differ.
  const MissingFrames frames{
      "f_%d.bmp", *NumberedName::of("f_%d.bmp"), row.range, row.first, row.last, 2, row.missing};
  EXPECT_EQ(missingReport(frames, row.shard), row.report);
}

constexpr auto kGiven = MissingFrames::Range::Given;
constexpr auto kFound = MissingFrames::Range::Found;

INSTANTIATE_TEST_SUITE_P(
    , Reports,
    ::testing::Values(
        ReportCase{"AGapFound",
                   kFound,
                   1,
                   12,
                   {{4, 4}, {7, 9}},
                   {},
                   "f_%d.bmp: frames 4, 7-9 of 1-12 are missing (f_4.bmp does not exist), so "
                   "the sequence ends at frame 3; --frames 12 projects the ones there"},
        ReportCase{"TheFirstFrameFound",
                   kFound,
                   5,
                   9,
                   {{5, 6}},
                   {},
                   "f_%d.bmp: frames 5-6 of 5-9 are missing (f_5.bmp does not exist), so the "
                   "sequence is empty; --frames 5 projects the ones there"},
        ReportCase{"OneFrameOfARange",
                   kGiven,
                   1,
                   12,
                   {{4, 4}},
                   {},
                   "f_%d.bmp: frame 4 of 1-12 is missing (f_4.bmp does not exist)"},
        // Frames 4, 7, 8 and 9 are at places 5, 8, 9 and 10.
        ReportCase{"AShardsOwnFrames",
                   kGiven,
                   1,
                   12,
                   {{4, 4}, {7, 9}},
                   {1, 4},
                   "f_%d.bmp: frames 4, 7-9 of 1-12 are missing, 2 of them shard 1/4's (f_4.bmp "
                   "does not exist)"},
        ReportCase{"AShardsOneFrameLaterInARun",
                   kGiven,
                   1,
                   12,
                   {{4, 4}, {7, 9}},
                   {2, 4},
                   "f_%d.bmp: frames 4, 7-9 of 1-12 are missing, 1 of them shard 2/4's (f_9.bmp "
                   "does not exist)"},
        ReportCase{"NoneOfAShardsFrames", kGiven, 1, 12, {{4, 4}, {7, 9}}, {3, 4}, std::nullopt},
        // Without a range the sequence ends early for every shard alike.
        ReportCase{"AGapFoundByAShard",
                   kFound,
                   1,
                   5,
                   {{4, 4}},
                   {3, 4},
                   "f_%d.bmp: frame 4 of 1-5 is missing (f_4.bmp does not exist), so the "
                   "sequence ends at frame 3; --frames 5 projects the ones there"}),
    [](const ::testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

struct AsideCase {
  const char* name;
  std::string output;
  std::string texture;
  bool setAside;
};

class EarlierResults : public FolderFixture, public ::testing::TestWithParam<AsideCase> {
 protected:
  void TearDown() override { removeFolder(); }
};

// Textures are named as a shell gives them, relative to the folder the tool runs in.
TEST_P(EarlierResults, AreTheOutputsNamesInItsFolder) {
  const AsideCase& row = GetParam();
  const fs::path folder = makeFolder(row.name, {"out/", "other/", "out/link>../other"});
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const TexturesBesideResults split = setAsideResults({"a.bmp", row.texture}, row.output);
  fs::current_path(before);
  ASSERT_EQ(split.kept.front(), "a.bmp");
  EXPECT_EQ(split.kept.size(), row.setAside ? 1u : 2u);
  ASSERT_EQ(split.skipped.size(), row.setAside ? 1u : 0u);
  if (row.setAside) {
    EXPECT_EQ(split.skipped[0].texture, row.texture);
    EXPECT_EQ(split.skipped[0].kind, PlannedTexture::Kind::Skip);
    EXPECT_EQ(split.skipped[0].reason, "skipped: it is named by the output " + row.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , EarlierResults,
    ::testing::Values(
        AsideCase{"ItsFirstName", "d_%03d.png", "d_001.png", true},
        AsideCase{"ANumberBeyondThisRun", "d_%03d.png", "d_1234.png", true},
        AsideCase{"AnotherPadding", "d_%03d.png", "d_01.png", false},
        AsideCase{"AnotherName", "d_%03d.png", "e_001.png", false},
        AsideCase{"AnotherExtension", "d_%03d.png", "d_001.bmp", false},
        AsideCase{"TheSameFolderSpeltOtherwise", "out/d_%d.png", "./other/../out/d_7.png", true},
        AsideCase{"TheSameFolderThroughALink", "other/d_%d.png", "out/link/d_7.png", true},
        AsideCase{"AnotherFolder", "out/d_%d.png", "other/d_7.png", false},
        AsideCase{"ANumberedTexture", "d_%d.png", "d_%d.png", false},
        AsideCase{"APlainOutput", "d_1.png", "d_1.png", false}),
    [](const ::testing::TestParamInfo<AsideCase>& row) { return std::string(row.param.name); });

}  // namespace
