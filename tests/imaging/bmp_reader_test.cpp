#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_limits.h"
#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/channel.h"
#include "temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::BmpFields;
using testing_util::buildBmp;
using testing_util::smallPal8;
using Bytes = std::vector<std::uint8_t>;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kPurple = 0x800080;

std::vector<TColor> pixelsOf(const TBitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.pixel(x, y));
  }
  return colors;
}

struct FormatCase {
  const char* name;
  BmpFields fields;
  std::vector<TColor> colors;  // top row first
};

void PrintTo(const FormatCase& row, std::ostream* out) {
  *out << row.name;
}

BmpFields image(std::uint32_t headerSize, std::int32_t width, std::int32_t height,
                std::uint16_t bits, std::vector<TColor> palette, Bytes pixels) {
  BmpFields s;
  s.headerSize = headerSize;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.palette = std::move(palette);
  s.pixels = std::move(pixels);
  return s;
}

BmpFields withMasks(BmpFields s, std::uint32_t compression, std::vector<std::uint32_t> masks) {
  s.compression = compression;
  s.masks = std::move(masks);
  return s;
}

// Each pixel format and header kind, as 2-row images whose bottom row is stored first (or the
// top row, for a negative height).
std::vector<FormatCase> formatCases() {
  return {
      {"Pal1",
       image(40, 3, 2, 1, {kRed, kBlue}, {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}),
       {kRed, kBlue, kRed, kBlue, kRed, kBlue}},
      {"Pal2",
       image(40, 4, 2, 2, {0, kRed, kGreen, kBlue}, {0b00011011, 0, 0, 0, 0b11100100, 0, 0, 0}),
       {kBlue, kGreen, kRed, 0, 0, kRed, kGreen, kBlue}},
      // Index 5 lies past the 3-entry palette: black.
      {"Pal4ShortPalette",
       image(40, 3, 1, 4, {kRed, kGreen, kBlue}, {0x12, 0x50, 0, 0}),
       {kGreen, kBlue, 0}},
      {"Pal8TopDown",
       image(40, 2, -2, 8, {kRed, kGreen, kBlue}, {0, 1, 0, 0, 2, 2, 0, 0}),
       {kRed, kGreen, kBlue, kBlue}},
      {"CoreHeader", image(12, 2, 1, 8, {kRed, kGreen, kBlue}, {2, 0, 0, 0}), {kBlue, kRed}},
      {"Os2ShortHeader",
       image(16, 2, 1, 4, {kRed, kGreen, kBlue}, {0x21, 0, 0, 0}),
       {kBlue, kGreen}},
      {"Os2Header", image(64, 2, 1, 24, {}, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0}), {kBlue, kRed}},
      // 5-bit 31 is 255, and 3 is round(3 * 255 / 31) = 25 (bit replication would give 24).
      {"Rgb16Default", image(40, 2, 1, 16, {}, {0x1F, 0x7C, 0x63, 0x0C}), {0xFF00FF, 0x191919}},
      {"Rgb16Masks565",
       withMasks(image(40, 2, 1, 16, {}, {0x1F, 0xF8, 0xE0, 0x07}), 3, {0xF800, 0x07E0, 0x001F}),
       {0xFF00FF, kGreen}},
      {"Rgb24",
       image(40, 2, 1, 24, {}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0}),
       {0x102030, 0x405060}},
      // Without masks the fourth byte is unused, not alpha.
      {"Rgb32", image(40, 1, 1, 32, {}, {0x10, 0x20, 0x30, 0x99}), {0x102030}},
      {"Rgb32MasksInV2Header",
       withMasks(image(52, 1, 1, 32, {}, {0x00, 0x30, 0x20, 0x10}), 3,
                 {0xFF000000, 0x00FF0000, 0x0000FF00}),
       {0x302010}},
      {"Rgba32AlphaBitFields",
       withMasks(image(40, 1, 1, 32, {}, {0x10, 0x20, 0x30, 0x40}), 6,
                 {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}),
       {0x302010}},
      {"Rgba16V5",
       withMasks(image(124, 1, 1, 16, {}, {0x0F, 0xF0, 0, 0}), 3, {0x0F00, 0x00F0, 0x000F, 0xF000}),
       {kBlue}},
  };
}

class BmpFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BmpFormats, DecodeToTheirColours) {
  const FormatCase& row = GetParam();
  const auto bitmap = decodeBmp(buildBmp(row.fields), "format.bmp");
  EXPECT_EQ(bitmap->Width(), row.fields.width);
  EXPECT_EQ(bitmap->Height(), std::abs(row.fields.height));
  EXPECT_EQ(bitmap->bitsPerPixel(), row.fields.bits);
  EXPECT_EQ(pixelsOf(*bitmap), row.colors);
}

// A file in canonical layout (no gaps, nothing after the pixels) comes back byte for byte: the
// reader keeps everything the writer needs.
TEST_P(BmpFormats, ComeBackByteForByte) {
  const Bytes file = buildBmp(GetParam().fields);
  EXPECT_EQ(encodeBmp(*decodeBmp(file, "format.bmp")), file);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpFormats, ::testing::ValuesIn(formatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(BmpForm, KeepsWhatTheFileSaid) {
  BmpFields s = withMasks(image(124, 1, -1, 32, {}, {1, 2, 3, 4}), 3,
                          {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  s.xPelsPerMeter = 3780;
  s.yPelsPerMeter = 1890;
  s.colorsImportant = 7;
  s.fileReserved = 0x00100015;
  s.sizeImage = 4;
  // v5 tail: colour space 'MBED', end points and gamma, intent, profile offset and size.
  Bytes tail(68, 0);
  const std::uint32_t mbed = 0x4D424544;
  std::memcpy(tail.data(), &mbed, 4);
  const std::uint32_t profileOffset = 124 + 4;  // from the start of the info header
  const std::uint32_t profileSize = 5;
  std::memcpy(tail.data() + 56, &profileOffset, 4);
  std::memcpy(tail.data() + 60, &profileSize, 4);
  s.headerTail = tail;
  s.trailer = {'p', 'r', 'o', 'f', '!'};

  const Bytes file = buildBmp(s);
  const auto bitmap = decodeBmp(file, "form.bmp");
  const BmpForm& form = bitmap->form();
  EXPECT_EQ(form.header, BmpHeader::V5);
  EXPECT_EQ(form.rowOrder, RowOrder::TopDown);
  EXPECT_TRUE(form.explicitMasks);
  EXPECT_EQ(form.xPelsPerMeter, 3780);
  EXPECT_EQ(form.yPelsPerMeter, 1890);
  EXPECT_EQ(form.colorsImportant, 7u);
  EXPECT_FALSE(form.sizeImageZero);
  EXPECT_EQ(form.fileReserved, 0x00100015u);
  EXPECT_EQ(form.headerTail, tail);
  EXPECT_EQ(form.profile, s.trailer);
  EXPECT_EQ(bitmap->masks().alpha, 0xFF000000u);
  EXPECT_EQ(encodeBmp(*bitmap), file);
}

TEST(BmpReader, EmptyFileIsAnEmptyBitmap) {
  const auto bitmap = decodeBmp({}, "empty.bmp");
  EXPECT_EQ(bitmap->Width(), 0);
  EXPECT_EQ(bitmap->Height(), 0);
}

// What real writers get wrong but leaves the pixels readable.
TEST(BmpReader, ToleratesHarmlessFaults) {
  BmpFields s = smallPal8();
  s.width = 3;
  s.pixels = {3, 2, 1, 0, 0, 1, 2};  // the last row's padding byte is missing
  s.gap = {9, 9, 9};                 // bytes between the palette and the pixels
  s.colorsUsed = 300;                // more than 2^8, and more than lies before the pixels
  Bytes file = buildBmp(s);
  file[2] = 0xFF;  // bfSize is wrong
  const auto bitmap = decodeBmp(file, "sloppy.bmp");
  EXPECT_EQ(bitmap->palette().size(), 4u);  // what fits before the pixels
  EXPECT_EQ(pixelsOf(*bitmap), (std::vector<TColor>{0, kRed, kGreen, 0xFF0000, kGreen, kRed}));
}

struct RleCase {
  const char* name;
  std::uint16_t headerSize;
  std::uint16_t bits;
  std::uint32_t compression;
  Bytes data;
  std::vector<std::uint32_t> stored;  // what each pixel holds, top row first
};

void PrintTo(const RleCase& row, std::ostream* out) {
  *out << row.name;
}

// 4 x 3 images. Pixels the data never sets hold 0: palette index 0, or black for RLE24.
const RleCase kRleCases[] = {
    {"Rle8RunsAndEnd",
     40,
     8,
     1,
     {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 4, 5, 6, 7, 8, 0, 1},
     {5, 6, 7, 8, 2, 2, 3, 3, 1, 1, 1, 1}},
    {"Rle8DeltaSkips",
     40,
     8,
     1,
     {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
     {0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0}},
    {"Rle8EarlyEndOfLineAndBitmap",
     40,
     8,
     1,
     {1, 3, 0, 0, 2, 4, 0, 1, 9, 9},
     {0, 0, 0, 0, 4, 4, 0, 0, 3, 0, 0, 0}},
    {"Rle8EndsWithoutEndCode", 40, 8, 1, {4, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7}},
    // The high nibble first; a literal run of 3 pixels takes 2 bytes.
    {"Rle4RunsAndLiteral",
     40,
     4,
     2,
     {3, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1},
     {0, 0, 0, 0, 3, 4, 5, 0, 1, 2, 1, 0}},
    {"Rle24RunAndLiteral",
     64,
     24,
     4,
     {2, 0x11, 0x22, 0x33, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1},
     {0, 0, 0, 0, 0x030201, 0x060504, 0x090807, 0, 0x332211, 0x332211, 0, 0}},
};

class RleData : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleData, SetsThePixelsItNames) {
  const RleCase& row = GetParam();
  BmpFields s = smallPal8();
  s.headerSize = row.headerSize;
  s.bits = row.bits;
  s.compression = row.compression;
  s.width = 4;
  s.height = 3;
  s.palette.assign(16, kPurple);
  if (row.bits == 24) s.palette.clear();
  s.pixels = row.data;
  const auto bitmap = decodeBmp(buildBmp(s), "rle.bmp");
  std::vector<std::uint32_t> stored;
  for (int y = 0; y < 3; ++y) {
    const std::uint8_t* line = bitmap->scanLine(y);
    for (int x = 0; x < 4; ++x) {
      switch (row.bits) {
        case 4:
          stored.push_back(x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F);
          break;
        case 8:
          stored.push_back(line[x]);
          break;
        default:
          stored.push_back(line[3 * x] | line[3 * x + 1] << 8 | line[3 * x + 2] << 16);
      }
    }
  }
  EXPECT_EQ(stored, row.stored);
  // Written back uncompressed, the pixels stay.
  EXPECT_EQ(pixelsOf(*decodeBmp(encodeBmp(*bitmap), "again.bmp")), pixelsOf(*bitmap));
}

INSTANTIATE_TEST_SUITE_P(Cases, RleData, ::testing::ValuesIn(kRleCases),
                         [](const ::testing::TestParamInfo<RleCase>& row) {
                           return std::string(row.param.name);
                         });

// An RLE image may have kRleFreePixels plus kRlePixelsPerByte per byte of data: the bound
// itself is accepted, a row more is refused.
TEST(RleData, SizeIsBoundedByTheData) {
  const Bytes data = {0, 0, 0, 1};
  const std::int64_t bound = kRleFreePixels + kRlePixelsPerByte * 4;
  BmpFields s = smallPal8();
  s.compression = 1;
  s.pixels = data;
  s.height = 64;
  s.width = static_cast<std::int32_t>(bound / 64);
  ASSERT_EQ(bound % 64, 0);
  EXPECT_EQ(decodeBmp(buildBmp(s), "big.bmp")->Width(), s.width);
  s.height = 65;
  EXPECT_THROW(decodeBmp(buildBmp(s), "big.bmp"), InvalidImage);
}

// The largest size accepted, when the file holds its pixels.
TEST(BmpReader, Reads32768Square) {
  BmpFields s = smallPal8();
  s.bits = 1;
  s.width = 32768;
  s.height = 32768;
  s.palette = {0, kRed};
  s.pixels.assign(std::size_t{32768} * 32768 / 8, 0);
  s.pixels.back() = 0x01;  // the last pixel of the top row, stored last
  const auto bitmap = decodeBmp(buildBmp(s), "large.bmp");
  EXPECT_EQ(bitmap->pixel(32767, 0), kRed);
  EXPECT_EQ(bitmap->pixel(32766, 0), 0);
  EXPECT_EQ(bitmap->pixel(32767, 32767), 0);
}

TEST(ReadBmpFile, ReadsAFile) {
  testing_util::TempFolder folder;
  const Bytes file = buildBmp(smallPal8());
  testing_util::writeBytes(folder / "small.bmp", file);
  const auto bitmap = readBmpFile(folder / "small.bmp");
  EXPECT_EQ(pixelsOf(*bitmap), pixelsOf(*decodeBmp(file, "small.bmp")));
}

TEST(ReadBmpFile, NamesTheFileAndTheSystemsReason) {
  testing_util::TempFolder folder;
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{folder / "missing.bmp", "No such file or directory"},
               {folder.path().string(), "Is a directory"}};
  for (const auto& row : cases) {
    try {
      readBmpFile(row.path);
      ADD_FAILURE() << row.path << " was read";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + row.path + ": " + row.reason);
    }
  }
  testing_util::writeBytes(folder / "broken.bmp", {'B', 'M', 1});
  try {
    readBmpFile(folder / "broken.bmp");
    ADD_FAILURE() << "a 3-byte file was read";
  } catch (const InvalidImage& e) {
    EXPECT_EQ(std::string(e.what()).rfind(folder / "broken.bmp" + " is not a valid bitmap: ", 0),
              0u)
        << e.what();
  }
}

// A 1501 x 1000 8-bit bitmap (rows of 1504 bytes, 1.5 MB): large enough for its pixels to be
// read straight from the file, in pieces. No pixel is index 0, which unread rows hold.
BmpFields largePal8() {
  BmpFields fields = smallPal8();
  fields.width = 1501;
  fields.height = 1000;
  fields.pixels.resize(1504 * 1000);
  for (std::size_t i = 0; i < fields.pixels.size(); ++i)
    fields.pixels[i] = static_cast<std::uint8_t>(1 + i % 251 % 3);
  return fields;
}

// Large files have their pixels read straight from the file; what they give must not differ from
// decoding the same bytes in memory, in every case that path treats apart.
TEST(ReadBmpFile, ReadsLargeFilesAsFromMemory) {
  testing_util::TempFolder folder;
  const BmpFields wide = largePal8();
  BmpFields topDown = wide;
  topDown.height = -1000;
  BmpFields noLastPadding = wide;
  noLastPadding.pixels.resize(noLastPadding.pixels.size() - 3);
  BmpFields truncated = wide;
  truncated.pixels.resize(truncated.pixels.size() - 4);
  BmpFields profiled = wide;
  profiled.headerSize = 124;
  profiled.headerTail.assign(68, 0);
  const std::uint32_t mbed = 0x4D424544;
  const auto profileOffset = static_cast<std::uint32_t>(124 + 16 + wide.pixels.size());
  std::memcpy(profiled.headerTail.data(), &mbed, 4);
  std::memcpy(profiled.headerTail.data() + 56, &profileOffset, 4);
  profiled.headerTail[60] = 3;
  profiled.trailer = {'i', 'c', 'c'};
  BmpFields rle = wide;
  rle.compression = 1;
  rle.pixels.clear();
  for (int row = 0; row < 1000; ++row) {
    for (int x = 0; x < 1500; x += 2) rle.pixels.insert(rle.pixels.end(), {0, 2, 3, 1});
    rle.pixels.insert(rle.pixels.end(), {1, 2, 0, 0});
  }
  const struct {
    const char* name;
    BmpFields fields;
  } cases[] = {{"bottom-up", wide},      {"top-down", topDown}, {"no last padding", noLastPadding},
               {"truncated", truncated}, {"profile", profiled}, {"rle", rle}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Bytes file = buildBmp(row.fields);
    ASSERT_GT(file.size(), std::size_t{1} << 20);
    const std::string path = folder / "large.bmp";
    testing_util::writeBytes(path, file);
    std::string fromMemory, fromFile;
    std::unique_ptr<TBitmap> expected, got;
    try {
      expected = decodeBmp(file, path);
    } catch (const InvalidImage& e) {
      fromMemory = e.what();
    }
    try {
      got = readBmpFile(path);
    } catch (const InvalidImage& e) {
      fromFile = e.what();
    }
    ASSERT_EQ(fromFile, fromMemory);

    // Only the top rows asked for: refused exactly as well, and those rows are the same.
    constexpr int kTopRows = 300;
    std::string fromTop;
    std::unique_ptr<TBitmap> top;
    try {
      top = readBmpFile(path, [](int width) { return width == 1501 ? kTopRows : -1; });
    } catch (const InvalidImage& e) {
      fromTop = e.what();
    }
    ASSERT_EQ(fromTop, fromMemory);
    if (!expected) continue;
    ASSERT_TRUE(got);
    EXPECT_EQ(pixelsOf(*got), pixelsOf(*expected));
    EXPECT_EQ(got->form().profile, row.fields.trailer);
    ASSERT_TRUE(top);
    const std::size_t stride = expected->stride();
    for (int y = 0; y < expected->Height(); ++y) {
      const std::uint8_t* want = expected->scanLine(y);
      const std::uint8_t* have = top->scanLine(y);
      // A compressed file is decoded whole; an uncompressed one leaves the other rows zero.
      const bool read = y < kTopRows || row.fields.compression != 0;
      const bool same =
          read ? std::equal(have, have + stride, want)
               : std::all_of(have, have + stride, [](std::uint8_t b) { return b == 0; });
      ASSERT_TRUE(same) << "row " << y;
    }
  }
}

// Read in two steps, a large file's rows arrive in the file's order, and each report tells only
// of rows that are already in place.
TEST(BmpFileReader, ReportsRowsInTheFilesOrderOnceInPlace) {
  testing_util::TempFolder folder;
  BmpFields fields = largePal8();
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    fields.height = topDown ? -1000 : 1000;
    const std::string path = folder / "large.bmp";
    testing_util::writeBytes(path, buildBmp(fields));
    const auto expected = readBmpFile(path);
    constexpr int kWanted = 700;
    BmpFileReader reader(path, [](int) { return kWanted; });
    TBitmap& bitmap = reader.bitmap();
    ASSERT_EQ(bitmap.scanLine(kWanted - 1)[0], 0) << "rows were read before readRows";
    int reports = 0;
    int lastFirst = kWanted;
    int lastEnd = 0;
    reader.readRows([&](int first, int end) {
      ++reports;
      EXPECT_TRUE(topDown ? first == 0 && end > lastEnd : end == kWanted && first < lastFirst)
          << first << ", " << end;
      for (int y = first; y < end; ++y)
        ASSERT_TRUE(std::equal(bitmap.scanLine(y), bitmap.scanLine(y) + bitmap.stride(),
                               expected->scanLine(y)))
            << "row " << y << " reported before it was read";
      lastFirst = first;
      lastEnd = end;
    });
    EXPECT_GT(reports, 1);
    EXPECT_EQ(lastFirst, 0);
    EXPECT_EQ(lastEnd, kWanted);
    EXPECT_EQ(bitmap.scanLine(kWanted)[0], 0) << "a row not wanted was read";
  }
}

// Decoding either succeeds or throws InvalidImage; what it accepts can be written back and
// reads as the same picture.
void expectReadsOrRefuses(const Bytes& file, const std::string& what) {
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = decodeBmp(file, "mutated.bmp");
  } catch (const InvalidImage&) {
    return;
  }
  const auto again = decodeBmp(encodeBmp(*bitmap), "again.bmp");
  ASSERT_EQ(pixelsOf(*again), pixelsOf(*bitmap)) << what;
}

