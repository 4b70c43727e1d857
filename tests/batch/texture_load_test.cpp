// The texture the batch tool reads while it projects: rows reported in the file's order, and a
// read that fails part-way releases whoever waits for rows and gives its error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "batch/texture_load.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"

namespace fs = std::filesystem;
using namespace vorrelind;
using namespace vorrelind::batch;

namespace {

class TextureLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vorrelind-texture-load-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    // 2000 x 1000 at 24 bits: 6 MB, read in pieces after the headers.
    TBitmap texture(2000, 1000, 24);
    for (int y = 0; y < 1000; ++y) texture.scanLine(y)[0] = static_cast<std::uint8_t>(1 + y % 250);
    file_ = (folder_ / "texture.bmp").string();
    writeBmpFile(texture, file_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string file_;
};

TEST_F(TextureLoadTest, RowsWaitedForAreInPlaceAndNoOthersAreRead) {
  TextureLoad load(file_);
  EXPECT_EQ(load.width(), 2000);
  const int wanted = discTextureRows(2000);  // 501 of the 1000 rows
  load.start();
  // Each row waited for is in place, from the deepest one the disc reaches up.
  for (const int row : {wanted - 1, wanted / 2, 0}) {
    ASSERT_TRUE(load.waitFor(row));
    EXPECT_EQ(load.pixels().scanLine(row)[0], 1 + row % 250) << "row " << row;
  }
  load.finish();
  EXPECT_EQ(load.pixels().scanLine(wanted)[0], 0) << "a row the disc does not reach was read";
}

// The order shows, whatever the timing, in a read that fails part-way: a file cut short among the
// rows the disc reaches leaves every row below the cut in place and none above it.
TEST_F(TextureLoadTest, AReadCutShortHasEveryRowBelowTheCutAndNoneAbove) {
  TextureLoad load(file_);
  const int wanted = discTextureRows(2000);
  constexpr int kRowBytes = 6000;
  constexpr int kCut = 250;  // bitmap rows 999 ... kCut stay in the file, bottom row first
  const auto pixelStart = fs::file_size(file_) - std::uintmax_t{1000} * kRowBytes;
  fs::resize_file(file_, pixelStart + std::uintmax_t{1000 - kCut} * kRowBytes);
  load.start();
  EXPECT_THROW(load.finish(), InvalidImage);
  for (int row = 0; row < wanted; ++row) {
    ASSERT_EQ(load.pixels().scanLine(row)[0], row >= kCut ? 1 + row % 250 : 0) << "row " << row;
  }
}

TEST_F(TextureLoadTest, AReadThatFailsReleasesTheWaitersAndGivesItsError) {
  TextureLoad load(file_);
  fs::resize_file(file_, 3'000'000);  // cut short after the headers were read
  load.start();
  EXPECT_FALSE(load.waitFor(0));
  EXPECT_TRUE(load.failed());
  try {
    load.finish();
    ADD_FAILURE() << "no error";
  } catch (const InvalidImage& error) {
    EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << error.what();
  }
}

TEST_F(TextureLoadTest, SmallFilesAreReadWholeAtOnce) {
  TBitmap small(64, 32, 8, std::vector<TColor>(256, clWhite));
  writeBmpFile(small, (folder_ / "small.bmp").string());
  TextureLoad load((folder_ / "small.bmp").string());
  load.start();
  EXPECT_TRUE(load.waitFor(0));
  EXPECT_EQ(load.pixels().pixel(5, 5), clWhite);
  EXPECT_THROW(TextureLoad((folder_ / "none.bmp").string()), FileError);
}

}  // namespace
