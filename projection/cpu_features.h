#pragma once

namespace vorrelind {

// The vector instruction sets the projection has loops for, from the plainest up: each level's
// processors also have every level below it.
enum class SimdLevel { Baseline, Avx2, Avx512 };

inline constexpr SimdLevel kSimdLevels[] = {SimdLevel::Baseline, SimdLevel::Avx2,
                                            SimdLevel::Avx512};

// "baseline", "avx2", "avx512".
const char* simdLevelName(SimdLevel level) noexcept;

// The best level this processor and system support, detected once. Avx512 needs AVX-512 F, DQ,
// VL and BW (the subsets the loops use) and Avx2; Avx2 needs AVX2 and FMA.
SimdLevel processorSimdLevel() noexcept;
bool processorSupports(SimdLevel level) noexcept;

// The level the projection uses: the processor's best unless useSimdLevel chose another.
SimdLevel simdLevel() noexcept;

// Makes every later projection use `level`, so tests and benchmarks can run each loop the
// processor has; returns false and changes nothing when the processor lacks it. Not while a
// projection runs.
bool useSimdLevel(SimdLevel level) noexcept;

}  // namespace vorrelind
