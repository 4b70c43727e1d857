// The streamed save of a result: what the caller is told before each band, and that a refusal at
// the last band still leaves the old file in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "batch/result_stream.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"
#include "tests/batch/file_text.h"

namespace fs = std::filesystem;
using namespace vorrelind;
using namespace vorrelind::batch;

namespace {

using testing_util::readText;

class ResultStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vorrelind-result-stream-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ResultStreamTest, RowsMadeOnWorkersAreTheFileAndTheLastBandIsAnnounced) {
  const TBitmap layout(500, 0, 24);
  const ResultShape shape{&layout, 700, nullptr, 700};  // about 1 MB: several bands
  const RowMaker make = [](int Y, TBitmap& band, int row, EncodeCache&) {
    for (int x = 0; x < band.Width(); ++x)
      band.setPixel(x, row, rgbColor(0, 0, static_cast<std::uint8_t>(Y)));
  };
  int bands = 0;
  int lastAt = -1;
  const std::string file = (folder_ / "result.bmp").string();
  saveStreamed(shape, rowByRow(make), 2, {}, file, [&](bool last) {
    if (last) lastAt = bands;
    ++bands;
  });
  EXPECT_GT(bands, 2);
  EXPECT_EQ(lastAt, bands - 1);
  TBitmap expected(500, 700, 24);
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 500; ++x)
      expected.setPixel(x, y, rgbColor(0, 0, static_cast<std::uint8_t>(y)));
  const std::vector<std::uint8_t> bytes = encodeBmp(expected);
  EXPECT_TRUE(readText(file) == std::string(bytes.begin(), bytes.end()));

  // Refused at the last band: the old file stays, and nothing else is left.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "old";
  EXPECT_THROW(saveStreamed(shape, rowByRow(make), 2, {}, file,
                            [](bool last) {
                              if (last) throw std::runtime_error("the texture was cut short");
                            }),
               std::runtime_error);
  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
}

// A row that cannot be made on a worker fails this result only: the caller gets the exception,
// the old file stays, and the program is not ended.
TEST_F(ResultStreamTest, ARowThatThrowsOnAWorkerAbandonsTheSave) {
  const TBitmap layout(500, 0, 24);
  const ResultShape shape{&layout, 700, nullptr, 700};
  const RowMaker make = [](int Y, TBitmap&, int, EncodeCache&) {
    if (Y == 350) throw std::runtime_error("row 350 cannot be made");
  };
  const std::string file = (folder_ / "result.bmp").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "old";
  for (const int workers : {1, 2, 4}) {
    try {
      saveStreamed(shape, rowByRow(make), workers, {}, file);
      ADD_FAILURE() << "saved although a row failed, " << workers << " workers";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "row 350 cannot be made");
    }
    EXPECT_EQ(readText(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
  }
}

}  // namespace
