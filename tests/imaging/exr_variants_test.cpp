// OpenEXR variants beside plain R, G, B and Y channels: luminance and chroma files read exactly
// as the library's RGBA interface reads them, and deep data and ID manifests named as not
// supported.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfDeepTiledOutputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/reduced_refusal.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;

// ---- Luminance and chroma ---------------------------------------------------------------------

// Even corners and sizes, as chroma sampled every second pixel and row needs.
// Taller than one piece of the reader (128 rows), to read in several.
const Imath::Box2i kWindow({-4, 6}, {33, 305});  // 38 x 300

struct ChromaCase {
  const char* name;
  Imf::RgbaChannels channels;  // WRITE_YC or WRITE_YCA
  Imf::Compression compression;
  Imf::LineOrder lineOrder;
};

void PrintTo(const ChromaCase& row, std::ostream* out) {
  *out << row.name;
}

const ChromaCase kChromaFiles[] = {
    {"YcZip", Imf::WRITE_YC, Imf::ZIP_COMPRESSION, Imf::INCREASING_Y},
    {"YcaPiz", Imf::WRITE_YCA, Imf::PIZ_COMPRESSION, Imf::INCREASING_Y},
    {"YcUncompressedDecreasingY", Imf::WRITE_YC, Imf::NO_COMPRESSION, Imf::DECREASING_Y},
    {"YcaB44", Imf::WRITE_YCA, Imf::B44_COMPRESSION, Imf::INCREASING_Y},
};

// Where the library finds data window pixel (0, 0) when pixel (min.x, min.y) is the first of
// `pixels`, rows of the window's width. It lies outside the pixels; the library only adds back.
Imf::Rgba* windowOrigin(std::vector<Imf::Rgba>& pixels) {
  const auto width = std::uintptr_t(kWindow.max.x - kWindow.min.x + 1);
  return reinterpret_cast<Imf::Rgba*>(
      reinterpret_cast<std::uintptr_t>(pixels.data()) -
      (std::uintptr_t(kWindow.min.y) * width + std::uintptr_t(kWindow.min.x)) * sizeof(Imf::Rgba));
}

// Colours that vary in every direction, so that the chroma filter has something to smooth.
void writeChromaFile(const std::string& path, const ChromaCase& row) {
  const int width = kWindow.max.x - kWindow.min.x + 1;
  const int height = kWindow.max.y - kWindow.min.y + 1;
  std::vector<Imf::Rgba> pixels(std::size_t(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[std::size_t(y * width + x)] =
          Imf::Rgba(float((x * 7 + y * 3) % 23) / 8.0f, float((x * 5 + y * 11) % 17) / 16.0f,
                    float((x + y * 2) % 13) / 4.0f, float((x * 3 + y) % 9) / 8.0f);
    }
  }
  Imf::Header header(Imath::Box2i({0, 0}, {99, 99}), kWindow);
  header.compression() = row.compression;
  header.lineOrder() = row.lineOrder;
  Imf::RgbaOutputFile file(path.c_str(), header, row.channels);
  file.setFrameBuffer(windowOrigin(pixels), 1, std::size_t(width));
  file.writePixels(height);
}

// The library's own RGBA read of the file, as the bitmap our reader should make.
TBitmap libraryRead(const std::string& path, bool alpha) {
  Imf::RgbaInputFile file(path.c_str());
  const int width = kWindow.max.x - kWindow.min.x + 1;
  const int height = kWindow.max.y - kWindow.min.y + 1;
  std::vector<Imf::Rgba> pixels(std::size_t(width * height));
  file.setFrameBuffer(windowOrigin(pixels), 1, std::size_t(width));
  file.readPixels(kWindow.min.y, kWindow.max.y);
  const int channels = alpha ? 4 : 3;
  TBitmap bitmap(width, height, SampleFormat{channels, SampleType::F16});
  for (int y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<std::uint16_t*>(bitmap.scanLine(y));
    for (int x = 0; x < width; ++x, out += channels) {
      const Imf::Rgba& in = pixels[std::size_t(y * width + x)];
      out[0] = in.r.bits();
      out[1] = in.g.bits();
      out[2] = in.b.bits();
      if (alpha) out[3] = in.a.bits();
    }
  }
  return bitmap;
}

void expectSameRows(const TBitmap& expected, const TBitmap& actual, int rows) {
  ASSERT_EQ(expected.sampleFormat(), actual.sampleFormat());
  ASSERT_EQ(expected.Width(), actual.Width());
  const std::size_t bytes =
      std::size_t(expected.Width()) * std::size_t(expected.sampleFormat().pixelBytes());
  for (int y = 0; y < rows; ++y) {
    ASSERT_EQ(std::memcmp(expected.scanLine(y), actual.scanLine(y), bytes), 0) << "row " << y;
  }
}

class ExrLuminanceChroma : public ::testing::TestWithParam<ChromaCase> {};

