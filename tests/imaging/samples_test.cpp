// Deep, grey and alpha samples: the conversions between sample formats, and sampled bitmaps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/pixels/sample_convert.h"

namespace vorrelind {
namespace {

// Copies the samples' object bytes, so multi-byte values keep the machine's own byte order; two
// 16-bit samples give four bytes.
template <typename T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

// The index counts samples, not bytes, and sample i must lie wholly inside the vector. Copying
// avoids reading a T through a byte pointer that may not be aligned for it.
template <typename T>
T sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  T v;
  std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
  return v;
}

TEST(HalfFloats, EveryHalfSurvivesTheRoundTripAndFloatsRoundToNearestEven) {
  // The counter is wider than the half: a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
    const auto half = static_cast<std::uint16_t>(h);
    const float f = halfToFloat(half);
    // A NaN compares unequal even to itself, so these patterns need only come back as some NaN,
    // not with the same bits.
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(f)))) << h;
      continue;
    }
    // Comparing bit patterns rather than floats also tells 0x8000, negative zero, from 0x0000.
    ASSERT_EQ(floatToHalf(f), half) << h;
  }
  EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));         // the smallest subnormal
  // Halves just above 1 are 2^-10 apart, so 2^-11 is midway between 0x3C00 and 0x3C01. Three times
  // 2^-11 is midway between 0x3C01 and 0x3C02, and there the even neighbour is the upper one.
  EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);  // a tie goes to even
  EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02);
  // The largest finite half is 65504 and the next step would be 65536. Their midpoint is 65520, so
  // 65519 still rounds down.
  EXPECT_EQ(floatToHalf(65519.0f), 0x7BFF);
  EXPECT_EQ(floatToHalf(65520.0f), 0x7C00);               // overflows to infinity
  EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);  // half the smallest: to even, zero
  EXPECT_EQ(floatToHalf(std::ldexp(1.5f, -25)), 0x0001);
  EXPECT_EQ(floatToHalf(-2.0f), 0xC000);
}

TEST(SampleConversion, IntegerDepthsAreRescaledExactly) {
  std::vector<std::uint8_t> wide(2);
  std::vector<std::uint8_t> narrow(1);
  const SampleConverter down({1, SampleType::U16}, {1, SampleType::U8});
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto s = static_cast<std::uint16_t>(v);
    std::memcpy(wide.data(), &s, 2);
    down.convert(wide.data(), narrow.data(), 1);
    // Adding 32767, half the divisor, makes the integer division round to nearest: 128 gives 65407
    // / 65535 = 0, while 129 gives 65662 / 65535 = 1. The largest product, 65535 * 255, fits in 32
    // bits.
    ASSERT_EQ(narrow[0], (v * 255 + 32767) / 65535) << v;
  }
  const SampleConverter up({1, SampleType::U8}, {1, SampleType::U16});
  for (std::uint32_t v = 0; v <= 0xFF; ++v) {
    narrow[0] = static_cast<std::uint8_t>(v);
    up.convert(narrow.data(), wide.data(), 1);
    // 65535 / 255 is exactly 257, so widening repeats the byte: 0xAB becomes 0xABAB with no
    // rounding.
    ASSERT_EQ(sampleAt<std::uint16_t>(wide, 0), v * 257) << v;
  }
}

TEST(SampleConversion, FloatsBecomeIntegersClampedAndSrgbEncoded) {
  const SampleConverter toByte({1, SampleType::F32}, {1, SampleType::U8});
  const SampleConverter toWord({1, SampleType::F32}, {1, SampleType::U16});
  std::vector<std::uint8_t> in(4), byte(1), word(2);
  // Runs from about -0.02 to 1.02, so inputs beyond both ends of the range are clamped too.
  for (int i = -20; i <= 1020; ++i) {
    const float f = static_cast<float>(i) / 1000.0f + 0.0001234f;
    std::memcpy(in.data(), &f, 4);
    toByte.convert(in.data(), byte.data(), 1);
    toWord.convert(in.data(), word.data(), 1);
    const double clamped = std::clamp(static_cast<double>(f), 0.0, 1.0);
    EXPECT_EQ(byte[0], std::lround(linearToSrgb(clamped) * 255)) << f;
    EXPECT_EQ(sampleAt<std::uint16_t>(word, 0), std::lround(linearToSrgb(clamped) * 65535)) << f;
  }
  // NaN has its own check because std::clamp would pass it through and leave the formula above
  // without a usable expected value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(in.data(), &nan, 4);
  toByte.convert(in.data(), byte.data(), 1);
  EXPECT_EQ(byte[0], 0);
}

