// The raw formats' table: the planes' sizes a frame has, the outside colour's Y'CbCr codes in
// each range, matrix and depth, and the usage text's and the README's lists of the formats.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/raw/raw_format.h"
#include "batch/raw/ycbcr.h"

namespace {

using namespace vorrelind;
using namespace vorrelind::batch;

struct SizeCase {
  std::string name;
  std::string format;
  std::int32_t width;
  std::int32_t height;
  // Each plane's width and height, and the frame's bytes.
  std::vector<std::array<std::int32_t, 2>> planes;
  std::size_t frameBytes;
};

class RawPlaneSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RawPlaneSizes, FollowTheFormatsSubsampling) {
  const SizeCase& c = GetParam();
  const RawVideo video =
      parseRawVideo(std::to_string(c.width) + "x" + std::to_string(c.height) + ":" + c.format);
  ASSERT_EQ(video.format->planes, static_cast<int>(c.planes.size()));
  for (int p = 0; p < video.format->planes; ++p) {
    EXPECT_EQ(video.planeWidth(p), c.planes[static_cast<std::size_t>(p)][0]) << "plane " << p;
    EXPECT_EQ(video.planeHeight(p), c.planes[static_cast<std::size_t>(p)][1]) << "plane " << p;
  }
  EXPECT_EQ(video.frameBytes(), c.frameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    , RawPlaneSizes,
    ::testing::Values(
        SizeCase{"yuv420p_odd", "yuv420p", 41, 21, {{41, 21}, {21, 11}, {21, 11}}, 861 + 2 * 231},
        SizeCase{"yuv422p_odd", "yuv422p", 41, 21, {{41, 21}, {21, 21}, {21, 21}}, 861 + 2 * 441},
        SizeCase{"yuvj422p", "yuvj422p", 64, 32, {{64, 32}, {32, 32}, {32, 32}}, 4096},
        SizeCase{"yuv422p10le_odd",
                 "yuv422p10le",
                 41,
                 21,
                 {{41, 21}, {21, 21}, {21, 21}},
                 2 * (861 + 2 * 441)},
        SizeCase{"yuv420p10le", "yuv420p10le", 64, 32, {{64, 32}, {32, 16}, {32, 16}}, 6144},
        SizeCase{"yuva444p10le",
                 "yuva444p10le",
                 64,
                 32,
                 {{64, 32}, {64, 32}, {64, 32}, {64, 32}},
                 16384},
        SizeCase{"gbrpf32le", "gbrpf32le", 64, 32, {{64, 32}, {64, 32}, {64, 32}}, 24576},
        SizeCase{"gray16le", "gray16le", 64, 32, {{64, 32}}, 4096},
        SizeCase{"rgba64le", "rgba64le", 64, 32, {{64, 32}}, 16384}),
    [](const ::testing::TestParamInfo<SizeCase>& row) { return row.param.name; });

struct CodeCase {
  std::string name;
  TColor colour;
  RawMatrix matrix;
  RawRange range;
  int depth;
  std::array<std::uint16_t, 3> codes;  // Y', Cb, Cr
};

class YCbCrCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(YCbCrCodes, AreTheStandardsValues) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(ycbcrOf(c.colour, c.matrix, c.range, c.depth), c.codes);
}

// Worked by hand from each standard's red and blue weights: tv puts Y' on 16 to 235 and the
// chroma on 16 to 240 (times 4 at 10 bits), pc on the full span.
INSTANTIATE_TEST_SUITE_P(
    , YCbCrCodes,
    ::testing::Values(
        CodeCase{"red_bt601_tv_8",
                 rgbColor(255, 0, 0),
                 RawMatrix::Bt601,
                 RawRange::Tv,
                 8,
                 {81, 90, 240}},
        CodeCase{"red_bt709_tv_8",
                 rgbColor(255, 0, 0),
                 RawMatrix::Bt709,
                 RawRange::Tv,
                 8,
                 {63, 102, 240}},
        CodeCase{"red_bt601_pc_8",
                 rgbColor(255, 0, 0),
                 RawMatrix::Bt601,
                 RawRange::Pc,
                 8,
                 {76, 85, 255}},
        CodeCase{"red_bt2020_tv_10",
                 rgbColor(255, 0, 0),
                 RawMatrix::Bt2020,
                 RawRange::Tv,
                 10,
                 {294, 387, 960}},
        CodeCase{"black_tv_10", clBlack, RawMatrix::Bt709, RawRange::Tv, 10, {64, 512, 512}},
        CodeCase{"white_tv_10",
                 rgbColor(255, 255, 255),
                 RawMatrix::Bt709,
                 RawRange::Tv,
                 10,
                 {940, 512, 512}},
        CodeCase{"black_pc_8", clBlack, RawMatrix::Bt601, RawRange::Pc, 8, {0, 128, 128}},
        CodeCase{"white_pc_10",
                 rgbColor(255, 255, 255),
                 RawMatrix::Bt2020,
                 RawRange::Pc,
                 10,
                 {1023, 512, 512}},
        CodeCase{"blue_bt709_pc_10",
                 rgbColor(0, 0, 255),
                 RawMatrix::Bt709,
                 RawRange::Pc,
                 10,
                 {74, 1023, 465}}),
    [](const ::testing::TestParamInfo<CodeCase>& row) { return row.param.name; });

TEST(RawFormatList, TheUsageTextNamesEveryFormatOfTheTable) {
  const std::string usage = usageText();
  for (const RawFormat& format : rawFormats())
    EXPECT_NE(
        usage.find(" " + std::string(format.name) + (&format == &rawFormats().back() ? "\n" : ",")),
        std::string::npos)
        << format.name;
}

TEST(RawFormatList, TheReadmesRawRowNamesEveryFormatOfTheTable) {
  std::ifstream file(VORRELIND_README);
  const std::string readme{std::istreambuf_iterator<char>(file), {}};
  const std::size_t start = readme.find("| `--raw WxH[:FORMAT]` |");
  ASSERT_NE(start, std::string::npos);
  const std::string row = readme.substr(start, readme.find('\n', start) - start);
  for (const RawFormat& format : rawFormats())
    EXPECT_NE(row.find("`" + std::string(format.name) + "`"), std::string::npos) << format.name;
}

}  // namespace
