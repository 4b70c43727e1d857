// Speed of the fisheye resampling on 24-bit bitmaps: N = 2048 from a 4096 x 2048 texture and
// N = 8192 from an 8192 x 4096 texture.
//   Reference     the literal loop, pixel by pixel through the canvases, in extended precision
//   PlainDoubles  the loop anyone would write first: doubles, one core, column by column
//   Fast          ProjectFisheye, what the program runs, at each SIMD level (/avx512, /avx2,
//                 /baseline; a level the processor lacks is skipped)
//   FastHugeSquare  N = 1,000,000 onto the 2048 x 2048 canvas
//   TableGather   FisheyeTable::apply: only the gather through precomputed texels, on all cores;
//                 the floor set by memory traffic; with (/avx512) and without (/baseline) the
//                 vector gather
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/cpu_features.h"
#include "projection/exact/fisheye.h"
#include "projection/exact/fisheye_reference.h"
#include "projection/exact/fisheye_table.h"

namespace vorrelind {
namespace {

struct Scene {
  std::unique_ptr<TBitmap> texture;
  std::unique_ptr<TBitmap> canvas;
  std::int32_t N = 0;
  std::int32_t W = 0;
};

// A texture of scattered colours (no two neighbouring texels alike) and a blank canvas, made once
// per size.
Scene& sceneFor(std::int32_t N) {
  static std::map<std::int32_t, Scene> scenes;
  Scene& scene = scenes[N];
  if (!scene.texture) {
    const int width = N == 2048 ? 4096 : 8192;
    scene.texture = std::make_unique<TBitmap>(width, width / 2, 24);
    std::uint32_t state = 12345;
    for (int y = 0; y < scene.texture->Height(); ++y) {
      std::uint8_t* row = scene.texture->scanLine(y);
      for (std::size_t i = 0; i < scene.texture->stride(); ++i) {
        state = state * 1664525u + 1013904223u;
        row[i] = static_cast<std::uint8_t>(state >> 24);
      }
    }
    scene.canvas = std::make_unique<TBitmap>(N, N, 24);
    scene.N = N;
    scene.W = width;
  }
  return scene;
}

// Processor time of the whole process (all threads), in milliseconds.
double processMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Counts the processor time of all threads from its making to report(): on a busy machine the
// wall-clock time says little, the work done still does.
class CpuClock {
 public:
  CpuClock() : start_(processMilliseconds()) {}
  void report(benchmark::State& state, const Scene& scene) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms_all_threads"] = (processMilliseconds() - start_) / iterations;
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(scene.N) * scene.N,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }

 private:
  double start_;
};

// The straightforward program: each pixel's angle and radius from the library in doubles, each
// texel read and pixel written through the bitmaps' per-pixel calls.
void plainDoubles(const TBitmap& texture, TBitmap& canvas, std::int32_t N, std::int32_t W,
                  const ProgressFn& progress) {
  const double c = N / 2.0;
  for (std::int32_t X = 0; X < N; ++X) {
    progress(std::llrint(X * 100.0 / N));
    for (std::int32_t Y = 0; Y < N; ++Y) {
      const double xn = (X - c + 0.00001) / c;
      const double yn = (Y - c + 0.00001) / c;
      const double theta = std::atan2(yn, xn);
      const double r = std::sqrt(xn * xn + yn * yn);
      TColor color = clBlack;
      if (r <= 1) {
        const auto v = static_cast<int>(std::llrint(W * r / 4));
        const auto u = static_cast<int>(
            std::llrint(W * (std::numbers::pi - theta) / (2 * std::numbers::pi)) % W);
        color = texture.pixel(u, v);
      }
      canvas.setPixel(X, Y, color);
    }
  }
}

const ProgressFn kQuietProgress = [](std::int64_t percent) { benchmark::DoNotOptimize(percent); };

void Reference(benchmark::State& state) {
  Scene& scene = sceneFor(static_cast<std::int32_t>(state.range(0)));
  const BitmapAccess texture = [&]() -> TBitmap& { return *scene.texture; };
  const BitmapAccess canvas = [&]() -> TBitmap& { return *scene.canvas; };
  const CpuClock clock;
  for (auto _ : state) ProjectFisheyeReference(texture, canvas, scene.N, scene.W, kQuietProgress);
  clock.report(state, scene);
}

void PlainDoubles(benchmark::State& state) {
  Scene& scene = sceneFor(static_cast<std::int32_t>(state.range(0)));
  const CpuClock clock;
  for (auto _ : state)
    plainDoubles(*scene.texture, *scene.canvas, scene.N, scene.W, kQuietProgress);
  clock.report(state, scene);
}

// Runs at the given level while it lives, then at the processor's best again; skips the benchmark
// where the processor lacks it.
class LevelScope {
 public:
  LevelScope(benchmark::State& state, SimdLevel level) : chosen_(useSimdLevel(level)) {
    if (!chosen_) state.SkipWithError("the processor lacks this SIMD level");
  }
  ~LevelScope() { useSimdLevel(processorSimdLevel()); }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;
  bool chosen() const noexcept { return chosen_; }

 private:
  bool chosen_;
};

void Fast(benchmark::State& state, SimdLevel level) {
  const LevelScope scope(state, level);
  if (!scope.chosen()) return;
  Scene& scene = sceneFor(static_cast<std::int32_t>(state.range(0)));
  const BitmapAccess texture = [&]() -> TBitmap& { return *scene.texture; };
  const BitmapAccess canvas = [&]() -> TBitmap& { return *scene.canvas; };
  const CpuClock clock;
  for (auto _ : state) ProjectFisheye(texture, canvas, scene.N, scene.W, kQuietProgress);
  clock.report(state, scene);
}

// A square of a million on the 2048 x 2048 canvas: the writes beyond the canvas are skipped, so
// this costs no more than N = 2048 (the canvas holds a corner of the square, outside the disc)
// plus a million progress calls.
void FastHugeSquare(benchmark::State& state) {
  Scene& scene = sceneFor(2048);
  const auto N = static_cast<std::int32_t>(state.range(0));
  const BitmapAccess texture = [&]() -> TBitmap& { return *scene.texture; };
  const BitmapAccess canvas = [&]() -> TBitmap& { return *scene.canvas; };
  const CpuClock clock;
  for (auto _ : state) ProjectFisheye(texture, canvas, N, scene.W, kQuietProgress);
  clock.report(state, scene);
}

void TableGather(benchmark::State& state, SimdLevel level) {
  const LevelScope scope(state, level);
  if (!scope.chosen()) return;
  Scene& scene = sceneFor(static_cast<std::int32_t>(state.range(0)));
  const FisheyeTable table(scene.N, scene.W, scene.N, scene.N);
  const CpuClock clock;
  for (auto _ : state) table.apply(*scene.texture, *scene.canvas);
  clock.report(state, scene);
  state.counters["table MiB"] = static_cast<double>(table.bytes()) / (1 << 20);
}

// Other work on the machine only ever slows a run down: with --benchmark_repetitions the fastest
// repetition is the figure to compare.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(Reference)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Reference)->Arg(8192)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlainDoubles)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(Fast, avx512, SimdLevel::Avx512)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(Fast, avx2, SimdLevel::Avx2)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(Fast, baseline, SimdLevel::Baseline)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(FastHugeSquare)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(TableGather, avx512, SimdLevel::Avx512)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(TableGather, baseline, SimdLevel::Baseline)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace vorrelind

BENCHMARK_MAIN();
