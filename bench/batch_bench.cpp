// The in-process cost of one frame of vorrelind-batch at N = 2048 from a 4096 x 2048 texture:
// read, project (directly, or gathered through the shared table) and safe save, next to the
// file work alone (read, black canvas, save). Whole-process times and peak memory are measured
// by bench/batch_bench.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "batch/canvas.h"
#include "batch/input_guard.h"
#include "batch/job.h"
#include "batch/table_cache.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "projection/row_team.h"
#include "tools/samples/panorama.h"

namespace fs = std::filesystem;
using namespace vorrelind;
using namespace vorrelind::batch;

namespace {

constexpr std::int32_t kN = 2048;
constexpr int kTextureWidth = 4096;

// One texture file for every benchmark, removed at exit.
struct Files {
  fs::path folder =
      fs::temp_directory_path() / ("vorrelind-batch-bench-" + std::to_string(getpid()));
  std::string texture = (folder / "frame.bmp").string();
  std::string result = (folder / "frameFE.bmp").string();
  Files() {
    fs::create_directories(folder);
    samples::makePanorama(kTextureWidth)->SaveToFile(texture);
  }
  ~Files() { fs::remove_all(folder); }
};

const Files& files() {
  static const Files instance;
  return instance;
}

void BM_FileWorkOnly(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    TPicture texture;
    texture.LoadFromFile(f.texture);
    const TBitmap result(kN, kN, 24);
    result.SaveToFile(f.result);
  }
}

void frame(benchmark::State& state, TableCache* tables) {
  const Files& f = files();
  const CanvasSource canvases(std::nullopt, kN);
  const InputGuard guard({f.texture});
  const JobContext context{kN, &canvases, &guard, tables, RowTeam::machineThreads()};
  for (auto _ : state) projectTexture(context, f.texture, f.result, [](std::int64_t) {});
}

void BM_FrameDirect(benchmark::State& state) {
  frame(state, nullptr);
}

void BM_FrameThroughTable(benchmark::State& state) {
  TableCache tables(tableBudget());
  // The first frame of a (N, W) pair is projected directly, the second builds the table.
  const Files& f = files();
  const CanvasSource canvases(std::nullopt, kN);
  const InputGuard guard({f.texture});
  const JobContext context{kN, &canvases, &guard, &tables, RowTeam::machineThreads()};
  for (int i = 0; i < 2; ++i) projectTexture(context, f.texture, f.result, [](std::int64_t) {});
  frame(state, &tables);
}

BENCHMARK(BM_FileWorkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameThroughTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
