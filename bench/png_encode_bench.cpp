// Writing a 4096 x 4096 RGB dome master as PNG: our writer at its levels, against ffmpeg
// (`ffmpeg -i x.bmp -y x.png`, its default PNG) and ImageMagick's `convert` of the same BMP, all
// in one run. The dome master is made the way results are: a photographic-looking 8192 x 4096
// texture (the demo panorama under a smooth gradient and fine noise) projected by vorrelind-batch.
// Files go to /dev/shm (or VORRELIND_BENCH_DIR), where flushing costs nothing, so the encoders
// are compared and not the disk. VORRELIND_BENCH_DOME names a BMP dome master to use instead. The
// peers' times are whole processes; "ffmpeg decode only" (the BMP read into the null muxer) is
// their floor. Counters give each file's size.
//   png_encode_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_deflate.h"
#include "imaging/png/png_io.h"
#include "tools/samples/panorama.h"

namespace {

using namespace vorrelind;
namespace fs = std::filesystem;

constexpr int kDome = 4096;

// The run's files, in memory: removed when the run ends.
class Folder {
 public:
  Folder() {
    const char* given = std::getenv("VORRELIND_BENCH_DIR");
    const fs::path base = given != nullptr ? fs::path(given) : fs::path("/dev/shm");
    std::string pattern = (base / "png-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& folder() {
  static const Folder made;
  return made.path();
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The dome master as a BMP file, made once.
const fs::path& domeBmp() {
  static const fs::path dome = []() -> fs::path {
    if (const char* given = std::getenv("VORRELIND_BENCH_DOME")) return given;
    const fs::path texture = folder() / "texture.bmp";
    std::unique_ptr<TBitmap> panorama = samples::makePanorama(2 * kDome);
    std::mt19937 random(1);
    for (int y = 0; y < panorama->Height(); ++y) {
      std::uint8_t* row = panorama->scanLine(y);
      for (int x = 0; x < panorama->Width(); ++x) {
        const double light =
            0.55 + 0.45 * std::sin(x * 0.0011 + y * 0.0023) * std::cos(y * 0.0017 - x * 0.0004);
        for (int c = 0; c < 3; ++c) {
          const double v = row[3 * x + c] * light + static_cast<double>(random() % 7) - 3.0;
          row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      }
    }
    panorama->SaveToFile(texture.string());
    run(std::string(VORRELIND_BATCH) + " -n " + std::to_string(kDome) + " " + texture.string() +
        " > /dev/null");
    return folder() / "textureFE.bmp";
  }();
  return dome;
}

const TBitmap& dome() {
  static const std::unique_ptr<TBitmap> bitmap = readPictureFile(&kBmpFormat, domeBmp());
  return *bitmap;
}

double fileBytes(const fs::path& path) {
  return static_cast<double>(fs::file_size(path));
}

// The dome master cut into bands of 64 rows, as the batch tool gives them.
const std::vector<std::unique_ptr<TBitmap>>& domeBands() {
  static const std::vector<std::unique_ptr<TBitmap>> bands = [] {
    std::vector<std::unique_ptr<TBitmap>> made;
    const TBitmap& whole = dome();
    for (int y = 0; y < whole.Height(); y += 64) {
      const int count = std::min(64, whole.Height() - y);
      auto band = std::make_unique<TBitmap>(whole.Width(), count, kRgb8);
      for (int r = 0; r < count; ++r) {
        std::memcpy(band->scanLine(r), whole.scanLine(y + r), whole.stride());
      }
      made.push_back(std::move(band));
    }
    return made;
  }();
  return bands;
}

void BM_OurWriter(benchmark::State& state) {
  const TBitmap& bitmap = dome();
  const auto& bands = domeBands();
  const fs::path out = folder() / "ours.png";
  SaveSettings settings;
  settings.set(kPngCompression, std::to_string(state.range(0)));
  for (auto _ : state) {
    std::size_t next = 0;
    writePictureRows(
        &kPngFormat, bitmap, bitmap.Height(),
        [&]() -> RowBand {
          const TBitmap& band = *bands[next++];
          return {&band, band.Height()};
        },
        out.string(), settings);
  }
  state.counters["bytes"] = fileBytes(out);
}

// One filter and zlib choice on the dome master's IDAT data, in memory: what the levels are
// picked from. Args: filter (0 None ... 4 Paeth, 5 adaptive), zlib level, zlib strategy.
void BM_Choice(benchmark::State& state) {
  const TBitmap& bitmap = dome();
  const png_detail::DeflateChoice choice{static_cast<int>(state.range(1)),
                                         static_cast<int>(state.range(2)),
                                         static_cast<png_detail::RowFilter>(state.range(0))};
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(bitmap.Width());
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    png_detail::ParallelDeflate deflate(
        rowBytes, 3, choice, [&](std::span<const std::uint8_t> piece) { bytes += piece.size(); });
    for (int y = 0; y < bitmap.Height(); ++y) {
      const std::uint8_t* from = bitmap.scanLine(y);
      std::uint8_t* to = deflate.row();
      for (std::size_t i = 0; i < rowBytes; i += 3) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
      }
    }
    deflate.finish();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A peer's whole process, timed by hand; "cpu_ms" is the processor time it took, which a busy
// machine stretches less than the wall time.
void timedProcess(benchmark::State& state, const std::string& command, const fs::path& out) {
  const double cpuBefore = childSeconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run(command);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["cpu_ms"] =
      1000 * (childSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  if (!out.empty()) state.counters["bytes"] = fileBytes(out);
}

void BM_Ffmpeg(benchmark::State& state) {
  const fs::path out = folder() / "ffmpeg.png";
  timedProcess(state, "ffmpeg -loglevel error -i " + domeBmp().string() + " -y " + out.string(),
               out);
}

void BM_FfmpegDecodeOnly(benchmark::State& state) {
  timedProcess(state, "ffmpeg -loglevel error -i " + domeBmp().string() + " -f null -", {});
}

void BM_ImageMagick(benchmark::State& state) {
  const fs::path out = folder() / "convert.png";
  timedProcess(state, "convert " + domeBmp().string() + " " + out.string(), out);
}

}  // namespace

BENCHMARK(BM_OurWriter)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Choice)
    ->ArgsProduct({{0, 1, 2, 4, 5}, {1, 3, 6}, {0}})
    ->ArgsProduct({{1, 2, 4}, {1}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FfmpegDecodeOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ImageMagick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

BENCHMARK_MAIN();
