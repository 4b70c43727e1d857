// Samples whose stored values are not the ones a picture holds, read to known values: colours
// stored multiplied by their alpha (associated alpha) divided back, and 64-bit floats rounded to
// 32-bit ones. Each file is one row written by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/pixels/sample_convert.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;

// One row of pixels as written and as it must be read back. Values are doubles in both lists
// because a double holds each 8-bit, 16-bit, half and float value exactly, so one table serves all
// sample types.
struct ValuesCase {
  const char* name;
  int bits = 8;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  int samples = 1;  // a pixel's, alpha last where there is one
  // Written to the file only when samples is 2 or 4; the three-sample case ignores it.
  std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::vector<std::vector<double>> stored;  // the row's pixels
  // The channel count and sample type the bitmap must have, which can differ from the stored ones:
  // 64-bit floats are read as F32.
  SampleFormat read;
  std::vector<std::vector<double>> expected;  // the bitmap's pixels
};

void PrintTo(const ValuesCase& row, std::ostream* out) {
  *out << row.name;
}

// Stores one value at a sample's place in the file's sample type, filling bits / 8 bytes. The
// integer branches cast without rounding or clamping, so table values must be whole numbers within
// the type's range.
void putSample(const ValuesCase& row, double value, std::uint8_t* at) {
  if (row.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    if (row.bits == 64) {
      // Copied as a double with no narrowing, so 1e300 reaches the file intact and it is the
      // reader that has to turn it into infinity.
      std::memcpy(at, &value, 8);
    } else if (row.bits == 32) {
      const auto f = static_cast<float>(value);
      std::memcpy(at, &f, 4);
    } else {
      const std::uint16_t h = floatToHalf(static_cast<float>(value));
      std::memcpy(at, &h, 2);
    }
  } else if (row.bits == 16) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    *at = static_cast<std::uint8_t>(value);
  }
}

// Writes the row as a TIFF of height 1, either with the samples of a pixel side by side or with
// one plane per sample. It must return void because the ASSERT macros leave it with a plain
// return.
void writeRow(const std::string& path, const ValuesCase& row) {
  const int width = static_cast<int>(row.stored.size());
  const bool separate = row.planar == PLANARCONFIG_SEPARATE;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, row.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, row.samples);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, row.sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               row.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, row.planar);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  // Two or four samples mean grey or RGB plus one extra sample. This tag tells a reader whether
  // the colours were multiplied by that alpha, which is what separates the associated cases from
  // the unassociated one.
  if (row.samples == 2 || row.samples == 4) {
    const std::uint16_t kinds[] = {row.extra};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  const std::size_t bytes = static_cast<std::size_t>(row.bits / 8);
  const int planes = separate ? row.samples : 1;
  // Holds one scanline as libtiff takes it: all samples together, or a single plane. The five RGBA
  // pixels of the first case need 5 * 4 * 1 = 20 bytes, while two pixels in separate planes need 2
  // bytes, refilled for each plane.
  std::vector<std::uint8_t> line(row.stored.size() *
                                 static_cast<std::size_t>(row.samples / planes) * bytes);
  for (int p = 0; p < planes; ++p) {
    for (int x = 0; x < width; ++x) {
      for (int s = 0; s < row.samples; ++s) {
        if (separate && s != p) continue;
        // Counts samples, not bytes. With samples side by side, the alpha of pixel 1 in a 16-bit
        // grey and alpha row is sample 1 * 2 + 1 = 3 and starts at byte 6; in a plane the index is
        // just the pixel.
        const std::size_t index =
            separate ? static_cast<std::size_t>(x) : static_cast<std::size_t>(x * row.samples + s);
        putSample(row, row.stored[static_cast<std::size_t>(x)][static_cast<std::size_t>(s)],
                  line.data() + index * bytes);
      }
    }
    // The last argument picks the plane; libtiff uses it only for separate planes, and the other
    // layout passes 0 in its single turn.
    ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), 0, static_cast<std::uint16_t>(p)), 1);
  }
  // Written explicitly so that its result can be checked, since TIFFClose returns nothing.
  ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
  TIFFClose(tiff);
}

