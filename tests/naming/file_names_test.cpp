#include "naming/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_name.h"

namespace vorrelind {
namespace {

struct NameCase {
  const char* texture;
  const char* result;
};

class ResultFileNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(ResultFileNameTable, DropsTheLastFourCharactersAndAppendsFE) {
  EXPECT_EQ(ResultFileName(GetParam().texture), GetParam().result)
      << "texture: '" << GetParam().texture << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultFileNameTable,
    testing::Values(NameCase{"/pano/sky.bmp", "/pano/skyFE.bmp"},
                    NameCase{"/pics/city.bmp", "/pics/cityFE.bmp"},
                    NameCase{"/t/a.jpeg", "/t/a.FE.bmp"}, NameCase{"", "FE.bmp"},
                    NameCase{"abc", "FE.bmp"}, NameCase{".bmp", "FE.bmp"},
                    NameCase{"x.BMP", "xFE.bmp"}, NameCase{"noext", "nFE.bmp"},
                    // Multi-byte characters count as one each and are never cut.
                    NameCase{"/p/\xC3\xA9t\xC3\xA9.bmp",
                             "/p/\xC3\xA9t\xC3\xA9"
                             "FE.bmp"},
                    NameCase{"/p/a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "/p/aFE.bmp"}),
    [](const auto& row) { return testing_util::textTestName(row.param.texture); });

TEST(CanvasFileName, KeepsTheTextExactlyAsTyped) {
  EXPECT_EQ(CanvasFileName("2048"), "2048.bmp");
  EXPECT_EQ(CanvasFileName(" 512"), " 512.bmp");
  EXPECT_EQ(CanvasFileName("abc "), "abc .bmp");
  EXPECT_EQ(CanvasFileName(""), ".bmp");
}

}  // namespace
}  // namespace vorrelind
