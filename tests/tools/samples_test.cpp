#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "tools/samples/panorama.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

class SamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vorrelind-samples-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int generate(const fs::path& into) {
    const std::string command =
        std::string("\"") + VORRELIND_SAMPLES_EXE + "\" \"" + into.string() + "\" 2>/dev/null";
    return std::system(command.c_str());
  }

  fs::path folder_;
};

std::vector<char> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SamplesTest, WritesTheDemoTextureAndBlackCanvases) {
  ASSERT_EQ(generate(folder_ / "run"), 0);

  const auto texture = readBmpFile((folder_ / "run" / "default.bmp").string());
  EXPECT_EQ(texture->Width(), 2048);
  EXPECT_EQ(texture->Height(), 1024);
  EXPECT_EQ(texture->bitsPerPixel(), 24);

  // The horizon, row W/4, lands on the fisheye's rim: each compass point's mark must be there.
  struct Mark {
    const char* name;
    int column;
    TColor color;
  };
  const Mark marks[] = {{"east", 0, samples::kEastMark},
                        {"south", 512, samples::kSouthMark},
                        {"west", 1024, samples::kWestMark},
                        {"north", 1536, samples::kNorthMark}};
  for (const Mark& mark : marks) {
    EXPECT_EQ(texture->pixel(mark.column, 512), mark.color) << mark.name;
    EXPECT_NE(texture->pixel(mark.column, 0), mark.color) << mark.name << " at the zenith";
  }

  for (const int size : {512, 1024, 2048, 4096}) {
    SCOPED_TRACE(size);
    const auto canvas = readBmpFile((folder_ / "run" / (std::to_string(size) + ".bmp")).string());
    EXPECT_EQ(canvas->Width(), size);
    EXPECT_EQ(canvas->Height(), size);
    EXPECT_EQ(canvas->bitsPerPixel(), 24);
    bool black = true;
    for (int y = 0; y < size && black; ++y) {
      const std::uint8_t* row = canvas->scanLine(y);
      black = std::all_of(row, row + 3 * size, [](std::uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(black);
  }
}

TEST_F(SamplesTest, OutputIsTheSameOnEveryRun) {
  ASSERT_EQ(generate(folder_ / "a"), 0);
  ASSERT_EQ(generate(folder_ / "b"), 0);
  EXPECT_TRUE(bytesOf(folder_ / "a" / "default.bmp") == bytesOf(folder_ / "b" / "default.bmp"));
}

TEST_F(SamplesTest, AFolderThatCannotBeMadeFails) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "file") << "x";
  EXPECT_NE(generate(folder_ / "file" / "run"), 0);
}

}  // namespace