TEST(SampleConversion, ChannelsAreMappedAndAlphaKeepsNoTransferFunction) {
  // Grey and alpha, half floats, to 8-bit RGBA: grey spreads to red, green and blue; alpha is
  // rescaled linearly, while the grey is sRGB-encoded.
  const auto greyAlpha = bytesOf<std::uint16_t>({floatToHalf(0.5f), floatToHalf(0.5f)});
  std::vector<std::uint8_t> rgba(4);
  SampleConverter({2, SampleType::F16}, {4, SampleType::U8})
      .convert(greyAlpha.data(), rgba.data(), 1);
  // Linear 0.5 encodes to about 0.7354, and times 255 that is 187.5, rounded to 188. Alpha skips
  // the curve: 127.5 rounds to 128.
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{188, 188, 188, 128}));

  // RGB to grey by Rec. 601 luma; a format without alpha gains an opaque one.
  const auto rgb = bytesOf<std::uint16_t>({65535, 0, 0});
  std::vector<std::uint8_t> greyA(4);
  SampleConverter({3, SampleType::U16}, {2, SampleType::U16}).convert(rgb.data(), greyA.data(), 1);
  // The weight applies to the stored sample as it is, with no linearising first: 0.299 * 65535
  // rounds to 19595.
  EXPECT_EQ(sampleAt<std::uint16_t>(greyA, 0), std::lround(0.299 * 65535));
  EXPECT_EQ(sampleAt<std::uint16_t>(greyA, 1), 65535);
}

TEST(SampledBitmap, PixelsReadAndWriteThroughColoursAndRowsKeepTheirSamples) {
  TBitmap bitmap(3, 2, SampleFormat{4, SampleType::U16});
  ASSERT_TRUE(bitmap.isSampled());
  EXPECT_EQ(bitmap.bitsPerPixel(), 64);
  EXPECT_FALSE(bitmap.isPaletted());
  // Four 16-bit samples take 8 bytes a pixel, so three pixels fill 24.
  EXPECT_EQ(bitmap.stride(), 24u);
  const std::uint16_t samples[4] = {0xFFFF, 0x8080, 0x0101, 0x1234};
  std::memcpy(bitmap.scanLine(1) + 8, samples, 8);
  // Byte 8 of the row is where pixel 1 starts. Each sample narrows by 257, so 0x8080 reads as 128
  // and 0x0101 as 1; the alpha sample has no part in the colour.
  EXPECT_EQ(bitmap.pixel(1, 1), rgbColor(255, 128, 1));
  // Columns run from 0 to 2, so x = 3 is just outside and reads as -1.
  EXPECT_EQ(bitmap.pixel(3, 1), -1);

  bitmap.setPixel(2, 0, rgbColor(1, 2, 255));
  std::uint16_t stored[4];
  std::memcpy(stored, bitmap.scanLine(0) + 16, 8);
  // Writing widens by the same 257: 1 becomes 257 and 2 becomes 514.
  EXPECT_EQ(stored[0], 257);
  EXPECT_EQ(stored[1], 514);
  EXPECT_EQ(stored[2], 65535);
  EXPECT_EQ(stored[3], 65535);  // opaque

  // Eight-bit RGB is the 24-bit BGR format, not a sampled one.
  const TBitmap rgb8(2, 2, kRgb8);
  EXPECT_FALSE(rgb8.isSampled());
  EXPECT_EQ(rgb8.bitsPerPixel(), 24);
}

TEST(SampledBitmap, ConversionToAnotherFormatKeepsProfileAndConvertsEveryPixel) {
  TBitmap grey(2, 1, SampleFormat{1, SampleType::U16});
  const std::uint16_t samples[2] = {0, 0xFFFF};
  std::memcpy(grey.scanLine(0), samples, 4);
  // The profile must arrive byte for byte, although the pixels change from one 16-bit sample to
  // three 8-bit ones.
  grey.setIccProfile({1, 2, 3});
  const auto rgb = convertBitmap(grey, kRgb8);
  EXPECT_EQ(rgb->bitsPerPixel(), 24);
  EXPECT_EQ(rgb->pixel(0, 0), clBlack);
  EXPECT_EQ(rgb->pixel(1, 0), clWhite);
  EXPECT_EQ(rgb->iccProfile(), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vorrelind
