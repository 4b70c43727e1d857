// The exported maps' files from a mapping given texel by texel: the bytes of ffmpeg's PGM maps
// and what real ffmpeg's remap makes of them, the values of the ST map and the OpenCV map, and
// what a failed save leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "projection/mapping/maps/ffmpeg_map.h"
#include "projection/mapping/maps/map_source.h"
#include "projection/mapping/maps/opencv_map.h"
#include "projection/mapping/maps/st_map.h"
#include "tests/batch/file_text.h"
#include "tests/batch/tool_folder.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();

// A mapping written out pixel by pixel: the texel and the position of each.
class TableSource final : public MapSource {
 public:
  TableSource(int width, int height, int textureWidth, int textureHeight, Wrap wrap = {})
      : width_(width),
        height_(height),
        textureWidth_(textureWidth),
        textureHeight_(textureHeight),
        wrap_(wrap),
        columns(cells(), -1),
        rows(cells(), -1),
        xs(cells(), kNothing),
        ys(cells(), kNothing) {}

  std::size_t at(int X, int Y) const {
    return static_cast<std::size_t>(Y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(X);
  }

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  int textureWidth() const noexcept override { return textureWidth_; }
  int textureHeight() const noexcept override { return textureHeight_; }
  Wrap wrap() const noexcept override { return wrap_; }
  void nearestRow(int Y, std::int32_t* c, std::int32_t* r) const noexcept override {
    std::memcpy(c, &columns[at(0, Y)], sizeof(std::int32_t) * static_cast<std::size_t>(width_));
    std::memcpy(r, &rows[at(0, Y)], sizeof(std::int32_t) * static_cast<std::size_t>(width_));
  }
  void positionRow(int Y, double* c, double* r) const noexcept override {
    std::memcpy(c, &xs[at(0, Y)], sizeof(double) * static_cast<std::size_t>(width_));
    std::memcpy(r, &ys[at(0, Y)], sizeof(double) * static_cast<std::size_t>(width_));
  }

 private:
  std::size_t cells() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  }

  int width_;
  int height_;
  int textureWidth_;
  int textureHeight_;
  Wrap wrap_;

 public:
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rows;
  std::vector<double> xs;
  std::vector<double> ys;
};

// Random texels over a texture of the source's size, with about one pixel in five reading none
// and one in five a texel past the texture's last column or row.
void scatterTexels(TableSource& source, unsigned seed) {
  std::minstd_rand random(seed);
  for (std::size_t i = 0; i < source.columns.size(); ++i) {
    const auto kind = random() % 10;
    std::int32_t column = static_cast<std::int32_t>(random() % source.textureWidth());
    std::int32_t row = static_cast<std::int32_t>(random() % source.textureHeight());
    if (kind < 2) column = row = -1;
    if (kind == 2) column = source.textureWidth();
    if (kind == 3) row = source.textureHeight();
    source.columns[i] = column;
    source.rows[i] = row;
  }
}

std::string pgmOf(int width, int height, const std::vector<std::uint16_t>& values) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  for (const std::uint16_t value : values) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xff);
  }
  return bytes;
}

class MapFiles : public testing_util::ToolFolder {};

struct PgmCase {
  const char* name;
  int width;
  int height;
  int threads;
};

class FfmpegMapBytes : public testing_util::ToolFolder,
                       public ::testing::WithParamInterface<PgmCase> {};