// The bitmap's sample i (counted over the row), as a number.
double readSample(const TBitmap& bitmap, std::size_t i) {
  const SampleFormat format = bitmap.sampleFormat();
  // The index counts samples, so it is scaled by the size of the type actually read, not by that
  // of the stored one.
  const std::uint8_t* at = bitmap.scanLine(0) + i * static_cast<std::size_t>(format.sampleBytes());
  switch (format.type) {
    case SampleType::U8:
      return *at;
    case SampleType::U16: {
      std::uint16_t v;
      // memcpy avoids reading through a byte pointer cast to a wider type, which could break
      // alignment and aliasing rules.
      std::memcpy(&v, at, 2);
      return v;
    }
    case SampleType::F16: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return halfToFloat(v);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
  // Reached only for a type outside the four above; no row expects -1, so the comparison would
  // then fail.
  return -1;
}

using Pixels = std::vector<std::vector<double>>;

// Expected alphas equal the stored ones; only colours are divided. The float quotients are chosen
// to be exact in binary, such as 0.375 / 0.75 = 0.5, so that they can be compared without a
// tolerance. The expected 0.1 is written as 0.1f widened to double, because the double 0.1 would
// not equal the float read back.
const ValuesCase kValuesCases[] = {
    // Rounded to nearest, halves up: 100 * 255 / 128 = 199.2, 50 * 255 / 128 = 99.6,
    // 10 * 255 / 100 = 25.5; a colour above its alpha is clamped, alpha 0 gives black.
    {.name = "Rgba8Associated",
     .bits = 8,
     .samples = 4,
     .stored =
         Pixels{{100, 50, 0, 128}, {200, 10, 100, 100}, {7, 7, 7, 0}, {1, 2, 3, 255}, {1, 1, 0, 1}},
     .read = {4, SampleType::U8},
     .expected = Pixels{{199, 100, 0, 128},
                        {255, 26, 255, 100},
                        {0, 0, 0, 0},
                        {1, 2, 3, 255},
                        {255, 255, 0, 1}}},
    {.name = "Rgba8AssociatedSeparatePlanes",
     .bits = 8,
     .samples = 4,
     .planar = PLANARCONFIG_SEPARATE,
     .stored = Pixels{{100, 50, 0, 128}, {64, 32, 16, 64}},
     .read = {4, SampleType::U8},
     .expected = Pixels{{199, 100, 0, 128}, {255, 128, 64, 64}}},
    // Straight alpha is kept as stored, whatever its colours.
    {.name = "Rgba8Unassociated",
     .bits = 8,
     .samples = 4,
     .extra = EXTRASAMPLE_UNASSALPHA,
     .stored = Pixels{{100, 50, 0, 128}, {200, 10, 100, 100}, {7, 7, 7, 0}},
     .read = {4, SampleType::U8},
     .expected = Pixels{{100, 50, 0, 128}, {200, 10, 100, 100}, {7, 7, 7, 0}}},
    // 30000 * 65535 / 40000 = 49151.25; 65535 / 2 = 32767.5; 65535 / 3 = 21845.
    {.name = "GreyAlpha16Associated",
     .bits = 16,
     .samples = 2,
     .stored = Pixels{{30000, 40000}, {1, 2}, {1, 3}, {50000, 0}, {65535, 65535}, {9, 8}},
     .read = {2, SampleType::U16},
     .expected =
         Pixels{{49151, 40000}, {32768, 2}, {21845, 3}, {0, 0}, {65535, 65535}, {65535, 8}}},
    // Floats are divided as they are: no clamp, values past 1 kept.
    {.name = "RgbaFloatAssociated",
     .bits = 32,
     .sampleFormat = SAMPLEFORMAT_IEEEFP,
     .samples = 4,
     .stored = Pixels{{0.25, 0.5, 1.5, 0.5}, {0.3, 0.2, -0.1, 0}, {0.75, 0.5, 0.25, 0.25}},
     .read = {4, SampleType::F32},
     .expected = Pixels{{0.5, 1, 3, 0.5}, {0, 0, 0, 0}, {3, 2, 1, 0.25}}},
    {.name = "GreyAlphaHalfAssociated",
     .bits = 16,
     .sampleFormat = SAMPLEFORMAT_IEEEFP,
     .samples = 2,
     .stored = Pixels{{0.25, 0.5}, {0.375, 0.75}, {2, 0.5}},
     .read = {2, SampleType::F16},
     .expected = Pixels{{0.5, 0.5}, {0.5, 0.75}, {4, 0.5}}},
    // Doubles become the nearest float: 0.1 is not a float, -2.5, 1e10 and 2^-10 are; 1e300 is
    // past a float's range and -1e-50 below its smallest.
    {.name = "RgbDouble",
     .bits = 64,
     .sampleFormat = SAMPLEFORMAT_IEEEFP,
     .samples = 3,
     .stored = Pixels{{0.1, -2.5, 1e10}, {0.0009765625, 1e300, -1e-50}},
     .read = {3, SampleType::F32},
     .expected = Pixels{{static_cast<double>(0.1f), -2.5, 1e10},
                        {0.0009765625, std::numeric_limits<double>::infinity(), -0.0}}},
    {.name = "RgbaDoubleAssociatedSeparatePlanes",
     .bits = 64,
     .sampleFormat = SAMPLEFORMAT_IEEEFP,
     .samples = 4,
     .planar = PLANARCONFIG_SEPARATE,
     .stored = Pixels{{0.25, 0.125, 1, 0.5}},
     .read = {4, SampleType::F32},
     .expected = Pixels{{0.5, 0.25, 2, 0.5}}},
};

class TiffSampleValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(TiffSampleValues, ReadAsExpected) {
  const ValuesCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "values.tif";
  writeRow(path, row);
  const std::unique_ptr<TBitmap> read = readPictureFile(&kTiffFormat, path);
  // Stops the test on a mismatch, because the sample indexes below rest on the expected channel
  // count.
  ASSERT_EQ(read->sampleFormat(), row.read);
  // Checked before the loop so that no pixel past the bitmap's row is read.
  ASSERT_EQ(static_cast<std::size_t>(read->Width()), row.expected.size());
  for (std::size_t x = 0; x < row.expected.size(); ++x) {
    for (std::size_t c = 0; c < row.expected[x].size(); ++c) {
      // Sample 1 of pixel 2 in a four-channel bitmap is index 2 * 4 + 1 = 9. Equality is exact:
      // infinity matches infinity, and -0.0 equals 0.0, so the sign of a zero is not compared.
      EXPECT_EQ(readSample(*read, x * static_cast<std::size_t>(row.read.channels) + c),
                row.expected[x][c])
          << "pixel " << x << " sample " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachForm, TiffSampleValues, testing::ValuesIn(kValuesCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
