// The SIMD level detected from the processor against the flags the kernel reports, and the
// choice of level the other projection tests rely on to run each loop.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "projection/cpu_features.h"
#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

TEST(ProcessorSimdLevel, MatchesTheFlagsTheKernelReports) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "only x86-64 has loops beyond the baseline";
#endif
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  ASSERT_EQ(line.rfind("flags", 0), 0u) << "no flags line in /proc/cpuinfo";
  std::istringstream words(line.substr(line.find(':') + 1));
  std::set<std::string> flags;
  for (std::string flag; words >> flag;) flags.insert(flag);
  const auto has = [&](const char* flag) { return flags.count(flag) != 0; };
  const bool avx2 = has("avx2") && has("fma");
  const bool avx512 = has("avx512f") && has("avx512dq") && has("avx512vl") && has("avx512bw");
  const SimdLevel expected = avx2 && avx512 ? SimdLevel::Avx512
                             : avx2         ? SimdLevel::Avx2
                                            : SimdLevel::Baseline;
  EXPECT_EQ(processorSimdLevel(), expected);
}

// Every level the processor has can be chosen; any other is refused and changes nothing.
TEST(UseSimdLevel, ChoosesExactlyTheLevelsTheProcessorHas) {
  ASSERT_EQ(simdLevel(), processorSimdLevel());
  for (const SimdLevel level : kSimdLevels) {
    const bool supported = level <= processorSimdLevel();
    EXPECT_EQ(processorSupports(level), supported) << simdLevelName(level);
    ASSERT_TRUE(useSimdLevel(SimdLevel::Baseline));
    EXPECT_EQ(useSimdLevel(level), supported) << simdLevelName(level);
    EXPECT_EQ(simdLevel(), supported ? level : SimdLevel::Baseline) << simdLevelName(level);
  }
  // A level past every one the program knows, as one no processor has.
  const SimdLevel before = simdLevel();
  EXPECT_FALSE(useSimdLevel(static_cast<SimdLevel>(static_cast<int>(SimdLevel::Avx512) + 1)));
  EXPECT_EQ(simdLevel(), before);
  ASSERT_TRUE(useSimdLevel(processorSimdLevel()));
}

}  // namespace
}  // namespace vorrelind::test
