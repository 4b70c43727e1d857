// The BMP header parser on its own: the start of a file decides only what it holds.

#include "imaging/bmp/bmp_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bmp_builder.h"
#include "imaging/bmp/bmp_pixels.h"
#include "imaging/errors.h"

namespace vorrelind {
namespace {

using bmp_detail::BmpLayout;
using bmp_detail::Compression;
using bmp_detail::parseBmpHeader;
using testing_util::BmpFields;
using testing_util::buildBmp;

const std::string kName = "t.bmp";

// A 5 x 3 top-down 16-bit file whose masks follow its 40-byte header: the headers end at 66.
BmpFields bitFields16() {
  BmpFields fields;
  fields.bits = 16;
  fields.width = 5;
  fields.height = -3;
  fields.compression = 3;
  fields.masks = {0xF800, 0x07E0, 0x001F};
  fields.pixels.assign(12 * 3, 0);
  return fields;
}

std::string refusal(std::span<const std::uint8_t> start, std::uint64_t fileSize) {
  try {
    parseBmpHeader(start, fileSize, kName);
  } catch (const InvalidImage& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(BmpHeader, DescribesTheLayout) {
  const auto file = buildBmp(bitFields16());
  const std::optional<BmpLayout> layout = parseBmpHeader(file, file.size(), kName);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->width, 5);
  EXPECT_EQ(layout->height, 3);
  EXPECT_TRUE(layout->topDown);
  EXPECT_EQ(layout->compression, Compression::BitFields);
  EXPECT_EQ(layout->stride, 12u);
  EXPECT_EQ(layout->pixelBytes, 36u);
  EXPECT_EQ(layout->headersEnd, 66u);
  EXPECT_EQ(layout->pixelOffset, 66u);
  EXPECT_TRUE(layout->explicitMasks);
  EXPECT_EQ(layout->masks, (ChannelMasks{0xF800, 0x07E0, 0x001F, 0}));
  // Only the headers are read: the start alone, with the file longer, gives the same layout.
  const std::optional<BmpLayout> fromStart =
      parseBmpHeader(std::span(file).first(66), file.size(), kName);
  ASSERT_TRUE(fromStart.has_value());
  EXPECT_EQ(fromStart->headersEnd, 66u);
}

struct CutCase {
  const char* name;
  std::size_t kept;  // bytes of the start
  const char* stage;
};

class BmpHeaderCut : public ::testing::TestWithParam<CutCase> {};

// A start that ends inside a header leaves the decision to the bytes that follow; the same
// bytes as the whole file are refused, naming the header.
TEST_P(BmpHeaderCut, WaitsForMoreOrRefusesTheWholeFile) {
  const auto file = buildBmp(bitFields16());
  const auto start = std::span(file).first(GetParam().kept);
  EXPECT_FALSE(parseBmpHeader(start, file.size(), kName).has_value());
  EXPECT_NE(refusal(start, start.size())
                .find(std::string("the file ends inside the ") + GetParam().stage),
            std::string::npos)
      << refusal(start, start.size());
}

INSTANTIATE_TEST_SUITE_P(Stages, BmpHeaderCut,
                         ::testing::Values(CutCase{"InFileHeader", 9, "file header"},
                                           CutCase{"InHeaderSize", 16, "bitmap header"},
                                           CutCase{"InBitmapHeader", 40, "bitmap header"},
                                           CutCase{"InMasks", 62, "bit-field masks"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BmpHeader, RefusesWhatTheStartAlreadyShows) {
  BmpFields fields = bitFields16();
  fields.planes = 2;
  const auto file = buildBmp(fields);
  EXPECT_EQ(refusal(std::span(file).first(54), file.size()),
            "t.bmp is not a valid bitmap: it has 2 colour planes, not 1");
}

// Compression values 3 and 4 mean one thing after a Windows header and another after the
// 64-byte OS/2 header.
struct CompressionCase {
  const char* name;
  std::uint32_t headerSize;
  std::uint16_t bits;
  std::uint32_t value;
  std::variant<Compression, const char*> meaning;  // a storage, or the refusal's end
};

class BmpCompressionValue : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(BmpCompressionValue, MeansWhatItsHeaderFamilySays) {
  const CompressionCase& c = GetParam();
  BmpFields fields;
  fields.headerSize = c.headerSize;
  fields.bits = c.bits;
  fields.compression = c.value;
  if (c.value == 3 && c.headerSize == 40) fields.masks = {0xF800, 0x07E0, 0x001F};
  fields.pixels.assign(64, 0);
  const auto file = buildBmp(fields);
  if (const auto* expected = std::get_if<Compression>(&c.meaning)) {
    const std::optional<BmpLayout> layout = parseBmpHeader(file, file.size(), kName);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->compression, *expected);
  } else {
    EXPECT_EQ(refusal(file, file.size()), kName + std::get<const char*>(c.meaning));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, BmpCompressionValue,
    ::testing::Values(
        CompressionCase{"Windows3", 40, 16, 3, Compression::BitFields},
        CompressionCase{"Windows4", 40, 24, 4, " uses an unsupported compression (JPEG)"},
        CompressionCase{"Os2_3", 64, 24, 3, " uses an unsupported compression (OS/2 Huffman 1D)"},
        CompressionCase{"Os2_4", 64, 24, 4, Compression::Rle24},
        CompressionCase{"Os2_6", 64, 24, 6,
                        " is not a valid bitmap: compression 6 is not an OS/2 bitmap compression"},
        CompressionCase{"Windows7", 40, 24, 7,
                        " is not a valid bitmap: compression 7 is not a BMP compression"}),
    [](const auto& param) { return std::string(param.param.name); });

// The colour table too waits for more bytes when the start ends inside it.
TEST(BmpPalette, WaitsForMoreOrRefusesTheWholeFile) {
  const auto file = buildBmp(testing_util::smallPal8());
  const BmpLayout layout = parseBmpHeader(file, file.size(), kName).value();
  const auto start = std::span(file).first(layout.headersEnd + 10);
  EXPECT_FALSE(bmp_detail::readBmpPalette(layout, start, file.size(), kName).has_value());
  EXPECT_THROW(bmp_detail::readBmpPalette(layout, start, start.size(), kName), InvalidImage);
  const auto palette = bmp_detail::readBmpPalette(layout, file, file.size(), kName);
  ASSERT_TRUE(palette.has_value());
  EXPECT_EQ(*palette, testing_util::smallPal8().palette);
}

}  // namespace
}  // namespace vorrelind
