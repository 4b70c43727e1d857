// A 10-bit stream stays 10-bit through the projection: a filter's overshoot past a texture at
// 1023, and samples with stray high bits, come out at most 1023, where the 16-bit file path
// overshoots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/batch/raw_frames.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using testing_util::Outcome;
using testing_util::RawVideo;
using testing_util::rawVideo;
using testing_util::runBatch;
using testing_util::sampleAt;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kN = 96;  // larger than the texture: the filter magnifies, and overshoots

struct DepthCase {
  std::string name;
  std::string format;
  std::string filter;
  std::uint16_t high;  // the stripes' bright sample; the dark ones are 0
};

class TenBitStreams : public testing_util::RawFolder,
                      public ::testing::WithParamInterface<DepthCase> {};

// A frame of vertical stripes, four texels wide, 0 and `high` in every plane.
std::string stripes(const RawVideo& video, std::uint16_t high) {
  std::string frame;
  for (int p = 0; p < video.format->planes; ++p)
    for (int y = 0; y < video.planeHeight(p); ++y)
      for (int x = 0; x < video.planeWidth(p); ++x) {
        const std::uint16_t v = (x / 4) % 2 == 0 ? high : 0;
        frame.append(reinterpret_cast<const char*>(&v), 2);
      }
  return frame;
}

TEST_P(TenBitStreams, NeverHoldASamplePast1023) {
  const DepthCase& c = GetParam();
  const RawVideo video = rawVideo(c.format, kWidth, kHeight);
  const std::string frame = stripes(video, c.high);
  const fs::path input = folder_.parent_path() / "stripes.raw";
  std::ofstream(input, std::ios::binary) << frame;

  const Outcome run =
      runBatch(folder_,
               {"--filter", c.filter, "--raw",
                std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":" + c.format, "-n",
                std::to_string(kN), "-o", "-", "-"},
               nullptr, input);
  ASSERT_EQ(run.status, 0) << run.err;
  const RawVideo out = video.resized(kN, kN);
  ASSERT_EQ(run.out.size(), out.frameBytes());
  std::size_t start = 0;
  for (int p = 0; p < video.format->planes; ++p) {
    double highest = 0;
    for (std::size_t i = start / 2; i < (start + out.planeBytes(p)) / 2; ++i)
      highest = std::max(highest, sampleAt(run.out, SampleType::U16, i));
    // The bright stripes reach the top of the depth, and nothing lies past it.
    EXPECT_EQ(highest, 1023) << "plane " << p;
    start += out.planeBytes(p);
  }

  // The same luma plane through the 16-bit file path goes past 1023: the clamp has work to do.
  if (c.high != 1023) return;
  const std::unique_ptr<TBitmap> plane = testing_util::planeBitmap(video, 0, frame, 0);
  writePictureFile(*plane, &kPngFormat, at("plane.png"));
  const Outcome file = runBatch(folder_, {"--filter", c.filter, "-q", "-n", std::to_string(kN),
                                          "-o", "planeFE.png", "plane.png"});
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string bytes =
      testing_util::planeBytes(*video.format, *readPictureFile(&kPngFormat, at("planeFE.png")));
  double highest = 0;
  for (std::size_t i = 0; i < bytes.size() / 2; ++i)
    highest = std::max(highest, sampleAt(bytes, SampleType::U16, i));
  EXPECT_GT(highest, 1023);
}

INSTANTIATE_TEST_SUITE_P(
    , TenBitStreams,
    ::testing::Values(DepthCase{"bicubic_overshoot", "yuv444p10le", "bicubic", 1023},
                      DepthCase{"bicubic_overshoot_422", "yuv422p10le", "bicubic", 1023},
                      DepthCase{"bicubic_overshoot_alpha", "yuva444p10le", "bicubic", 1023},
                      DepthCase{"stray_high_bits", "yuv420p10le", "nearest", 0xFFFF},
                      DepthCase{"stray_high_bits_area", "yuv422p10le", "area", 0xFFFF}),
    [](const ::testing::TestParamInfo<DepthCase>& row) { return row.param.name; });

}  // namespace