// Whole and partial reads give the library's RGB[A] halves bit for bit.
TEST_P(ExrLuminanceChroma, ReadAsTheRgbaInterfaceReadsThem) {
  const ChromaCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "chroma.exr";
  writeChromaFile(path, row);
  const TBitmap expected = libraryRead(path, row.channels == Imf::WRITE_YCA);

  const std::unique_ptr<TBitmap> whole = readPictureFile(&kExrFormat, path);
  ASSERT_EQ(whole->Height(), expected.Height());
  expectSameRows(expected, *whole, expected.Height());

  const auto rows = openExrRows(path, [](int) { return 13; });
  rows->readRows();
  ASSERT_EQ(rows->bitmap().Height(), 13);
  expectSameRows(expected, rows->bitmap(), 13);
}

INSTANTIATE_TEST_SUITE_P(EachLayout, ExrLuminanceChroma, ::testing::ValuesIn(kChromaFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Kinds not supported ----------------------------------------------------------------------

Imf::Header deepHeader(const std::string& type) {
  Imf::Header header(4, 4);
  header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  header.setType(type);
  header.compression() = Imf::ZIPS_COMPRESSION;
  return header;
}

// Deep frame buffers of no samples at all: pixels need nothing more to be written.
Imf::DeepFrameBuffer emptyDeepFrame(std::vector<std::uint32_t>& counts,
                                    std::vector<float*>& pointers) {
  counts.assign(16, 0);
  pointers.assign(16, nullptr);
  Imf::DeepFrameBuffer frame;
  frame.insertSampleCountSlice(
      Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 16));
  frame.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers.data()),
                                   sizeof(float*), 4 * sizeof(float*), sizeof(float)));
  return frame;
}

struct UnsupportedCase {
  const char* name;
  std::function<void(const std::string& path)> write;
  const char* what;  // "<file>: OpenEXR with <what> is not supported"
};

void PrintTo(const UnsupportedCase& row, std::ostream* out) {
  *out << row.name;
}

const UnsupportedCase kUnsupported[] = {
    {"DeepScanlines",
     [](const std::string& path) {
       std::vector<std::uint32_t> counts;
       std::vector<float*> pointers;
       Imf::DeepScanLineOutputFile file(path.c_str(), deepHeader(Imf::DEEPSCANLINE));
       file.setFrameBuffer(emptyDeepFrame(counts, pointers));
       file.writePixels(4);
     },
     "deep data"},
    {"DeepTiles",
     [](const std::string& path) {
       std::vector<std::uint32_t> counts;
       std::vector<float*> pointers;
       Imf::Header header = deepHeader(Imf::DEEPTILE);
       header.setTileDescription(Imf::TileDescription(2, 2));
       Imf::DeepTiledOutputFile file(path.c_str(), header);
       file.setFrameBuffer(emptyDeepFrame(counts, pointers));
       file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
     },
     "deep data"},
    {"IdManifest",
     [](const std::string& path) {
       // A string attribute renamed in type: the library here cannot write a manifest itself.
       Imf::Header header(4, 4);
       header.channels().insert("Y", Imf::Channel(Imf::HALF));
       header.insert("manifest", Imf::StringAttribute("0123456789ab"));
       {
         Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_Y);
         std::vector<Imf::Rgba> rgba(16);
         file.setFrameBuffer(rgba.data(), 1, 4);
         file.writePixels(4);
       }
       std::vector<std::uint8_t> bytes = testing_util::readBytes(path);
       const std::string from("manifest\0string\0", 16);
       const std::string to("manifest\0idmanifest\0", 20);
       const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
       ASSERT_NE(at, bytes.end());
       const auto offset = at - bytes.begin();
       bytes.erase(bytes.begin() + offset, bytes.begin() + offset + std::ptrdiff_t(from.size()));
       bytes.insert(bytes.begin() + offset, to.begin(), to.end());
       testing_util::writeBytes(path, bytes);
     },
     "an ID manifest"},
};

class ExrUnsupported : public ::testing::TestWithParam<UnsupportedCase> {
 protected:
  std::string writtenFile() {
    const std::string path = folder_ / "unsupported.exr";
    GetParam().write(path);
    return path;
  }
  static std::string message(const std::string& path) {
    return path + ": OpenEXR with " + GetParam().what + " is not supported";
  }

 private:
  TempFolder folder_;
};

TEST_P(ExrUnsupported, NamesWhatIsNotSupported) {
  const std::string path = writtenFile();
  try {
    readPictureFile(&kExrFormat, path);
    ADD_FAILURE() << "read without error";
  } catch (const InvalidImage& e) {
    EXPECT_EQ(std::string(e.what()), message(path));
  }
}

// The preview's reduced read says the same, within the same memory as the whole read's refusals.
TEST_P(ExrUnsupported, AreNamedAlikeByAReducedRead) {
  const std::string path = writtenFile();
  EXPECT_EQ(testing_util::reducedRefusal(&kExrFormat, path, std::uint64_t{256} << 20),
            message(path));
}

INSTANTIATE_TEST_SUITE_P(EachKind, ExrUnsupported, ::testing::ValuesIn(kUnsupported),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
