/*
 * Checks the BMP reader and writer against a folder of sample files. Each row of a table names a
 * file and how it must be read: as a reference PNG, with a tolerance or two channels exchanged, or
 * refused with a certain message. One parameterised test runs per row; rows that decode are
 * compared pixel by pixel, then encoded, decoded and compared again. Two plain tests cover a file
 * whose palette is too short for its indices and check that the table leaves no sample out.
 * Without the sample folder the tests skip instead of failing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/channel.h"
#include "png_reference.h"

namespace vorrelind {
namespace {

using testing_util::readPng;
using testing_util::RgbaImage;

const std::filesystem::path kSuite = VORRELIND_BMPSUITE_DIR;

// The first three values lead to a pixel comparison and differ only in how countDifferences treats
// the channels. Refused takes the other branch of the test, where no picture is compared.
enum class Expect {
  Match,            // every pixel as the reference
  MatchWithin1,     // as the reference, each channel within 1 (rounding of wide channels)
  RedGreenSwapped,  // as the reference with red and green exchanged (profile not applied)
  Refused,          // InvalidImage whose message holds `detail`
};

// Which of the last two fields is used depends on expect: detail for a refused row, reference for
// the others. The file name is relative with forward slashes and ends in a four-character
// extension; rowName and CoversEveryFile rely on that form.
struct SuiteFile {
  const char* file;  // inside the suite folder
  Expect expect;
  const char* reference;  // in html/, for the decoding rows
  const char* detail;     // for refused rows: what the message must say
};

// How each file of the suite is read. Files whose RLE data leaves pixels unset are compared
// with the references that fill them with palette index 0, this reader's rule.
const SuiteFile kSuiteFiles[] = {
    {"g/pal1.bmp", Expect::Match, "pal1.png", ""},
    {"g/pal1wb.bmp", Expect::Match, "pal1.png", ""},
    {"g/pal1bg.bmp", Expect::Match, "pal1bg.png", ""},
    {"g/pal4.bmp", Expect::Match, "pal4.png", ""},
    {"g/pal4gs.bmp", Expect::Match, "pal4gs.png", ""},
    {"g/pal4rle.bmp", Expect::Match, "pal4.png", ""},
    {"g/pal8.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8-0.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8gs.bmp", Expect::Match, "pal8gs.png", ""},
    {"g/pal8rle.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8w126.bmp", Expect::Match, "pal8w126.png", ""},
    {"g/pal8w125.bmp", Expect::Match, "pal8w125.png", ""},
    {"g/pal8w124.bmp", Expect::Match, "pal8w124.png", ""},
    {"g/pal8topdown.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8nonsquare.bmp", Expect::Match, "pal8nonsquare-e.png", ""},
    {"g/pal8os2.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8v4.bmp", Expect::Match, "pal8.png", ""},
    {"g/pal8v5.bmp", Expect::Match, "pal8.png", ""},
    {"g/rgb16.bmp", Expect::Match, "rgb16.png", ""},
    {"g/rgb16bfdef.bmp", Expect::Match, "rgb16.png", ""},
    {"g/rgb16-565.bmp", Expect::Match, "rgb16-565.png", ""},
    {"g/rgb16-565pal.bmp", Expect::Match, "rgb16-565.png", ""},
    {"g/rgb24.bmp", Expect::Match, "rgb24.png", ""},
    {"g/rgb24pal.bmp", Expect::Match, "rgb24.png", ""},
    {"g/rgb32.bmp", Expect::Match, "rgb24.png", ""},
    {"g/rgb32bfdef.bmp", Expect::Match, "rgb24.png", ""},
    {"g/rgb32bf.bmp", Expect::Match, "rgb24.png", ""},

    {"q/pal1p1.bmp", Expect::Match, "pal1p1.png", ""},
    {"q/pal2.bmp", Expect::Match, "pal2.png", ""},
    {"q/pal2color.bmp", Expect::Match, "pal2color.png", ""},
    {"q/pal4rletrns.bmp", Expect::Match, "pal4rletrns-0.png", ""},
    {"q/pal4rlecut.bmp", Expect::Match, "pal4rlecut-0.png", ""},
    {"q/pal8rletrns.bmp", Expect::Match, "pal8rletrns-0.png", ""},
    {"q/pal8rlecut.bmp", Expect::Match, "pal8rlecut-0.png", ""},
    {"q/pal8offs.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8oversizepal.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2-sz.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2-hs.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2sp.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2v2.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2v2-16.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2v2-sz.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal8os2v2-40sz.bmp", Expect::Match, "pal8.png", ""},
    {"q/rgb24rle24.bmp", Expect::Match, "pal8.png", ""},
    {"q/pal1huffmsb.bmp", Expect::Refused, "", "unsupported compression (OS/2 Huffman 1D)"},
    {"q/rgb16faketrns.bmp", Expect::Match, "rgb16.png", ""},
    {"q/rgb16-231.bmp", Expect::Match, "rgb16-231.png", ""},
    {"q/rgb16-3103.bmp", Expect::Match, "rgb16-3103.png", ""},
    {"q/rgba16-4444.bmp", Expect::Match, "rgba16-4444.png", ""},
    {"q/rgba16-5551.bmp", Expect::Match, "rgba16-5551.png", ""},
    {"q/rgba16-1924.bmp", Expect::Match, "rgba16-1924.png", ""},
    {"q/rgb24largepal.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb24prof.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb24prof2.bmp", Expect::RedGreenSwapped, "rgb24.png", ""},
    {"q/rgb24lprof.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb24jpeg.bmp", Expect::Refused, "", "unsupported compression (JPEG)"},
    {"q/rgb24png.bmp", Expect::Refused, "", "unsupported compression (PNG)"},
    {"q/rgb32h52.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb32-xbgr.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb32fakealpha.bmp", Expect::Match, "rgb24.png", ""},
    {"q/rgb32-111110.bmp", Expect::MatchWithin1, "rgb24.png", ""},
    {"q/rgb32-7187.bmp", Expect::Match, "rgb32-7187.png", ""},
    {"q/rgba32-1.bmp", Expect::Match, "rgba32.png", ""},
    {"q/rgba32-2.bmp", Expect::Match, "rgba32.png", ""},
    {"q/rgba32-1010102.bmp", Expect::Match, "rgba32-1010102.png", ""},
    {"q/rgba32-81284.bmp", Expect::Match, "rgba32-81284.png", ""},
    {"q/rgba32-61754.bmp", Expect::Match, "rgba32-61754.png", ""},
    {"q/rgba32abf.bmp", Expect::Match, "rgba32.png", ""},
    {"q/rgba32h56.bmp", Expect::Match, "rgba32.png", ""},
    {"q/rgba64.bmp", Expect::Refused, "", "unsupported bit depth (64 bits per pixel)"},

    // Bad files whose pixels are intact and only a header value is wrong are decoded.
    {"b/badbitcount.bmp", Expect::Refused, "", "bit count 30000"},
    {"b/badbitssize.bmp", Expect::Match, "pal1.png", ""},
    {"b/baddens1.bmp", Expect::Match, "pal1.png", ""},
    {"b/baddens2.bmp", Expect::Match, "pal1.png", ""},
    {"b/badfilesize.bmp", Expect::Match, "pal1.png", ""},
    {"b/badheadersize.bmp", Expect::Refused, "", "header size 66"},
    {"b/badpalettesize.bmp", Expect::Match, "pal8.png", ""},
    {"b/badplanes.bmp", Expect::Refused, "", "30000 colour planes"},
    {"b/badrle4.bmp", Expect::Refused, "", "of its RLE4 data, a"},
    {"b/badrle4bis.bmp", Expect::Refused, "", "of its RLE4 data, a"},
    {"b/badrle4ter.bmp", Expect::Refused, "", "of its RLE4 data, a"},
    {"b/badrle.bmp", Expect::Refused, "", "of its RLE8 data, a"},
    {"b/badrlebis.bmp", Expect::Refused, "", "of its RLE8 data, a"},
    {"b/badrleter.bmp", Expect::Refused, "", "of its RLE8 data, a"},
    {"b/badwidth.bmp", Expect::Refused, "", "width is -127"},
    {"b/reallybig.bmp", Expect::Refused, "", "3000000 x 2000000 pixels is more than"},
    {"b/rgb16-880.bmp", Expect::Refused, "", "blue mask is empty"},
    {"b/rletopdown.bmp", Expect::Refused, "", "top row first"},
    {"b/shortfile.bmp", Expect::Refused, "", "truncated"},

    // The bitmap array is unwrapped: its first image is an ordinary BMP.
    {"x/ba-bm.bmp", Expect::Match, "pal8.png", ""},
};

// Turns a row's file into the test name suffix, as googletest takes only letters, digits and
// underscores there and needs each name to be unique. For example "g/pal8-0.bmp" becomes
// "g_pal8_0". Keeping the folder in the name separates files of the same name in different
// folders.
std::string rowName(const ::testing::TestParamInfo<SuiteFile>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.size() - 4);  // ".bmp"
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The stored word of a 16- or 32-bit pixel, for its alpha channel.
std::uint32_t storedWord(const TBitmap& bitmap, int x, int y) {
  // Whole bytes per pixel are needed here: at 16 bits the step is 2, at 32 it is 4, but below 8
  // bits the division gives 0 and each x would land on the row's first byte.
  const std::uint8_t* p = bitmap.scanLine(y) + x * (bitmap.bitsPerPixel() / 8);
  // Put together byte by byte, lowest first, so the result doesn't depend on the host's byte
  // order: bytes 0x34, 0x12 give 0x1234.
  std::uint32_t word = p[0] | p[1] << 8;
  if (bitmap.bitsPerPixel() == 32) word |= static_cast<std::uint32_t>(p[2] << 16 | p[3] << 24);
  return word;
}

// Compares every pixel; reports the first few differences and returns their number.
int countDifferences(const TBitmap& bitmap, const RgbaImage& reference, Expect expect) {
  // The tolerance covers alpha as well as the three colours. With 1, a wanted 128 accepts 127 to
  // 129; with 0 only the exact value passes.
  const int tolerance = expect == Expect::MatchWithin1 ? 1 : 0;
  const Channel alpha(bitmap.masks().alpha);
  int differences = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const std::uint8_t* want = reference.at(x, y);
      // The mask is tested first, so storedWord is called only for bitmaps that have an alpha
      // channel. Palette bitmaps without one never reach its byte arithmetic.
      const int gotAlpha =
          alpha.mask() != 0 ? alpha.read(storedWord(bitmap, x, y)) : 255;  // no alpha: opaque
      const TColor color = bitmap.pixel(x, y);
      int got[3] = {redOf(color), greenOf(color), blueOf(color)};
      // The decoded side is exchanged, not the reference, so a failure message for such a row
      // shows red and green already swapped.
      if (expect == Expect::RedGreenSwapped) std::swap(got[0], got[1]);
      bool same = std::abs(gotAlpha - want[3]) <= tolerance;
      // Where the reference is fully transparent its colour means nothing.
      for (int c = 0; c < 3 && want[3] != 0; ++c)
        same = same && std::abs(got[c] - want[c]) <= tolerance;
      // The count goes up only for a differing pixel, as && stops early on a matching one. The
      // fourth and later differences are still counted and returned but print nothing, which keeps
      // a wholly wrong picture from flooding the log.
      if (!same && ++differences <= 3) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << got[0] << "," << got[1] << ","
                      << got[2] << " alpha " << gotAlpha << ", want " << int{want[0]} << ","
                      << int{want[1]} << "," << int{want[2]} << " alpha " << int{want[3]};
      }
    }
  }
  return differences;
}

class BmpSuite : public ::testing::TestWithParam<SuiteFile> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no row tries to open a missing
    // file.
    if (!std::filesystem::is_directory(kSuite)) GTEST_SKIP() << "no BMP suite at " << kSuite;
  }
};

TEST_P(BmpSuite, ReadsAsListed) {
  const SuiteFile& row = GetParam();
  const std::string path = (kSuite / row.file).string();
  if (row.expect == Expect::Refused) {
    // Only InvalidImage is caught. An exception of an unrelated type leaves the test body and is
    // reported as a failure, so a refusal must have the right type as well as the right text.
    try {
      readBmpFile(path);
      FAIL() << row.file << " was decoded, but should be refused";
    } catch (const InvalidImage& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this demands that the
      // message begins with the file's path and a space.
      EXPECT_EQ(message.rfind(path + " ", 0), 0u) << message;
      EXPECT_NE(message.find(row.detail), std::string::npos) << message;
    }
    return;
  }
  const auto bitmap = readBmpFile(path);
  const RgbaImage reference = readPng((kSuite / "html" / row.reference).string());
  // Sizes are asserted, not just expected, because countDifferences walks the reference's width
  // and height and would ask a smaller bitmap for pixels it doesn't have.
  ASSERT_EQ(bitmap->Width(), reference.width);
  ASSERT_EQ(bitmap->Height(), reference.height);
  EXPECT_EQ(countDifferences(*bitmap, reference, row.expect), 0);

  // What the writer gives back reads as the same picture.
  const auto again = decodeBmp(encodeBmp(*bitmap), path + " (written back)");
  ASSERT_EQ(again->Width(), reference.width);
  ASSERT_EQ(again->Height(), reference.height);
  // The row's expectation is unchanged after the round trip: a picture read with red and green
  // exchanged must come back still exchanged.
  EXPECT_EQ(countDifferences(*again, reference, row.expect), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(kSuiteFiles), rowName);

// Indices past the end of a short palette read as black, and the bitmap keeps them.
TEST(BmpSuiteBestEffort, IndicesPastThePaletteReadBlack) {
  // This file has no row in the table, since it is checked against its own palette and not a
  // reference picture.
  const std::filesystem::path file = kSuite / "b" / "pal8badindex.bmp";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no BMP suite at " << kSuite;
  const auto bitmap = readBmpFile(file.string());
  // The size fixes the border used below: indices 0 to 100 have a palette entry, 101 to 255 have
  // none. A different size must stop the test before the palette is indexed.
  ASSERT_EQ(bitmap->palette().size(), 101u);
  int outside = 0;
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) {
      // The raw stored byte is read beside pixel(), which shows that the index itself was kept and
      // only its colour falls back to black.
      const std::uint8_t index = bitmap->scanLine(y)[x];
      if (index < 101) {
        EXPECT_EQ(bitmap->pixel(x, y), bitmap->palette()[index]);
      } else {
        ++outside;
        EXPECT_EQ(bitmap->pixel(x, y), clBlack);
      }
    }
  }
  // Without this the test could pass with nothing proved: had the reader changed the bad indices
  // to valid ones, each pixel would take the first branch.
  EXPECT_GT(outside, 0);
}

// Every suite file is listed above, so a new one cannot go unchecked.
TEST(BmpSuiteList, CoversEveryFile) {
  // Checked here because a plain TEST doesn't run the SetUp of BmpSuite, and iterating over a
  // missing folder would throw.
  if (!std::filesystem::is_directory(kSuite)) GTEST_SKIP() << "no BMP suite at " << kSuite;
  std::vector<std::string> listed;
  for (const SuiteFile& row : kSuiteFiles) listed.push_back(row.file);
  listed.push_back("b/pal8badindex.bmp");
  for (const char* folder : {"g", "q", "b", "x"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / folder)) {
      // Joined with "/" by hand to give the table's spelling, such as "q/pal2.bmp", whatever
      // separator the platform's paths use.
      const std::string file = std::string(folder) + "/" + entry.path().filename().string();
      // Works in one direction only: a file on disk must be listed, while a listed file that is
      // absent goes unnoticed here. Being an EXPECT, it names each unlisted file in one run.
      EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
    }
  }
}

}  // namespace
}  // namespace vorrelind
