// The sky options in process: each read into what it sets, or refused with a message saying
// why; and the names of stereo and face results, through the command's plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "batch/command_plan.h"
#include "batch/options.h"
#include "batch/sky_names.h"

namespace fs = std::filesystem;
using namespace vorrelind;
using namespace vorrelind::batch;

namespace {

Options parse(std::vector<std::string> args) {
  args.push_back("t.png");
  const std::vector<std::string_view> views(args.begin(), args.end());
  return parseOptions(views);
}

SkyOptions with(void (*set)(SkyOptions&)) {
  SkyOptions sky;
  set(sky);
  return sky;
}

struct SkyCase {
  const char* name;
  std::vector<std::string> args;
  SkyOptions sky;       // what the arguments set, when they are taken
  std::string refusal;  // else: a part of the message
};

class SkyOptionReading : public ::testing::TestWithParam<SkyCase> {};

TEST_P(SkyOptionReading, SetsTheOptionsOrRefusesThem) {
  const SkyCase& row = GetParam();
  if (row.refusal.empty()) {
    EXPECT_EQ(parse(row.args).sky, row.sky);
    return;
  }
  try {
    parse(row.args);
    ADD_FAILURE() << "taken, but should be refused with: " << row.refusal;
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find(row.refusal), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    , SkyOptionReading,
    ::testing::Values(
        SkyCase{"Defaults", {}, {}, ""},
        SkyCase{"DefaultsSpelledOut",
                {"--to", "dome", "--input", "equirect", "--lens=equidistant", "--frame", "circle"},
                with([](SkyOptions& s) { s.lensGiven = s.frameGiven = true; }),
                ""},
        SkyCase{"LensAndFrame",
                {"--lens", "Equisolid", "--frame", "full"},
                with([](SkyOptions& s) {
                  s.view.lens = Lens::Equisolid;
                  s.view.frame = Frame::Full;
                  s.lensGiven = s.frameGiven = true;
                }),
                ""},
        SkyCase{"OrthographicAt180",
                {"--lens", "orthographic", "--fov", "180"},
                with([](SkyOptions& s) {
                  s.view.lens = Lens::Orthographic;
                  s.lensGiven = true;
                }),
                ""},
        SkyCase{"OrthographicPast180",
                {"--lens", "orthographic", "--fov", "200"},
                {},
                "orthographic lens shows at most 180"},
        SkyCase{
            "StereographicAt360", {"--lens", "stereographic", "--fov", "360"}, {}, "stereographic"},
        SkyCase{"UnknownLens",
                {"--lens", "fisheye"},
                {},
                "--lens must be one of equidistant, equisolid, stereographic, orthographic"},
        SkyCase{"UnknownFrame", {"--frame=square"}, {}, "--frame must be one of circle, full"},
        SkyCase{"CubeStrip",
                {"--input", "c3x2"},
                with([](SkyOptions& s) { s.input = InputChoice::Cube3x2; }),
                ""},
        SkyCase{"UnknownInput",
                {"--input", "cubemap"},
                {},
                "--input must be one of equirect, equirect180, c3x2, c6x1, c1x6, faces, fisheye"},
        SkyCase{"FisheyeInput",
                {"--input", "fisheye", "--input-fov", "200", "--input-lens", "equisolid"},
                with([](SkyOptions& s) {
                  s.input = InputChoice::Fisheye;
                  s.inputFov = 200;
                  s.inputLens = Lens::Equisolid;
                  s.inputFovGiven = s.inputLensGiven = true;
                }),
                ""},
        SkyCase{"FisheyeInputPastItsLens",
                {"--input", "fisheye", "--input-fov", "190", "--input-lens", "orthographic"},
                {},
                "orthographic lens shows at most 180"},
        SkyCase{"InputFovOutOfRange",
                {"--input", "fisheye", "--input-fov", "0"},
                {},
                "--input-fov must be more than 0 and at most 360, not 0"},
        SkyCase{"InputFovNotANumber",
                {"--input", "fisheye", "--input-fov", "wide"},
                {},
                "not a number of degrees"},
        SkyCase{"InputFovWithoutFisheye",
                {"--input-fov", "200"},
                {},
                "--input-fov describes a fisheye texture: give --input fisheye"},
        SkyCase{"InputLensWithCube",
                {"--input", "c6x1", "--input-lens", "equisolid"},
                {},
                "--input-lens describes a fisheye texture"},
        SkyCase{"Stereo",
                {"--stereo", "tb"},
                with([](SkyOptions& s) { s.stereo = Stereo::TopBottom; }),
                ""},
        SkyCase{"OneEye",
                {"--stereo", "sbs", "--eye", "right"},
                with([](SkyOptions& s) {
                  s.stereo = Stereo::SideBySide;
                  s.eye = Eye::Right;
                }),
                ""},
        SkyCase{"UnknownStereo", {"--stereo", "ou"}, {}, "--stereo must be one of tb, sbs"},
        SkyCase{"EyeWithoutStereo", {"--eye", "left"}, {}, "--eye picks one eye of a stereo"},
        SkyCase{"UnknownEye",
                {"--stereo", "tb", "--eye", "both"},
                {},
                "--eye must be one of left, right"},
        SkyCase{"ToEquirect",
                {"--to", "equirect", "-n", "512"},
                with([](SkyOptions& s) { s.view.kind = SkyView::Kind::Equirect; }),
                ""},
        SkyCase{"ToEquirectOddWidth",
                {"--to", "equirect", "-n", "511"},
                {},
                "the size N must be even, not 511"},
        SkyCase{"ToEquirectWithLens",
                {"--to", "equirect", "--lens", "equisolid"},
                {},
                "--lens shapes a dome master; --to equirect makes a panorama"},
        SkyCase{"ToEquirectWithFrame",
                {"--to", "equirect", "--frame", "circle"},
                {},
                "--frame shapes a dome master"},
        SkyCase{"ToEquirectWithFov",
                {"--to", "equirect", "--fov", "200"},
                {},
                "--fov is a dome master's field of view"},
        SkyCase{"UnknownView", {"--to", "cube"}, {}, "--to must be one of dome, equirect"},
        SkyCase{"StereoFaces",
                {"--input", "faces", "--stereo", "tb"},
                {},
                "--stereo reads two eyes from one texture"},
        SkyCase{"FacesWithoutLetter",
                {"--input", "faces"},
                {},
                "a pattern with %c for the face letter (sky_%c.png), but t.png has none"},
        SkyCase{"RawFromACubeStrip",
                {"--raw", "8x4", "-o", "-", "--input", "c6x1"},
                with([](SkyOptions& s) { s.input = InputChoice::Cube6x1; }),
                ""},
        SkyCase{"RawWithOneEye",
                {"--raw", "8x4", "-o", "-", "--stereo", "tb", "--eye", "left"},
                with([](SkyOptions& s) {
                  s.stereo = Stereo::TopBottom;
                  s.eye = Eye::Left;
                }),
                ""},
        SkyCase{"RawWithBothEyes",
                {"--raw", "8x4", "-o", "-", "--stereo", "sbs"},
                {},
                "--stereo makes a result for each eye, but --raw writes one stream: give --eye "
                "left or right"},
        SkyCase{"RawFromFaceFiles",
                {"--raw", "8x4", "-o", "-", "--input", "faces"},
                {},
                "--input faces reads six face files; --raw reads one stream of frames"},
        SkyCase{"EmptyValue", {"--lens="}, {}, "--lens must be one of"}),
    [](const ::testing::TestParamInfo<SkyCase>& row) { return std::string(row.param.name); });

struct NameCase {
  const char* name;
  std::string given;
  std::string eyeLeft;      // eyeName(given, Left)
  std::string withoutFace;  // withoutFaceLetter(given)
  std::string upFace;       // faceFile(given, 'u')
};

class ResultNaming : public ::testing::TestWithParam<NameCase> {};

TEST_P(ResultNaming, PlacesTheEyeAndTheFaceLetter) {
  const NameCase& row = GetParam();
  EXPECT_EQ(eyeName(row.given, Eye::Left), row.eyeLeft);
  EXPECT_EQ(eyeName(row.given, Eye::Whole), row.given);
  EXPECT_EQ(withoutFaceLetter(row.given), row.withoutFace);
  EXPECT_EQ(faceFile(row.given, 'u'), row.upFace);
}

INSTANTIATE_TEST_SUITE_P(
    , ResultNaming,
    ::testing::Values(
        NameCase{"Plain", "dome.png", "dome_L.png", "dome.png", "dome.png"},
        NameCase{"NumberedPattern", "out/dome_%05d.png", "out/dome_%05d_L.png", "out/dome_%05d.png",
                 "out/dome_%05d.png"},
        NameCase{"NoExtension", "dir.v2/dome", "dir.v2/dome_L", "dir.v2/dome", "dir.v2/dome"},
        NameCase{"HiddenFile", ".dome", ".dome_L", ".dome", ".dome"},
        NameCase{"LetterAfterSeparator", "sky_%c.png", "sky_%c_L.png", "sky.png", "sky_u.png"},
        NameCase{"LetterFirst", "%c_sky.png", "%c_sky_L.png", "sky.png", "u_sky.png"},
        NameCase{"LetterWithoutSeparator", "sky%c.png", "sky%c_L.png", "sky.png", "skyu.png"},
        NameCase{"LetterAndNumber", "f/sky_%c_%05d.exr", "f/sky_%c_%05d_L.exr", "f/sky_%05d.exr",
                 "f/sky_u_%05d.exr"},
        NameCase{"LetterInAFolder", "%c/sky.png", "%c/sky_L.png", "/sky.png", "u/sky.png"},
        NameCase{"EscapedPercent", "100%%c_%c.png", "100%%c_%c_L.png", "100%%c.png",
                 "100%%c_u.png"}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

// The plan's results for a command: one per texture and eye, named for the eye.
struct PlanCase {
  const char* name;
  std::vector<std::string> args;      // the textures among them exist
  std::vector<std::string> expected;  // "texture -> result eye" for each entry
};

class StereoPlan : public ::testing::TestWithParam<PlanCase> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vorrelind-sky-plan-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    for (const char* file : {"a.png", "b.png", "s_00001.png", "s_00002.png", "c_f.png",
                             "c_f_00001.png", "c_f_00002.png", "dome_00001_L.png"})
      std::ofstream(folder_ / file) << "x";
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  fs::path folder_;
  fs::path previous_;
};

TEST_P(StereoPlan, NamesEachEyesResult) {
  const std::vector<std::string_view> args(GetParam().args.begin(), GetParam().args.end());
  const CommandPlan command = planCommand(parseOptions(args));
  std::vector<std::string> entries;
  const char* eyes[] = {"whole", "left", "right"};
  for (const PlannedTexture& entry : command.plan)
    entries.push_back(entry.texture + " -> " + entry.result + " " +
                      eyes[static_cast<int>(entry.eye)] +
                      (entry.kind == PlannedTexture::Kind::Skip ? " skipped" : ""));
  EXPECT_EQ(entries, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    , StereoPlan,
    ::testing::Values(
        PlanCase{"DefaultNames",
                 {"--stereo", "tb", "--format", "png", "a.png", "b.png"},
                 {"a.png -> aFE_L.png left", "a.png -> aFE_R.png right", "b.png -> bFE_L.png left",
                  "b.png -> bFE_R.png right"}},
        PlanCase{"OutputName",
                 {"--stereo", "sbs", "-o", "out.tif", "a.png"},
                 {"a.png -> out_L.tif left", "a.png -> out_R.tif right"}},
        PlanCase{"NumberedOutput",
                 {"--stereo", "tb", "-o", "dome_%05d.png", "s_%05d.png"},
                 {"s_00001.png -> dome_00001_L.png left", "s_00001.png -> dome_00001_R.png right",
                  "s_00002.png -> dome_00002_L.png left", "s_00002.png -> dome_00002_R.png right"}},
        PlanCase{"EarlierEyeResultsSetAside",
                 {"--stereo", "tb", "-o", "dome_%05d.png", "a.png", "dome_00001_L.png"},
                 {"dome_00001_L.png ->  whole skipped", "a.png -> dome_00001_L.png left",
                  "a.png -> dome_00001_R.png right"}},
        PlanCase{"OneEyeUnderThePlainName",
                 {"--stereo", "tb", "--eye", "right", "-o", "dome_%05d.png", "s_%05d.png"},
                 {"s_00001.png -> dome_00001.png right", "s_00002.png -> dome_00002.png right"}},
        PlanCase{"ShardsByPlace",
                 {"--stereo", "tb", "--shard", "1/2", "--format", "png", "a.png", "b.png"},
                 {"b.png -> bFE_L.png left", "b.png -> bFE_R.png right"}},
        PlanCase{"FacePattern",
                 {"--input", "faces", "--format", "png", "c_%c.png"},
                 {"c_%c.png -> cFE.png whole"}},
        PlanCase{
            "NumberedFacePattern",
            {"--input", "faces", "--format", "png", "c_%c_%05d.png"},
            {"c_%c_00001.png -> c_00001FE.png whole", "c_%c_00002.png -> c_00002FE.png whole"}}),
    [](const ::testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.name); });

// A numbered face pattern's missing frames are told by the pattern, and found by the front
// faces' files.
TEST_F(StereoPlan, FacePatternsMissingFramesAreNamedByThePattern) {
  const std::vector<std::string_view> args = {"--input", "faces", "--frames", "3", "c_%c_%05d.png"};
  const CommandPlan command = planCommand(parseOptions(args));
  ASSERT_EQ(command.missing.size(), 1u);
  EXPECT_EQ(command.missing[0],
            "c_%c_%05d.png: frame 3 of 1-3 is missing (c_f_00003.png does not exist)");
  ASSERT_EQ(command.plan.size(), 2u);
  EXPECT_EQ(command.plan[1].texture, "c_%c_00002.png");
}

}  // namespace
