#include "projection/cpu_features.h"

#include <atomic>

namespace vorrelind {
namespace {

SimdLevel detectSimdLevel() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  // These also ask the system (XGETBV) whether it saves the wider registers.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  if (avx2 && avx512) return SimdLevel::Avx512;
  if (avx2) return SimdLevel::Avx2;
#endif
  return SimdLevel::Baseline;
}

std::atomic<SimdLevel>& chosenLevel() noexcept {
  static std::atomic<SimdLevel> level{processorSimdLevel()};
  return level;
}

}  // namespace

const char* simdLevelName(SimdLevel level) noexcept {
  switch (level) {
    case SimdLevel::Baseline:
      return "baseline";
    case SimdLevel::Avx2:
      return "avx2";
    case SimdLevel::Avx512:
      return "avx512";
  }
  return "unknown";
}

SimdLevel processorSimdLevel() noexcept {
  static const SimdLevel best = detectSimdLevel();
  return best;
}

bool processorSupports(SimdLevel level) noexcept {
  return level >= SimdLevel::Baseline && level <= processorSimdLevel();
}

SimdLevel simdLevel() noexcept {
  return chosenLevel().load(std::memory_order_relaxed);
}

bool useSimdLevel(SimdLevel level) noexcept {
  if (!processorSupports(level)) return false;
  chosenLevel().store(level, std::memory_order_relaxed);
  return true;
}

}  // namespace vorrelind
