/*
 * Tests the BMP writer from two sides. Hand-spelled files are compared with what encodeBmp makes
 * of bitmaps built without the reader, and generated bitmaps then go through encodeBmp, decodeBmp
 * and encodeBmp again, so that pixels, header form and bytes must all agree. Further tests ask for
 * forms a header has no room for, and save to disk, where writeBmpFile must produce the same bytes
 * as encodeBmp, including when rows are supplied in pieces. The last group runs on a BMP suite
 * folder and skips itself when the files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::readBytes;
using testing_util::TempFolder;

// Little-endian file bytes, spelled out field by field.
class Bytes {
 public:
  // Stops at the terminating zero and does not write it, so text("BM") adds exactly two bytes.
  Bytes& text(const char* s) {
    while (*s != '\0') bytes_.push_back(static_cast<std::uint8_t>(*s++));
    return *this;
  }
  Bytes& u8(std::initializer_list<std::uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
  }
  // Low byte first, and bits above 16 are dropped by the casts: 0x07E0 becomes E0 07.
  Bytes& u16(std::uint32_t v) { return u8({std::uint8_t(v), std::uint8_t(v >> 8)}); }
  // Low half first, each half through u16. A negative height is passed as its two's complement, so
  // 0xFFFFFFFE, which is -2, becomes FE FF FF FF.
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& append(const std::vector<std::uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  // Lets a finished chain stand where a byte vector is expected, as in the table below and in
  // v5Tail. The bytes are copied out, so the result outlives the temporary the chain was built on.
  operator std::vector<std::uint8_t>() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A file in canonical layout and a bitmap (made without the reader) that must encode to it.
struct CanonicalFile {
  const char* name;
  // A factory rather than a bitmap: a unique_ptr member would make the case impossible to copy,
  // and gtest copies its parameters. Each call builds a fresh bitmap.
  std::function<std::unique_ptr<TBitmap>()> bitmap;
  std::vector<std::uint8_t> bytes;
};

// The 68 bytes of a 124-byte header that come after the 40 basic bytes and the 16 bytes of masks.
// With 4 + 48 + 4 bytes ahead of it, the profile offset sits at byte 56 of the tail and the
// profile size at byte 60.
std::vector<std::uint8_t> v5Tail(std::uint32_t colorSpace, std::uint32_t profileOffset,
                                 std::uint32_t profileSize) {
  return Bytes().u32(colorSpace).zeros(48).u32(4).u32(profileOffset).u32(profileSize).u32(0);
}

// In each entry the second header number is the whole file's length and the fourth is where the
// pixels start, so both must be worked out again when an entry changes. The first entry has 14 +
// 40 = 54 bytes before the pixels and 2 rows of 8 bytes, 70 in all.
const CanonicalFile kCanonicalFiles[] = {
    {"new_32_bit_bitmap",
     [] {
       auto b = std::make_unique<TBitmap>(2, 2, 32);
       b->setPixel(0, 0, 0x0000FF);
       b->setPixel(1, 0, 0x00FF00);
       b->setPixel(0, 1, 0xFF0000);
       b->setPixel(1, 1, 0xFFFFFF);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(70)
         .u32(0)
         .u32(54)
         .u32(40)
         .u32(2)
         .u32(2)
         .u16(1)
         .u16(32)
         .u32(0)
         .u32(16)
         .u32(0)
         .u32(0)
         .u32(0)
         .u32(0)
         .u8({0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0})  // bottom row first: blue, white
         .u8({0, 0, 0xFF, 0, 0, 0xFF, 0, 0})},      // red, green
    {"core_header_4_bits_short_palette",
     [] {
       // Three palette entries of 3 bytes put the pixels at 14 + 12 + 9 = 35. A row of three 4-bit
       // pixels fills 2 bytes and is padded to 4. The bottom row, white, black, red, has indices
       // 2, 0, 1 and so becomes 0x20 0x10.
       auto b =
           std::make_unique<TBitmap>(3, 2, 4, std::vector<TColor>{0x000000, 0x0000FF, 0xFFFFFF});
       BmpForm form;
       form.header = BmpHeader::Core;
       b->setForm(form);
       const TColor rows[2][3] = {{0x0000FF, 0xFFFFFF, 0}, {0xFFFFFF, 0, 0x0000FF}};
       for (int y = 0; y < 2; ++y)
         for (int x = 0; x < 3; ++x) b->setPixel(x, y, rows[y][x]);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(43)
         .u32(0)
         .u32(35)
         .u32(12)
         .u16(3)
         .u16(2)
         .u16(1)
         .u16(4)
         .u8({0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})  // 3-byte entries
         .u8({0x20, 0x10, 0, 0, 0x12, 0x00, 0, 0})},
    {"bitfields_565_top_down",
     [] {
       // With a 40-byte header the three masks follow it, which moves the pixels to 14 + 40 + 12 =
       // 66. Rows are stored top first, so red (0xF800, bytes 00 F8) leads. Pixel (1, 1) is never
       // set and must come out as zero.
       auto b = std::make_unique<TBitmap>(2, 2, 16, std::vector<TColor>{},
                                          ChannelMasks{0xF800, 0x07E0, 0x001F, 0});
       BmpForm form;
       form.rowOrder = RowOrder::TopDown;
       form.explicitMasks = true;
       form.xPelsPerMeter = 2835;
       form.yPelsPerMeter = 2835;
       b->setForm(form);
       b->setPixel(0, 0, 0x0000FF);
       b->setPixel(1, 0, 0x00FF00);
       b->setPixel(0, 1, 0xFF0000);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(74)
         .u32(0)
         .u32(66)
         .u32(40)
         .u32(2)
         .u32(0xFFFFFFFE)
         .u16(1)
         .u16(16)
         .u32(3)
         .u32(8)
         .u32(2835)
         .u32(2835)
         .u32(0)
         .u32(0)
         .u32(0xF800)
         .u32(0x07E0)
         .u32(0x001F)
         .u8({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00})},
    {"alpha_bitfields_after_info_header",
     [] {
       // An alpha mask behind a 40-byte header needs compression 6 and four masks, hence pixels at
       // 14 + 40 + 16 = 70. The colour carries no alpha, yet the expected fourth byte is 0xFF:
       // setPixel makes the pixel opaque.
       auto b = std::make_unique<TBitmap>(1, 1, 32, std::vector<TColor>{},
                                          ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000});
       BmpForm form;
       form.explicitMasks = true;
       b->setForm(form);
       b->setPixel(0, 0, 0x123456);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(74)
         .u32(0)
         .u32(70)
         .u32(40)
         .u32(1)
         .u32(1)
         .u16(1)
         .u16(32)
         .u32(6)
         .u32(4)
         .zeros(16)
         .u32(0xFF0000)
         .u32(0xFF00)
         .u32(0xFF)
         .u32(0xFF000000)
         .u8({0x12, 0x34, 0x56, 0xFF})},
    {"v5_masks_in_header",
     [] {
       // Here the masks are part of the header, so compression is 3 even with alpha, and the
       // pixels start at 14 + 124 = 138.
       auto b = std::make_unique<TBitmap>(1, 1, 32, std::vector<TColor>{},
                                          ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000});
       BmpForm form;
       form.header = BmpHeader::V5;
       form.explicitMasks = true;
       form.headerTail = v5Tail(0x73524742, 0, 0);
       b->setForm(form);
       b->setPixel(0, 0, 0x123456);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(142)
         .u32(0)
         .u32(138)
         .u32(124)
         .u32(1)
         .u32(1)
         .u16(1)
         .u16(32)
         .u32(3)
         .u32(4)
         .zeros(16)
         .u32(0xFF0000)
         .u32(0xFF00)
         .u32(0xFF)
         .u32(0xFF000000)
         .append(v5Tail(0x73524742, 0, 0))
         .u8({0x12, 0x34, 0x56, 0xFF})},
    // The profile follows the pixels; its offset counts from the info header.
    {"v5_embedded_profile",
     [] {
       auto b = std::make_unique<TBitmap>(1, 1, 24);
       BmpForm form;
       form.header = BmpHeader::V5;
       // The offset and size given here are deliberately wrong. The writer has to replace them
       // with its own: 124 bytes of header plus 4 of pixels give offset 128, and the profile is 5
       // bytes long.
       form.headerTail = v5Tail(0x4D424544, 999, 999);
       form.profile = {'I', 'C', 'C', '!', '!'};
       b->setForm(form);
       b->setPixel(0, 0, 0x123456);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(147)
         .u32(0)
         .u32(138)
         .u32(124)
         .u32(1)
         .u32(1)
         .u16(1)
         .u16(24)
         .u32(0)
         .u32(4)
         .zeros(16)
         .zeros(16)
         .append(v5Tail(0x4D424544, 128, 5))
         .u8({0x12, 0x34, 0x56, 0x00})
         .text("ICC!!")},
    {"v4_palette_full_length_said",
     [] {
       std::vector<TColor> palette(4, 0);
       palette[3] = 0x123456;
       auto b = std::make_unique<TBitmap>(1, 1, 2, palette);
       BmpForm form;
       form.header = BmpHeader::V4;
       // Four is the full palette for 2 bits, and the count must still be written as 4 because the
       // form says so. The pixel matches entry 3, whose two bits land at the top of the byte: 3 <<
       // 6 = 0xC0.
       form.colorsUsed = 4;
       form.colorsImportant = 2;
       form.headerTail = Bytes().u32(0x73524742).zeros(48);
       b->setForm(form);
       b->setPixel(0, 0, 0x123456);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(142)
         .u32(0)
         .u32(138)
         .u32(108)
         .u32(1)
         .u32(1)
         .u16(1)
         .u16(2)
         .u32(0)
         .u32(4)
         .u32(0)
         .u32(0)
         .u32(4)
         .u32(2)
         .zeros(16)
         .u32(0x73524742)
         .zeros(48)
         .zeros(12)
         .u8({0x12, 0x34, 0x56, 0})
         .u8({0xC0, 0, 0, 0})},
    {"os2_64_byte_header_kept_verbatim",
     [] {
       auto b = std::make_unique<TBitmap>(1, 1, 8, std::vector<TColor>{0, 0x123456});
       BmpForm form;
       form.header = BmpHeader::Os2;
       form.colorsUsed = 2;
       // Keeps the image size field at 0 although the pixel row takes 4 bytes. The reserved file
       // field and the 24 tail bytes (64 - 40) must likewise come through as given.
       form.sizeImageZero = true;
       form.fileReserved = 0x12345678;
       form.headerTail = Bytes().u16(0).u16(0).u16(0).u16(0).u32(0).u32(1).u32(2).u32(3);
       b->setForm(form);
       b->setPixel(0, 0, 0x123456);
       return b;
     },
     Bytes()
         .text("BM")
         .u32(90)
         .u32(0x12345678)
         .u32(86)
         .u32(64)
         .u32(1)
         .u32(1)
         .u16(1)
         .u16(8)
         .u32(0)
         .u32(0)
         .u32(0)
         .u32(0)
         .u32(2)
         .u32(0)
         .u16(0)
         .u16(0)
         .u16(0)
         .u16(0)
         .u32(0)
         .u32(1)
         .u32(2)
         .u32(3)
         .u8({0, 0, 0, 0, 0x12, 0x34, 0x56, 0})
         .u8({1, 0, 0, 0})},
};

// gtest calls this to describe a parameter, so a failure shows the case's name.
void PrintTo(const CanonicalFile& file, std::ostream* os) {
  *os << file.name;
}

class Canonical : public testing::TestWithParam<CanonicalFile> {};

// The reader takes no part here, so a mistake shared by reader and writer cannot cancel itself
// out.
TEST_P(Canonical, BitmapEncodesToTheFile) {
  EXPECT_EQ(encodeBmp(*GetParam().bitmap()), GetParam().bytes);
}

// Adds the reader: whatever it fails to keep in the bitmap or its form shows up as a changed byte.
TEST_P(Canonical, FileComesBackByteForByte) {
  const auto bitmap = decodeBmp(GetParam().bytes, GetParam().name);
  EXPECT_EQ(encodeBmp(*bitmap), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(HandMade, Canonical, testing::ValuesIn(kCanonicalFiles),
                         [](const testing::TestParamInfo<CanonicalFile>& row) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // which is why the table's names have no spaces.
                           return std::string(row.param.name);
                         });

struct Format {
  const char* name;
  int bits;
  std::vector<TColor> palette;
  // A zero red mask means that no masks were given; the round trip then leaves explicitMasks off.
  ChannelMasks masks;
};

std::vector<TColor> randomPalette(std::size_t size, std::mt19937& random) {
  std::vector<TColor> palette(size);
  // The top byte stays zero because a core header's palette entries have 3 bytes, and a fourth
  // would not come back.
  for (TColor& c : palette) c = static_cast<TColor>(random() & 0xFFFFFF);
  return palette;
}

// The fixed seed and the left-to-right evaluation of a braced list give the same palettes on each
// run. Inserting a paletted format changes the palettes of those after it.
std::vector<Format> roundTripFormats() {
  std::mt19937 random(11);
  return {
      {"pal1", 1, randomPalette(2, random), {}},
      {"pal2", 2, randomPalette(4, random), {}},
      {"pal4_short", 4, randomPalette(9, random), {}},
      {"pal8", 8, randomPalette(256, random), {}},
      {"pal8_short", 8, randomPalette(37, random), {}},
      {"rgb16_555", 16, {}, {}},
      {"rgb16_565", 16, {}, {0xF800, 0x07E0, 0x001F, 0}},
      {"argb16_4444", 16, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"rgb24", 24, {}, {}},
      {"rgb24_with_palette", 24, randomPalette(5, random), {}},
      {"rgb32", 32, {}, {}},
      {"argb32", 32, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"rgb32_111110", 32, {}, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}},
  };
}

// Tells whether the writer can keep this header for the format. Where it cannot, another header
// would be written and the round trip's check on the header kind would fail, so such pairs are
// skipped and left to WriterFallback.
bool headerHolds(BmpHeader header, const Format& f) {
  const bool os2 =
      header == BmpHeader::Core || header == BmpHeader::Os2Short || header == BmpHeader::Os2;
  // Core and short OS/2 headers have no colour count, so only a paletted format's palette.
  const bool countless = header == BmpHeader::Core || header == BmpHeader::Os2Short;
  // For example, the 24-bit format with a 5-entry palette is refused for the core and short OS/2
  // headers but accepted for the 64-byte one, which does store a count.
  if (countless && f.bits > 8 && !f.palette.empty()) return false;
  if (os2) return f.bits == 1 || f.bits == 4 || f.bits == 8 || f.bits == 24;
  // The 52-byte header has 12 bytes after the basic 40, enough for three masks and not for alpha.
  return !(header == BmpHeader::V2 && f.masks.alpha != 0);
}

// The sizes are asserted first so that the loop never reads outside the second bitmap. A failed
// ASSERT leaves only this function; the calling test goes on.
void expectSamePixels(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
}

void PrintTo(const Format& f, std::ostream* os) {
  *os << f.name;
}

class RoundTrip : public testing::TestWithParam<Format> {};

// Every header kind and row order that can hold the format: written, read and written again,
// the bitmap and its file stay the same, and the saved file is the encoded one.
TEST_P(RoundTrip, ReadBackInItsOwnForm) {
  const Format& f = GetParam();
  const BmpHeader headers[] = {BmpHeader::Core, BmpHeader::Os2Short, BmpHeader::Info,
                               BmpHeader::V2,   BmpHeader::V3,       BmpHeader::Os2,
                               BmpHeader::V4,   BmpHeader::V5};
  std::mt19937 random(3);
  TempFolder folder;
  for (const BmpHeader header : headers) {
    if (!headerHolds(header, f)) continue;
    const bool os2 =
        header == BmpHeader::Core || header == BmpHeader::Os2Short || header == BmpHeader::Os2;
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
      // OS/2 headers are written bottom-up whatever the form asks, so the row order check below
      // would fail.
      if (os2 && order == RowOrder::TopDown) continue;
      SCOPED_TRACE(testing::Message() << "header " << static_cast<int>(header) << ", "
                                      << (order == RowOrder::TopDown ? "top-down" : "bottom-up"));
      // A width of 13 leaves rows that end inside a byte or need padding: 13 bits at 1 bit per
      // pixel, 39 bytes at 24.
      TBitmap bitmap(13, 5, f.bits, f.palette, f.masks);
      BmpForm form;
      form.header = header;
      form.rowOrder = order;
      form.explicitMasks = f.masks.red != 0;
      form.xPelsPerMeter = 3780;
      form.yPelsPerMeter = 2835;
      if (header == BmpHeader::V4 || header == BmpHeader::V5 || header == BmpHeader::Os2) {
        // The enumerator's value is the header's length in bytes. Subtracting what is written from
        // other fields, 40 bytes or 56 with the masks, leaves tails of 24, 52 and 68 bytes.
        form.headerTail.resize(static_cast<std::size_t>(header) -
                               (header == BmpHeader::Os2 ? 40 : 56));
        for (auto& byte : form.headerTail) byte = static_cast<std::uint8_t>(random());
        // Random bytes must not claim a colour profile. The colour space in the first 4 bytes and
        // the last 12, which hold the profile's offset and size, are cleared, since this form has
        // no profile to go with them.
        if (header == BmpHeader::V5)
          std::fill(form.headerTail.begin(), form.headerTail.begin() + 4, 0);
        if (header == BmpHeader::V5)
          std::fill(form.headerTail.begin() + 56, form.headerTail.end(), 0);
      }
      bitmap.setForm(form);
      // A format may hold only an approximation of the random colour, such as the closest its
      // palette or masks allow, so the check below compares the two bitmaps and not the colours
      // asked for.
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
          bitmap.setPixel(x, y, static_cast<TColor>(random() & 0xFFFFFF));

      const std::vector<std::uint8_t> file = encodeBmp(bitmap);
      const auto back = decodeBmp(file, f.name);
      EXPECT_EQ(back->bitsPerPixel(), f.bits);
      EXPECT_EQ(back->palette(), bitmap.palette());
      EXPECT_EQ(back->masks(), bitmap.masks());
      EXPECT_EQ(back->form().header, header);
      EXPECT_EQ(back->form().rowOrder, order);
      // Core and short OS/2 headers have no resolution fields, so the value is lost and reads back
      // as 0.
      EXPECT_EQ(back->form().xPelsPerMeter, os2 && header != BmpHeader::Os2 ? 0 : 3780);
      expectSamePixels(bitmap, *back);
      EXPECT_EQ(encodeBmp(*back), file);
      // Each save is flushed to disk, which takes a while: one header is enough for the file.
      if (header == BmpHeader::Info) {
        writeBmpFile(bitmap, folder / "saved.bmp");
        EXPECT_EQ(readBytes(folder / "saved.bmp"), file) << "saved file";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, RoundTrip, testing::ValuesIn(roundTripFormats()),
                         [](const testing::TestParamInfo<Format>& row) {
                           return std::string(row.param.name);
                         });

// A form the header cannot hold falls back to a header that can, so the pixels survive.
TEST(WriterFallback, FormsTheHeaderCannotHold) {
  // The asked header and order go into the form; the written ones are what the decoded file must
  // report. A width of 70000, for one, exceeds the 65535 that a core header's 16-bit field can
  // hold.
  struct Case {
    const char* name;
    int width, bits;
    ChannelMasks masks;
    BmpHeader asked;
    RowOrder order;
    BmpHeader written;
    RowOrder writtenOrder;
  } const cases[] = {
      {"16 bits in a core header",
       3,
       16,
       {},
       BmpHeader::Core,
       RowOrder::BottomUp,
       BmpHeader::Info,
       RowOrder::BottomUp},
      {"2 bits in an OS/2 header",
       3,
       2,
       {},
       BmpHeader::Os2,
       RowOrder::BottomUp,
       BmpHeader::Info,
       RowOrder::BottomUp},
      {"alpha mask in a 52-byte header",
       3,
       32,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       BmpHeader::V2,
       RowOrder::BottomUp,
       BmpHeader::V3,
       RowOrder::BottomUp},
      {"core header too wide",
       70000,
       1,
       {},
       BmpHeader::Core,
       RowOrder::BottomUp,
       BmpHeader::Info,
       RowOrder::BottomUp},
      {"OS/2 rows top-down",
       3,
       8,
       {},
       BmpHeader::Os2Short,
       RowOrder::TopDown,
       BmpHeader::Os2Short,
       RowOrder::BottomUp},
  };
  for (const Case& c : cases) {
    const std::vector<TColor> palette =
        c.bits <= 8 ? std::vector<TColor>{0x000000, 0x0000FF} : std::vector<TColor>{};
    TBitmap bitmap(c.width, 2, c.bits, palette, c.masks);
    BmpForm form;
    form.header = c.asked;
    form.rowOrder = c.order;
    bitmap.setForm(form);
    // One red pixel in the top row of two: if the row order changed without the rows being moved
    // to match, it would come back in the bottom row.
    bitmap.setPixel(1, 0, 0x0000FF);
    const auto back = decodeBmp(encodeBmp(bitmap), c.name);
    EXPECT_EQ(back->form().header, c.written) << c.name;
    EXPECT_EQ(back->form().rowOrder, c.writtenOrder) << c.name;
    EXPECT_EQ(back->masks(), bitmap.masks()) << c.name;
    expectSamePixels(bitmap, *back);
  }
}

TEST(WriterFiles, SaveToFileWritesTheEncodedBitmap) {
  TempFolder folder;
  auto bitmap = TBitmap::White(5, 3);
  bitmap->setPixel(2, 1, 0x123456);
  bitmap->SaveToFile(folder / "out.bmp");
  EXPECT_EQ(readBytes(folder / "out.bmp"), encodeBmp(*bitmap));
  // The folder must hold the target alone, so a save may leave no helper file behind.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.bmp"});
  expectSamePixels(*bitmap, *readBmpFile(folder / "out.bmp"));
}

TEST(WriterFiles, BitmapWithoutPixelsIsTheEmptyFile) {
  TempFolder folder;
  // One zero dimension is enough to make the file empty, so the other one is not kept. The later
  // passes also save over the file left by the pass before.
  for (const auto& [width, height] : {std::pair{0, 0}, {0, 3}, {3, 0}}) {
    const TBitmap bitmap(width, height, 24);
    EXPECT_TRUE(encodeBmp(bitmap).empty()) << width << " x " << height;
    writeBmpFile(bitmap, folder / "empty.bmp");
    EXPECT_TRUE(readBytes(folder / "empty.bmp").empty()) << width << " x " << height;
  }
  const auto empty = decodeBmp({}, "empty");
  EXPECT_TRUE(encodeBmp(*empty).empty());
}

// Bitmaps of several megabytes, whose rows reach the file in many blocks: the saved file is the
// encoded one, in either row order and with a profile after the pixels.
TEST(WriterFiles, LargeBitmapIsSavedAsEncoded) {
  struct Case {
    const char* name;
    int width, height, bits;
    RowOrder order;
    BmpHeader header;
    std::vector<std::uint8_t> profile;
  } const cases[] = {
      {"24 bits bottom-up, rows not a multiple of 4 pixels",
       1001,
       1500,
       24,
       RowOrder::BottomUp,
       BmpHeader::Info,
       {}},
      {"24 bits top-down", 1001, 1500, 24, RowOrder::TopDown, BmpHeader::Info, {}},
      {"8 bits bottom-up with a profile", 3001, 1000, 8, RowOrder::BottomUp, BmpHeader::V5,
       std::vector<std::uint8_t>(3000, 0x5C)},
  };
  TempFolder folder;
  std::mt19937 random(5);
  for (const Case& c : cases) {
    // All 256 entries exist for 8 bits, so any random byte written into the rows below is a valid
    // index.
    const std::vector<TColor> palette(c.bits <= 8 ? 256 : 0, 0x808080);
    TBitmap bitmap(c.width, c.height, c.bits, palette);
    BmpForm form;
    form.rowOrder = c.order;
    form.header = c.header;
    if (c.header == BmpHeader::V5) {
      form.headerTail = v5Tail(0x4D424544, 0, 0);
      form.profile = c.profile;
    }
    bitmap.setForm(form);
    for (int y = 0; y < c.height; ++y) {
      std::uint8_t* row = bitmap.scanLine(y);
      // Fills the whole stride and not just the pixels, so any padding bytes are random too and
      // must be the same on both paths.
      for (std::size_t i = 0; i < bitmap.stride(); ++i)
        row[i] = static_cast<std::uint8_t>(random());
    }
    bitmap.SaveToFile(folder / "large.bmp");
    const std::vector<std::uint8_t> saved = readBytes(folder / "large.bmp");
    const std::vector<std::uint8_t> encoded = encodeBmp(bitmap);
    ASSERT_EQ(saved.size(), encoded.size()) << c.name;
    EXPECT_TRUE(saved == encoded) << c.name;

    // The same rows made piece by piece, in the file's order: one row, a few, and pieces large
    // enough to go to the file without a copy; each piece is gone once the next is asked for.
    const bool topDown = bmpRowsTopDown(bitmap);
    const std::size_t stride = bitmap.stride();
    int next = 0;
    std::size_t turn = 0;
    std::vector<std::uint8_t> piece;
    const BmpRowSource rows = [&] {
      // Cycles through pieces of 1, 37 and 300 rows, cut short at the end so that the rows add up
      // to the height exactly.
      const int count = std::min(c.height - next, std::array{1, 37, 300}[turn++ % 3]);
      // Reuses the one buffer, which overwrites or frees the previous piece. A writer that still
      // held on to the old span would put wrong bytes in the file.
      piece.assign(static_cast<std::size_t>(count) * stride, 0xEE);
      for (int i = 0; i < count; ++i, ++next) {
        // For a bottom-up file of 1500 rows the first row handed over is y = 1499 and the last is
        // y = 0.
        const int y = topDown ? next : c.height - 1 - next;
        std::copy_n(bitmap.scanLine(y), stride,
                    piece.begin() + static_cast<std::ptrdiff_t>(i * stride));
      }
      return std::span<const std::uint8_t>(piece);
    };
    // Supplies the width, depth, palette and form only. It is one row high, and the real height is
    // passed separately.
    TBitmap layout(c.width, 1, c.bits, palette);
    layout.setForm(form);
    writeBmpFile(layout, c.height, rows, folder / "pieces.bmp");
    EXPECT_TRUE(readBytes(folder / "pieces.bmp") == encoded) << c.name << ", made in pieces";
    std::filesystem::remove(folder / "pieces.bmp");
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"large.bmp"});

  // Pieces that are not whole rows abandon the save.
  const TBitmap layout(10, 1, 24);
  // Half a stride can never be a whole number of rows, so the writer must throw. The listing
  // afterwards shows that neither the target nor a partial file stays behind.
  std::vector<std::uint8_t> halfRow(layout.stride() / 2);
  EXPECT_THROW(
      writeBmpFile(
          layout, 4, [&] { return std::span<const std::uint8_t>(halfRow); }, folder / "broken.bmp"),
      std::logic_error);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"large.bmp"});
}

// The public BMP suite, when it is beside the checkout.
std::filesystem::path suiteFile(const std::string& name) {
  return std::filesystem::path(VORRELIND_BMPSUITE_DIR) / name;
}

TEST(BmpSuite, CanonicalFilesComeBackByteForByte) {
  const std::filesystem::path folder = suiteFile("g");
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
  // Not canonical: RLE data is written back uncompressed.
  const std::vector<std::string> rewritten = {"pal4rle.bmp", "pal8rle.bmp"};
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".bmp") continue;
    if (std::find(rewritten.begin(), rewritten.end(), name) != rewritten.end()) continue;
    const std::vector<std::uint8_t> file = readBytes(entry.path().string());
    EXPECT_EQ(encodeBmp(*decodeBmp(file, name)), file) << name;
    ++compared;
  }
  // Guards against a pass in which no file was compared, as when the folder is there but holds no
  // .bmp files.
  EXPECT_GT(compared, 20);
}

// RLE files come back uncompressed, in the same bit depth and header, with the same pixels.
TEST(BmpSuite, RleFilesAreWrittenUncompressed) {
  for (const char* name : {"g/pal4rle.bmp", "g/pal8rle.bmp", "q/pal8rletrns.bmp"}) {
    const std::filesystem::path path = suiteFile(name);
    // Skipping returns from the whole test, so the names after the first absent file are not tried
    // either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    const auto original = readBmpFile(path.string());
    const std::vector<std::uint8_t> file = encodeBmp(*original);
    // The compression field starts 16 bytes into the info header, at 14 + 16 = 30, and ends before
    // byte 34. Without this check a short result would be read past its end.
    ASSERT_GE(file.size(), 34u);
    EXPECT_EQ(file[30] | file[31] << 8, 0) << name << ": compression field";
    const auto back = decodeBmp(file, name);
    EXPECT_EQ(back->bitsPerPixel(), original->bitsPerPixel()) << name;
    EXPECT_EQ(back->form().header, original->form().header) << name;
    EXPECT_EQ(back->palette(), original->palette()) << name;
    expectSamePixels(*original, *back);
  }
}

// An embedded profile placed after a gap comes back right after the pixels, whole.
TEST(BmpSuite, EmbeddedProfileIsKept) {
  const std::filesystem::path path = suiteFile("q/rgb24prof.bmp");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  const auto original = readBmpFile(path.string());
  // With an empty profile the comparisons below would succeed without testing anything.
  ASSERT_FALSE(original->form().profile.empty());
  const std::vector<std::uint8_t> file = encodeBmp(*original);
  const std::size_t profileSize = original->form().profile.size();
  // Compares against the very end of the file, so the profile must be complete and nothing may
  // follow it.
  EXPECT_TRUE(std::equal(original->form().profile.begin(), original->form().profile.end(),
                         file.end() - static_cast<std::ptrdiff_t>(profileSize)));
  const auto back = decodeBmp(file, "again");
  EXPECT_EQ(back->form().profile, original->form().profile);
  expectSamePixels(*original, *back);
}

}  // namespace
}  // namespace vorrelind
