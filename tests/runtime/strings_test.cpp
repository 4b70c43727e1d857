#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/errors.h"
#include "tests/text_name.h"

namespace vorrelind {
namespace {

struct Accepted {
  const char* text;
  std::int32_t value;
};

class StrToIntAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(StrToIntAccepts, Reads) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << "text: '" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntAccepts,
    testing::Values(Accepted{"2048", 2048}, Accepted{" 512", 512}, Accepted{"   -7", -7},
                    Accepted{"+15", 15}, Accepted{"007", 7}, Accepted{"0", 0}, Accepted{"-0", 0},
                    Accepted{"2147483647", 2147483647}, Accepted{"-2147483648", INT32_MIN},
                    Accepted{"$10", 16}, Accepted{"x1f", 31}, Accepted{"X1F", 31},
                    Accepted{"0x800", 2048}, Accepted{"0XaB", 171},
                    Accepted{"$7FFFFFFF", 2147483647}, Accepted{"$80000000", INT32_MIN},
                    Accepted{"$FFFFFFFF", -1}, Accepted{"0x0000000000FFFFFFFF", -1},
                    Accepted{"$0", 0}, Accepted{" $400", 1024},
                    Accepted{"00000000000000002048", 2048}),
    [](const auto& row) { return testing_util::textTestName(row.param.text); });

class StrToIntRejects : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntRejects, WithAConvertErrorThatQuotesTheText) {
  const std::string text = GetParam();
  try {
    StrToInt(text);
    FAIL() << "accepted '" << text << "'";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StrToIntRejects,
                         testing::Values("", " ", "abc", "12 ", "1 2", "\t12", "12a", "+", "-", "$",
                                         "x", "0x", "-$10", "+0x10", "- 5", "1e3", "3.0",
                                         "2147483648", "-2147483649", "99999999999999999999",
                                         "$100000000", "0x1FFFFFFFF", "$G", "0x-1", "0o17", "--1"),
                         [](const auto& row) { return testing_util::textTestName(row.param); });

TEST(IntToStr, IsPlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(38), "38");
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
}

}  // namespace
}  // namespace vorrelind
