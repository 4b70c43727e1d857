/*
 * Feeds decodeBmp files that are broken, of an unsupported kind or cut short, and checks that it
 * throws InvalidImage with a message that names the cause. The files start from a small valid
 * bitmap whose fields a lambda changes before buildBmp turns them into bytes; some are then cut.
 * Two tables drive the parameterised tests: one matches a phrase inside the message, the other the
 * whole message. A last test cuts four valid files at successive lengths. InvalidImage is the one
 * exception taken as a refusal; another type escapes the handlers and fails the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

using testing_util::BmpFields;
using testing_util::buildBmp;
using testing_util::smallPal8;
using Bytes = std::vector<std::uint8_t>;

const std::string kName = "/pictures/broken.bmp";

// The change runs before buildBmp, so values that buildBmp derives follow it. Clearing the
// palette, for instance, also makes the stated colour count 0 and moves the pixels from byte 70 to
// byte 54, unless the change sets colorsUsed or pixelOffset itself.
Bytes build(const std::function<void(BmpFields&)>& change) {
  BmpFields fields = smallPal8();
  change(fields);
  return buildBmp(fields);
}

// A 4 x 2 RLE8 file with the given compressed data.
Bytes rle8(
    const Bytes& data, const std::function<void(BmpFields&)>& change = [](BmpFields&) {}) {
  // The extra change comes last, so it can override what is set here. It is also how a case alters
  // the 4 x 2 size while keeping its compressed data.
  return build([&](BmpFields& s) {
    s.compression = 1;
    s.pixels = data;
    change(s);
  });
}

// The data packs two pixels into a byte, while counts in the codes are still in pixels: a literal
// run of 4 takes 2 data bytes.
Bytes rle4(const Bytes& data) {
  return build([&](BmpFields& s) {
    s.bits = 4;
    s.compression = 2;
    s.pixels = data;
  });
}

// Takes its own copy, so one whole file can be cut again and again. The size fields inside the
// bytes still state the uncut lengths. A size beyond the end would append zeros instead of
// cutting.
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Keeps the 40-byte header, so buildBmp writes the masks after it, from byte 54. With no palette
// in between, three masks put the pixels at byte 66. The pixel data is 4 x 2 pixels of bits / 8
// bytes, 16 bytes at 16 bits; rows of 4 pixels need no padding at 16, 24 or 32 bits.
Bytes withMasks(std::uint16_t bits, std::vector<std::uint32_t> masks) {
  return build([&](BmpFields& s) {
    s.bits = bits;
    s.compression = 3;
    s.masks = std::move(masks);
    s.palette.clear();
    s.pixels.assign(static_cast<std::size_t>(bits / 8 * 4 * 2), 0);
  });
}

// The file is held as a function, so it is built when its test runs and not when the table is set
// up.
struct MalformedCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* reason;  // what the message must say after "... is not a valid bitmap: "
};

// Numbers in the reasons follow from the layout of the base file: 14 + 40 bytes of headers end at
// 54, four palette entries end at 70 and the pixels end at 78. A file cut to 40 bytes thus has 22
// of the 36 header bytes that follow the size field at byte 14. Changing a size or an offset
// changes these numbers too. The largest image needs 32768 x 32768 x 4 = 4294967296 bytes, one
// more than 32 bits can hold, so its message also shows that the product is computed in a wider
// type.
const MalformedCase kCases[] = {
    // The file header and the header kind.
    {"OneByte", [] { return Bytes{'B'}; }, "the file ends inside the file header"},
    {"CutInFileHeader", [] { return cut(build([](BmpFields&) {}), 9); },
     "ends inside the file header"},
    {"NotBm", [] { return build([](BmpFields& s) { s.magic = 'X' | 'Y' << 8; }); },
     "does not start with \"BM\""},
    {"CutBeforeHeaderSize", [] { return cut(build([](BmpFields&) {}), 16); },
     "ends inside the bitmap header"},
    {"CutInsideHeader", [] { return cut(build([](BmpFields&) {}), 40); },
     "ends inside the bitmap header (22 bytes of 36 bytes at byte 18)"},
    {"HeaderSize0", [] { return build([](BmpFields& s) { s.headerSize = 0; }); }, "header size 0"},
    {"HeaderSize41", [] { return build([](BmpFields& s) { s.headerSize = 41; }); },
     "header size 41"},
    {"HeaderSizeHuge", [] { return build([](BmpFields& s) { s.headerSize = 0xFFFFFFF0u; }); },
     "header size 4294967280"},

    // Fields of the header.
    {"Planes0", [] { return build([](BmpFields& s) { s.planes = 0; }); }, "0 colour planes, not 1"},
    {"Planes2", [] { return build([](BmpFields& s) { s.planes = 2; }); }, "2 colour planes"},
    {"Bits0", [] { return build([](BmpFields& s) { s.bits = 0; }); }, "bit count 0 is not one of"},
    {"Bits3", [] { return build([](BmpFields& s) { s.bits = 3; }); }, "bit count 3 is not one of"},
    {"Bits48", [] { return build([](BmpFields& s) { s.bits = 48; }); }, "bit count 48"},
    {"CompressionUnknown", [] { return build([](BmpFields& s) { s.compression = 9; }); },
     "compression 9 is not a BMP compression"},
    {"Rle8With4Bits", [] { return build([](BmpFields& s) { s.bits = 4, s.compression = 1; }); },
     "RLE8 compression with 4 bits per pixel"},
    {"Rle4With8Bits", [] { return build([](BmpFields& s) { s.compression = 2; }); },
     "RLE4 compression with 8 bits per pixel"},
    {"BitFieldsWith24Bits",
     [] {
       return withMasks(24, {0xFF, 0xFF00, 0xFF0000});
     },
     "bit-field masks with 24 bits per pixel"},
    {"AlphaBitFieldsIn52ByteHeader",
     [] {
       // The three masks fill the 52-byte header exactly (40 + 3 x 4), which leaves no place for
       // an alpha mask.
       return build([](BmpFields& s) {
         s.headerSize = 52, s.bits = 32, s.compression = 6, s.palette.clear();
         s.masks = {0xFF0000, 0xFF00, 0xFF};
       });
     },
     "alpha bit-field masks with 32 bits per pixel is not a format a 52-byte header allows"},
    {"Os2HeaderWith16Bits",
     [] { return build([](BmpFields& s) { s.headerSize = 64, s.bits = 16; }); },
     "uncompressed data with 16 bits per pixel is not a format a 64-byte header allows"},
    {"CoreHeaderWith2Bits",
     [] { return build([](BmpFields& s) { s.headerSize = 12, s.bits = 2; }); },
     "with 2 bits per pixel is not a format a 12-byte header allows"},
    {"Os2CompressionUnknown",
     [] { return build([](BmpFields& s) { s.headerSize = 64, s.compression = 5; }); },
     "compression 5 is not an OS/2 bitmap compression"},

    // Dimensions.
    {"Width0", [] { return build([](BmpFields& s) { s.width = 0; }); }, "its width is 0"},
    {"WidthNegative", [] { return build([](BmpFields& s) { s.width = -4; }); }, "its width is -4"},
    {"Height0", [] { return build([](BmpFields& s) { s.height = 0; }); }, "its height is 0"},
    {"CoreWidth0", [] { return build([](BmpFields& s) { s.headerSize = 12, s.width = 0; }); },
     "its width is 0"},
    {"HeightMostNegative", [] { return build([](BmpFields& s) { s.height = INT32_MIN; }); },
     "4 x 2147483648 pixels is more than this program reads"},
    {"WidthMost", [] { return build([](BmpFields& s) { s.width = INT32_MAX; }); },
     "2147483647 x 2 pixels is more than"},
    // Row sizes that overflow 32 bits, and an image size that overflows 64 bits.
    {"RowOver4GiB", [] { return build([](BmpFields& s) { s.width = 1 << 30, s.bits = 32; }); },
     "is more than this program reads"},
    {"ImageOver64Bits",
     [] {
       return build([](BmpFields& s) { s.width = INT32_MAX, s.height = INT32_MAX, s.bits = 32; });
     },
     "2147483647 x 2147483647 pixels is more than"},
    {"PixelsOverLimit",
     [] { return build([](BmpFields& s) { s.width = 32768, s.height = 32769, s.bits = 1; }); },
     "32768 x 32769 pixels is more than this program reads"},
    // Within the limits, but the data a 4 GiB image needs is not there: refused before any
    // allocation.
    {"LargestImageWithoutData",
     [] { return build([](BmpFields& s) { s.width = 32768, s.height = -32768, s.bits = 32; }); },
     "the file is truncated: its pixels need 4294967296 bytes from byte 70, but only 8 bytes"},

    // Masks.
    {"MasksCut",
     [] {
       // The masks occupy bytes 54 to 65, so a cut at 60 stops halfway through the second one.
       return cut(withMasks(16, {0xF800, 0x07E0, 0x001F}), 60);
     },
     "ends inside the bit-field masks"},
    {"RedMaskEmpty",
     [] {
       return withMasks(16, {0, 0x07E0, 0x001F});
     },
     "the red mask is empty"},
    {"MasksOverlap",
     [] {
       // 0x0FE0 covers bits 5 to 11 and red's 0xF800 covers bits 11 to 15, so they share bit 11.
       return withMasks(16, {0xF800, 0x0FE0, 0x001F});
     },
     "the green mask 00000FE0 overlaps another mask"},
    {"MaskWithGap",
     [] {
       // Bits 4 to 7 and 12 to 15 are set with a hole between them. The other masks stay clear of
       // both groups, so overlap cannot be the reason given.
       return withMasks(32, {0xFF0000, 0xF0F0, 0xF});
     },
     "the green mask 0000F0F0 is not one run of bits"},
    {"MaskPast16Bits",
     [] {
       return withMasks(16, {0x1F0000, 0x07E0, 0x001F});
     },
     "the red mask 001F0000 has bits outside the 16-bit pixel"},
    {"AlphaOverlapsRed",
     [] {
       // A 56-byte header has room for four masks. Alpha covers bits 23 to 31 and red bits 16 to
       // 23, so they meet at bit 23.
       return build([](BmpFields& s) {
         s.headerSize = 56, s.bits = 32, s.compression = 3, s.palette.clear();
         s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF800000};
         s.pixels.assign(32, 0);
       });
     },
     "the alpha mask FF800000 overlaps another mask"},

    // Colour table and pixel offset.
    {"PaletteCut",
     [] { return cut(build([](BmpFields& s) { s.pixelOffset = 1078, s.colorsUsed = 0; }), 60); },
     "its colour table of 256 entries at byte 54 runs past the end of the file"},
    {"NoPalette", [] { return build([](BmpFields& s) { s.palette.clear(); }); },
     "8 bits per pixel but no colour table"},
    {"OffsetInsideHeader", [] { return build([](BmpFields& s) { s.pixelOffset = 20; }); },
     "pixel data offset 20 lies inside the headers, which end at byte 54"},
    {"OffsetPastEnd",
     [] {
       // The 40-byte gap makes the file 54 + 16 + 40 + 8 = 118 bytes long. The offset is merely
       // stated: buildBmp does not move the pixels to it.
       return build([](BmpFields& s) {
         s.pixelOffset = 5000, s.colorsUsed = 4;
         s.gap.assign(40, 0);
       });
     },
     "pixel data offset 5000 lies past the end of the file (118 bytes)"},
    {"PixelsOneByteShort", [] { return cut(build([](BmpFields&) {}), 14 + 40 + 16 + 7); },
     "the file is truncated: its pixels need 8 bytes from byte 70, but only 7 bytes are there"},

    // RLE data.
    {"RleTopDown",
     [] {
       // The data is a lone end-of-bitmap code, so the negative height is what gets refused.
       return rle8({0, 1}, [](BmpFields& s) { s.height = -2; });
     },
     "compressed rows cannot be stored top row first"},
    {"RleRunPastRow",
     [] {
       return rle8({5, 1, 0, 1});
     },
     "at byte 0 of its RLE8 data, a run of 5 pixels at column 0 goes past the end of the 4-pixel"},
    {"RleSecondRunPastRow",
     [] {
       // The first run leaves the column at 3, and 3 + 2 is 5 in a row of 4. The reported byte is
       // where the second code starts.
       return rle8({3, 1, 2, 1, 0, 1});
     },
     "at byte 2 of its RLE8 data, a run of 2 pixels at column 3"},
    {"RleLiteralPastRow",
     [] {
       // After the five literal indices comes a zero that pads the run to an even length; the
       // final 0, 1 ends the bitmap.
       return rle8({0, 5, 1, 2, 3, 4, 5, 0, 0, 1});
     },
     "a run of 5 pixels at column 0 goes past"},
    {"RleRunAboveImage",
     [] {
       // Both rows are filled and each is closed by an end-of-line. The second one, at byte 6, is
       // accepted although it steps to row 2 of a two-row image; the run at byte 8 is what fails.
       return rle8({4, 1, 0, 0, 4, 1, 0, 0, 1, 1});
     },
     "at byte 8 of its RLE8 data, a run lies above the top row"},
    {"RleEndOfLinePastTop",
     [] {
       // Two end-of-line codes reach row 2, just past the top, and the third goes beyond it.
       return rle8({0, 0, 0, 0, 0, 0});
     },
     "at byte 4 of its RLE8 data, an end-of-line code lies past the top row"},
    {"RleDeltaPastRowEnd",
     [] {
       // A delta is 0, 2, then columns and rows to move: from column 2, 3 more make 5 in a row of
       // 4.
       return rle8({2, 1, 0, 2, 3, 0});
     },
     "a delta of 3 pixels from column 2 moves past the end of the 4-pixel row"},
    {"RleDeltaPastTop",
     [] {
       return rle8({0, 2, 0, 3});
     },
     "a delta of 3 rows moves past the top row"},
    {"RleDeltaOntoRowAboveTop",
     [] {
       // Moves to column 1 of row 2, one row above the top. An end-of-line may step there, but
       // this delta may not.
       return rle8({0, 2, 1, 2});
     },
     "a delta of 2 rows moves past the top row"},
    {"RleCodeCut",
     [] {
       return rle8({4, 1, 0});
     },
     "at byte 2 of its RLE8 data, the compressed data ends inside a code"},
    {"RleDeltaCut",
     [] {
       // The column step is present and the row step is missing.
       return rle8({0, 2, 1});
     },
     "the compressed data ends inside a delta code"},
    {"RleLiteralCut",
     [] {
       return rle8({0, 4, 1, 2});
     },
     "the compressed data ends inside a literal run"},
    {"Rle4RunPastRow",
     [] {
       return rle4({6, 0x12, 0, 1});
     },
     "of its RLE4 data, a run of 6 pixels at column 0"},
    {"Rle4LiteralCut",
     [] {
       return rle4({0, 4, 0x12});
     },
     "ends inside a literal run"},
    {"Rle24RunCut",
     [] {
       // Compression 4 means RLE24 after a 64-byte header. Its run code is a count followed by a
       // 3-byte colour, and only two of those bytes are here.
       return build([](BmpFields& s) {
         s.headerSize = 64, s.bits = 24, s.compression = 4, s.palette.clear();
         s.pixels = {2, 0xFF, 0};
       });
     },
     "of its RLE24 data, the compressed data ends inside a run"},
    // An RLE image larger than its data could describe is refused before it is allocated.
    {"RleTooLargeForItsData",
     [] {
       // The size is within the pixel limit, as the far larger image without data above shows, so
       // the refusal rests on the length of the data.
       return rle8({0, 1}, [](BmpFields& s) { s.width = 8192, s.height = 4096; });
     },
     "8192 x 4096 pixels is more than 2 bytes of compressed data can describe"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it, a failing
// parameter would appear as raw bytes.
void PrintTo(const MalformedCase& row, std::ostream* out) {
  *out << row.name;
}

class MalformedBmp : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBmp, IsRefusedWithTheReason) {
  // Built outside the try block, so that an exception from the builder cannot pass for a refusal.
  const Bytes bytes = GetParam().bytes();
  try {
    decodeBmp(bytes, kName);
    FAIL() << "decoded, but should be refused";
  } catch (const InvalidImage& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind(kName + " is not a valid bitmap: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
}

// Serves both tables, and any row type with a name member. GoogleTest requires the names to be
// unique within a suite and made of letters, digits and underscores.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedBmp, ::testing::ValuesIn(kCases), caseName<MalformedCase>);

// Unlike the reason of a malformed case, the message here is compared in full, so a change of
// wording in the decoder must be repeated here.
struct UnsupportedCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* message;  // after the file name
};

// The JPEG and PNG rows have a bit count of 0, which the table above expects to be refused as
// malformed in an uncompressed file. They pass only if the compression is judged before the bit
// count.
const UnsupportedCase kUnsupported[] = {
    {"Jpeg",
     [] { return build([](BmpFields& s) { s.headerSize = 124, s.bits = 0, s.compression = 4; }); },
     " uses an unsupported compression (JPEG)"},
    {"Png",
     [] { return build([](BmpFields& s) { s.headerSize = 40, s.bits = 0, s.compression = 5; }); },
     " uses an unsupported compression (PNG)"},
    {"Os2Huffman",
     [] { return build([](BmpFields& s) { s.headerSize = 64, s.bits = 1, s.compression = 3; }); },
     " uses an unsupported compression (OS/2 Huffman 1D)"},
    {"Cmyk", [] { return build([](BmpFields& s) { s.compression = 12; }); },
     " uses an unsupported compression (CMYK)"},
    {"Bits64", [] { return build([](BmpFields& s) { s.bits = 64; }); },
     " uses an unsupported bit depth (64 bits per pixel)"},
    {"Os2Icon", [] { return build([](BmpFields& s) { s.magic = 'I' | 'C' << 8; }); },
     " is not a plain BMP: it is an OS/2 icon or pointer"},
    {"ArrayOfPointers",
     [] {
       // The array's own header is 14 bytes, the 2-byte magic and 12 zeros, and the embedded file
       // starts right after it. Its PT magic is what the message must report.
       testing_util::ByteSink file;
       file.u16('B' | 'A' << 8);
       for (int i = 0; i < 12; ++i) file.u8(0);
       file.append(build([](BmpFields& s) { s.magic = 'P' | 'T' << 8; }));
       return file.bytes;
     },
     " is not a plain BMP: its bitmap array holds an icon or pointer, not a bitmap"},
};

void PrintTo(const UnsupportedCase& row, std::ostream* out) {
  *out << row.name;
}

class UnsupportedBmp : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(UnsupportedBmp, IsRefusedAsUnsupported) {
  try {
    decodeBmp(GetParam().bytes(), kName);
    FAIL() << "decoded, but should be refused";
  } catch (const InvalidImage& e) {
    EXPECT_EQ(std::string(e.what()), kName + GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsupportedBmp, ::testing::ValuesIn(kUnsupported),
                         caseName<UnsupportedCase>);

// Every stage cut short, for each header kind: any prefix that stops before the last pixel is
// refused, and says where the file ends.
TEST(TruncatedBmp, EveryPrefixBeforeTheLastPixelIsRefused) {
  // The name goes into the failure messages, since one test covers all four kinds.
  struct Kind {
    const char* name;
    BmpFields fields;
  };
  // With a 12-byte header the palette entries are 3 bytes each, so the whole file is 14 + 12 + 12
  // + 8 = 46 bytes.
  BmpFields core = smallPal8();
  core.headerSize = 12;
  BmpFields masks;
  masks.bits = 16, masks.compression = 3, masks.masks = {0xF800, 0x07E0, 0x001F};
  masks.pixels.assign(16, 0x55);
  // buildBmp fills the rest of the 124-byte header with zeros, so the file has 14 + 124 + 16 + 8 =
  // 162 bytes.
  BmpFields v5 = smallPal8();
  v5.headerSize = 124;
  // Three pixels take 9 bytes and rows are padded to 12. This is the one kind here with row
  // padding.
  BmpFields rgb24;
  rgb24.width = 3, rgb24.bits = 24;
  rgb24.pixels.assign(24, 0x77);
  for (const Kind& kind :
       {Kind{"core", core}, Kind{"masks", masks}, Kind{"v5", v5}, Kind{"rgb24", rgb24}}) {
    const Bytes whole = buildBmp(kind.fields);
    // The last row's padding may be missing; its pixels may not.
    const int padding = kind.fields.bits == 24 ? 3 : 0;
    // Confirms that the shortest acceptable file does decode; otherwise the loop below could pass
    // with a file that is refused at any length.
    ASSERT_NO_THROW(decodeBmp(cut(whole, whole.size() - padding), kName)) << kind.name;
    // Stops one byte short of the accepted length: the rgb24 file has 78 bytes, 75 of them needed,
    // so its sizes run from 1 to 74.
    for (std::size_t size = 1; size + padding < whole.size(); ++size) {
      try {
        decodeBmp(cut(whole, size), kName);
        // Records the failure and carries on, so one run lists each bad length; FAIL would leave
        // the test at the first.
        ADD_FAILURE() << kind.name << " cut to " << size << " bytes was decoded";
      } catch (const InvalidImage& e) {
        const std::string message = e.what();
        // The wording depends on where the cut falls: inside a header or the masks, in the pixels,
        // or in the colour table.
        EXPECT_TRUE(message.find("ends inside") != std::string::npos ||
                    message.find("truncated") != std::string::npos ||
                    message.find("past the end of the file") != std::string::npos)
            << kind.name << " cut to " << size << ": " << message;
      }
    }
  }
}

}  // namespace
}  // namespace vorrelind