std::vector<Bytes> validFiles() {
  std::vector<Bytes> files;
  for (const FormatCase& row : formatCases()) files.push_back(buildBmp(row.fields));
  for (const RleCase& row : kRleCases) {
    BmpFields s = smallPal8();
    s.headerSize = row.headerSize, s.bits = row.bits, s.compression = row.compression;
    s.width = 4, s.height = 3, s.pixels = row.data;
    if (row.bits == 24) s.palette.clear();
    files.push_back(buildBmp(s));
  }
  return files;
}

// Bytes flipped at random places in valid files, the same every run.
TEST(MutatedBmp, NeverCrashes) {
  std::mt19937 random(20261215);
  for (const Bytes& valid : validFiles()) {
    for (int trial = 0; trial < 300; ++trial) {
      Bytes file = valid;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        const std::size_t at = random() % file.size();
        // Mostly header fields: that is where a flip changes what is allocated or read.
        const std::size_t place =
            random() % 2 == 0 ? at % std::min<std::size_t>(file.size(), 80) : at;
        file[place] = static_cast<std::uint8_t>(random());
      }
      expectReadsOrRefuses(file, "trial " + std::to_string(trial));
    }
  }
}

// Inputs the fuzzer found; each once broke the reader or the way back through the writer.
TEST(FuzzFixtures, ReadOrAreRefused) {
  const std::filesystem::path folder = std::filesystem::path(VORRELIND_FIXTURES_DIR) / "bmp";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    expectReadsOrRefuses(testing_util::readBytes(entry.path().string()), entry.path().string());
  }
}

}  // namespace
}  // namespace vorrelind