// Each pixel's texel as big-endian 16-bit samples after the PGM header; a pixel with no texel in
// the texture holds 65535 in both maps. A row 70000 pixels wide puts a few rows in each band.
TEST_P(FfmpegMapBytes, HoldEachPixelsTexel) {
  const PgmCase& c = GetParam();
  TableSource source(c.width, c.height, 300, 200);
  scatterTexels(source, 7);
  std::vector<std::uint16_t> xs;
  std::vector<std::uint16_t> ys;
  for (std::size_t i = 0; i < source.columns.size(); ++i) {
    const bool held = source.columns[i] >= 0 && source.columns[i] < 300 && source.rows[i] >= 0 &&
                      source.rows[i] < 200;
    xs.push_back(held ? static_cast<std::uint16_t>(source.columns[i]) : 65535);
    ys.push_back(held ? static_cast<std::uint16_t>(source.rows[i]) : 65535);
  }
  writeFfmpegMaps(source, at("m_x.pgm"), at("m_y.pgm"), c.threads);
  EXPECT_EQ(testing_util::readText(at("m_x.pgm")), pgmOf(c.width, c.height, xs));
  EXPECT_EQ(testing_util::readText(at("m_y.pgm")), pgmOf(c.width, c.height, ys));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FfmpegMapBytes,
                         ::testing::Values(PgmCase{"OneBand", 5, 3, 1},
                                           PgmCase{"SeveralBandsOneThread", 70000, 20, 1},
                                           PgmCase{"SeveralBandsTwoThreads", 70000, 20, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

struct SideCase {
  const char* name;
  int width;
  int height;
  bool refused;
};

class FfmpegMapSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(FfmpegMapSides, RefuseTexturesPast65535) {
  const SideCase& c = GetParam();
  if (!c.refused) {
    EXPECT_NO_THROW(checkFfmpegMapTexture("wide.png", c.width, c.height));
    return;
  }
  try {
    checkFfmpegMapTexture("wide.png", c.width, c.height);
    FAIL() << "not refused";
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("wide.png"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(c.width) + " x " + std::to_string(c.height)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("65535"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, FfmpegMapSides,
                         ::testing::Values(SideCase{"Largest", 65535, 65535, false},
                                           SideCase{"TooWide", 65536, 100, true},
                                           SideCase{"TooTall", 100, 65536, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A y map that cannot be saved (a folder stands where it would go) fails the pair: the x map
// already there keeps its old bytes, and no temporary is left beside them.
TEST_F(MapFiles, FailedFfmpegMapLeavesBothAsTheyWere) {
  TableSource source(8, 4, 16, 16);
  scatterTexels(source, 3);
  {
    std::ofstream old(at("m_x.pgm"), std::ios::binary);
    old << "old";
  }
  fs::create_directory(at("m_y.pgm"));
  EXPECT_THROW(writeFfmpegMaps(source, at("m_x.pgm"), at("m_y.pgm"), 2), FileError);
  EXPECT_EQ(testing_util::readText(at("m_x.pgm")), "old");
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"m_x.pgm", "m_y.pgm"}));
}

bool haveFfmpeg() {
  return fs::exists(VORRELIND_FFMPEG);
}

// Real ffmpeg's remap through written maps reads each pixel's texel, and gives black where the
// maps hold 65535: the conventions the maps are written for (sample order, byte order, the
// value for nothing), whatever mapping they hold.
TEST_F(MapFiles, FfmpegRemapReadsTheMappedTexels) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kTextureWidth = 40;
  constexpr int kTextureHeight = 30;
  TBitmap texture(kTextureWidth, kTextureHeight, 24);
  std::minstd_rand random(11);
  for (int y = 0; y < kTextureHeight; ++y)
    for (int x = 0; x < kTextureWidth; ++x)
      texture.setPixel(
          x, y,
          rgbColor(static_cast<std::uint8_t>(1 + random() % 255),
                   static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())));
  writePictureFile(texture, &kPngFormat, at("texture.png"));
  TableSource source(24, 20, kTextureWidth, kTextureHeight);
  scatterTexels(source, 5);
  writeFfmpegMaps(source, at("m_x.pgm"), at("m_y.pgm"), 2);
  const std::string command = "cd '" + folder_.string() + "' && '" + VORRELIND_FFMPEG +
                              "' -v error -i texture.png -i m_x.pgm -i m_y.pgm -lavfi remap "
                              "-pix_fmt rgb24 out.png";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const std::unique_ptr<TBitmap> out = readPictureFile(&kPngFormat, at("out.png"));
  ASSERT_EQ(out->Width(), 24);
  ASSERT_EQ(out->Height(), 20);
  for (int Y = 0; Y < 20; ++Y) {
    for (int X = 0; X < 24; ++X) {
      const std::size_t i = source.at(X, Y);
      const bool held = source.columns[i] >= 0 && source.columns[i] < kTextureWidth &&
                        source.rows[i] >= 0 && source.rows[i] < kTextureHeight;
      const TColor expected = held ? texture.pixel(source.columns[i], source.rows[i]) : clBlack;
      ASSERT_EQ(out->pixel(X, Y), expected) << "pixel " << X << ", " << Y;
    }
  }
}

// Positions chosen to show each convention: the corners' texel centres, a wrapping span's last
// half texel, a position that does not wrap, and a pixel with nothing.
struct PositionCase {
  const char* name;
  double column;
  double row;
  bool wraps;
  // What the ST map holds: R, G, B, A.
  float st[4];
};

constexpr int kW = 64;
constexpr int kH = 32;

const PositionCase kPositions[] = {
    {"FirstTexel", 0, 0, true, {0.5f / kW, 1 - 0.5f / kH, 0, 1}},
    {"LastTexel", kW - 1, kH - 1, true, {(kW - 0.5f) / kW, 0.5f / kH, 0, 1}},
    {"BetweenTexels", 10.25, 3.75, true, {10.75f / kW, 1 - 4.25f / kH, 0, 1}},
    {"LastHalfTexelWraps", kW - 0.25, 5, true, {0.25f / kW, 1 - 5.5f / kH, 0, 1}},
    {"BeforeLastHalfTexel", kW - 0.75, 5, true, {(kW - 0.25f) / kW, 1 - 5.5f / kH, 0, 1}},
    {"NoWrapPastLastTexel", kW - 0.25, 5, false, {(kW + 0.25f) / kW, 1 - 5.5f / kH, 0, 1}},
    {"Nothing", kNothing, kNothing, true, {0, 0, 0, 0}},
};

class FloatMaps : public testing_util::ToolFolder,
                  public ::testing::WithParamInterface<PositionCase> {
 protected:
  // A 3 x 2 map whose pixel (1, 1) holds the case's position, the others positions of their own.
  TableSource source() const {
    const PositionCase& c = GetParam();
    TableSource made(3, 2, kW, kH, c.wraps ? MapSource::Wrap{0, kW} : MapSource::Wrap{});
    for (std::size_t i = 0; i < made.xs.size(); ++i) {
      made.xs[i] = static_cast<double>(i) * 3;
      made.ys[i] = static_cast<double>(i);
    }
    made.xs[made.at(1, 1)] = c.column;
    made.ys[made.at(1, 1)] = c.row;
    return made;
  }

  static const float* samplesAt(const TBitmap& map, int X, int Y) {
    return reinterpret_cast<const float*>(map.scanLine(Y)) +
           static_cast<std::ptrdiff_t>(X) * map.sampleFormat().channels;
  }
};

TEST_P(FloatMaps, StMapHoldsNukesNormalisedPosition) {
  const PositionCase& c = GetParam();
  writeStMap(source(), at("m.exr"), {}, 2);
  const std::unique_ptr<TBitmap> map = readPictureFile(&kExrFormat, at("m.exr"));
  ASSERT_EQ(map->sampleFormat(), (SampleFormat{4, SampleType::F32}));
  ASSERT_EQ(map->Width(), 3);
  ASSERT_EQ(map->Height(), 2);
  const float* pixel = samplesAt(*map, 1, 1);
  for (int channel = 0; channel < 4; ++channel)
    EXPECT_FLOAT_EQ(pixel[channel], c.st[channel]) << "channel " << channel;
  // A neighbour keeps its own position: the case's pixel is where the file says.
  EXPECT_FLOAT_EQ(samplesAt(*map, 2, 1)[0], (15 + 0.5f) / kW);
}

TEST_P(FloatMaps, OpenCvMapHoldsTexelPositions) {
  const PositionCase& c = GetParam();
  writeOpenCvMap(source(), at("m.exr"), {}, 2);
  const std::unique_ptr<TBitmap> map = readPictureFile(&kExrFormat, at("m.exr"));
  ASSERT_EQ(map->sampleFormat(), (SampleFormat{3, SampleType::F32}));
  const float* pixel = samplesAt(*map, 1, 1);
  const bool nothing = std::isnan(c.column);
  EXPECT_EQ(pixel[0], nothing ? -1.0f : static_cast<float>(c.column));
  EXPECT_EQ(pixel[1], nothing ? -1.0f : static_cast<float>(c.row));
  EXPECT_EQ(pixel[2], 0.0f);
  EXPECT_EQ(samplesAt(*map, 2, 1)[0], 15.0f);
}

INSTANTIATE_TEST_SUITE_P(Positions, FloatMaps, ::testing::ValuesIn(kPositions),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
