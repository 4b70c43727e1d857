// The refusal of a result its disk cannot hold: decided from the figures, whatever the disk of
// the machine running the tests, then once through the free space the system reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "batch/memory.h"

namespace fs = std::filesystem;
using namespace vorrelind::batch;

namespace {

struct RoomCase {
  const char* name;
  std::uint64_t bytes;
  std::uint64_t available;
  const char* refusal;  // null: the result fits
};

class DiskRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(DiskRoom, RefusesOnlyAResultLargerThanTheFreeSpace) {
  const RoomCase& c = GetParam();
  try {
    checkRoom("out/r.bmp", c.bytes, c.available);
    EXPECT_EQ(c.refusal, nullptr) << "accepted";
  } catch (const std::runtime_error& error) {
    ASSERT_NE(c.refusal, nullptr) << error.what();
    EXPECT_EQ(std::string(error.what()), c.refusal);
  }
}

constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

INSTANTIATE_TEST_SUITE_P(
    Figures, DiskRoom,
    ::testing::Values(
        RoomCase{"Empty", 0, 0, nullptr}, RoomCase{"FillsTheDiskExactly", 1000, 1000, nullptr},
        RoomCase{"OneByteShort", 1001, 1000,
                 "Cannot write file out/r.bmp: it needs 1001 bytes, and 1000 bytes are free on its "
                 "disk"},
        RoomCase{"NothingFree", 1, 0,
                 "Cannot write file out/r.bmp: it needs 1 bytes, and 0 bytes are free on its disk"},
        // N = 1,000,000 at 24 bits, on a disk of 2 TiB and on one of 4 TiB.
        RoomCase{"MillionSquareOnTwoTiB", 3'000'000'000'000, 2 * kTiB,
                 "Cannot write file out/r.bmp: it needs 2.7 TiB, and 2.0 TiB are free on its disk"},
        RoomCase{"MillionSquareOnFourTiB", 3'000'000'000'000, 4 * kTiB, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// The figure the system reports for the result's folder, the working folder when the name has
// none; a folder that does not exist is left to the save to report.
TEST(DiskRoomOfAFolder, IsAskedOfTheSystem) {
  const std::string tempResult = (fs::temp_directory_path() / "r.bmp").string();
  EXPECT_THROW(checkDiskRoom(tempResult, UINT64_MAX), std::runtime_error);
  EXPECT_THROW(checkDiskRoom("r.bmp", UINT64_MAX), std::runtime_error);
  EXPECT_NO_THROW(checkDiskRoom(tempResult, 0));
  const fs::path missing =
      fs::temp_directory_path() / ("vorrelind-no-folder-" + std::to_string(getpid())) / "r.bmp";
  ASSERT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_NO_THROW(checkDiskRoom(missing.string(), UINT64_MAX));
}

}  // namespace
