// Refusals are one line of printable text: bytes from a file, or a file name, that are not text
// show as \xNN.
#include <gtest/gtest.h>

#include <string>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row prints its name instead of
// a dump of bytes.
void PrintTo(const TextCase& row, std::ostream* out) {
  *out << row.name;
}

// A hex escape swallows the hex digits after it, so some literals are split before a letter such
// as b or A: "\x85b" would be read as one escape. The explicit length 8 in ControlCharacters keeps
// the zero byte and the d after it, where a plain literal would stop at the zero.
const TextCase kTexts[] = {
    {"PrintableAsciiAsItIs", "Plain text, \"quoted\" (1/2) ~", "Plain text, \"quoted\" (1/2) ~"},
    {"ControlCharacters", std::string("a\nb\r\tc\0d", 8), "a\\x0Ab\\x0D\\x09c\\x00d"},
    {"Delete", "a\x7f", "a\\x7F"},
    {"Utf8Characters", "Sk\xc3\xa5ne \xe6\x97\xa5 \xf0\x9f\x8c\x8c",
     "Sk\xc3\xa5ne \xe6\x97\xa5 \xf0\x9f\x8c\x8c"},
    {"StrayBytes", "a\xff\xfe\x80z", "a\\xFF\\xFE\\x80z"},
    {"TruncatedSequence", "\xe6\x97", "\\xE6\\x97"},
    {"SequenceCutByAscii",
     "\xc3"
     "A",
     "\\xC3A"},
    {"OverlongSlash", "\xc0\xaf", "\\xC0\\xAF"},
    {"OverlongThreeBytes", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
    {"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"C1Control",
     "a\xc2\x85"
     "b",
     "a\\xC2\\x85b"},
    {"NoBreakSpaceKept",
     "a\xc2\xa0"
     "b",
     "a\xc2\xa0"
     "b"},
    {"LineSeparator",
     "a\xe2\x80\xa8"
     "b",
     "a\\xE2\\x80\\xA8b"},
    {"RightToLeftOverride",
     "\xe2\x80\xae"
     "cba",
     "\\xE2\\x80\\xAEcba"},
};

class PrintableText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintableText, ShowsBytesThatAreNotTextEscaped) {
  EXPECT_EQ(printableText(GetParam().bytes), GetParam().shown);
}

// The name becomes part of the test's name, so a new row needs a unique one made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EachKindOfByte, PrintableText, ::testing::ValuesIn(kTexts),
                         [](const auto& row) { return std::string(row.param.name); });

// A reader's refusal names the file on the same line, whatever its name holds.
TEST(RefusalText, FileNameWithControlBytesStaysOnOneLine) {
  const testing_util::TempFolder folder;
  const std::string name = "sky\n\x01\xc3\xa5.png";
  testing_util::writeBytes(folder / name, {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
  try {
    readPictureFile(&kPngFormat, folder / name);
    // Nothing is thrown when the file is accepted, so without this line the test would pass.
    ADD_FAILURE() << "read without error";
  } catch (const InvalidImage& e) {
    // The newline and byte 1 are escaped, while C3 A5 is a well-formed two-byte character and
    // stays. The folder is compared unescaped, so its path must itself be printable.
    EXPECT_EQ(std::string(e.what()),
              (folder / "sky\\x0A\\x01\xc3\xa5.png") +
                  " is not a valid PNG file: it does not start with the PNG signature");
  }
}

}  // namespace
}  // namespace vorrelind
