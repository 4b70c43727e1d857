// A stream plane's finished weights against its footprints: for each plane size (a video's luma
// and its 4:2:0 chroma) and filter, the table's bytes and layout (pixels of each kind), the time
// to make it, and the best of a few frames through it on each processor level, then through the
// footprint table as a stream without weights filters its frames. Times are of one thread's
// processor time, so that other work on the machine weighs little on them.
// With "room": instead, which yuv420p streams' tables (luma, and the chroma planes' one) fit the
// most a stream's tables may take, 512 MiB.
// Usage: weight_table_bench [FRAMES | room]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/cpu_features.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"
#include "projection/sampling/sampled_rows.h"
#include "projection/sampling/weight_table.h"

using namespace vorrelind;

namespace {

// This thread's processor time, in seconds.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Run>
double bestOf(int frames, Run run) {
  double best = 1e30;
  for (int i = 0; i < frames; ++i) {
    const double start = threadSeconds();
    run();
    best = std::min(best, threadSeconds() - start);
  }
  return best;
}

struct Size {
  const char* name;
  std::int32_t W;
  std::int32_t H;
  std::int32_t N;
};

const char* filterName(Filter filter) {
  switch (filter) {
    case Filter::Bilinear:
      return "bilinear";
    case Filter::Bicubic:
      return "bicubic";
    case Filter::Area:
      return "area";
    case Filter::Nearest:
      break;
  }
  return "nearest";
}

}  // namespace

namespace {

// The bytes of a yuv420p stream's tables for the filter, W x W/2 to N, or 0 when they do not fit
// the room.
std::uint64_t streamTables(Filter filter, std::int32_t W, std::int32_t N, std::uint64_t room) {
  const SampleFormat bytes{1, SampleType::U8};
  std::uint64_t total = 0;
  for (const int halved : {0, 1}) {
    const std::int32_t w = halved != 0 ? W - W / 2 : W;
    const std::int32_t h = halved != 0 ? W / 2 - W / 4 : W / 2;
    const std::int32_t n = halved != 0 ? N - N / 2 : N;
    const auto table = WeightTable::make(
        Aim{}, filter, n, {w, h, TBitmap(w, 0, bytes).stride(), 1, 255, 16}, room - total);
    if (!table) return 0;
    total += table->bytes();
  }
  return total;
}

void room() {
  const std::uint64_t budget = std::uint64_t{512} << 20;
  for (const Filter filter : {Filter::Area, Filter::Bilinear, Filter::Bicubic})
    for (const std::int32_t W : {3840, 5760, 7680, 11520})
      for (const std::int32_t N : {2048, 3072, 4096, 5120, 6144}) {
        const std::uint64_t bytes = streamTables(filter, W, N, budget);
        if (bytes == 0) {
          std::printf("%-8s %5d to %4d: over 512 MiB\n", filterName(filter), W, N);
          break;
        }
        std::printf("%-8s %5d to %4d: %6.1f MiB\n", filterName(filter), W, N,
                    static_cast<double>(bytes) / (1 << 20));
      }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "room") {
    room();
    return 0;
  }
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Size sizes[] = {{"3840x1920 luma to 2048", 3840, 1920, 2048},
                        {"1920x960 chroma to 1024", 1920, 960, 1024},
                        {"7680x3840 luma to 4096", 7680, 3840, 4096}};
  const SampleFormat bytes{1, SampleType::U8};
  RowTeam team(1);
  for (const Size& size : sizes) {
    TBitmap plane(size.W, size.H, bytes);
    std::uint32_t h = 1;
    for (int v = 0; v < size.H; ++v)
      for (int u = 0; u < size.W; ++u) {
        h = h * 1664525u + 1013904223u;
        plane.scanLine(v)[u] = static_cast<std::uint8_t>((u / 7 + v / 5) * 3 + (h >> 29));
      }
    TBitmap square(size.N, size.N, bytes);
    for (const Filter filter : {Filter::Area, Filter::Bilinear, Filter::Bicubic}) {
      std::printf("%s, %s:\n", size.name, filterName(filter));
      const double made = threadSeconds();
      const auto table =
          WeightTable::make(Aim{}, filter, size.N, {size.W, size.H, plane.stride(), 1, 255, 16},
                            ~std::uint64_t{0}, 1);
      const double making = threadSeconds() - made;
      if (!table) {
        std::printf("  no table\n");
        continue;
      }
      const WeightTable::Census c = table->census();
      const double blocks = static_cast<double>(c.narrowBlocks + c.wideBlocks);
      std::printf(
          "  weights %.1f MiB, made in %.3f s; pixels: %lld outside, %lld blocks of 4 columns, "
          "%lld of 8, %.2f rows a block, %lld runs; %lld segments\n",
          static_cast<double>(table->bytes()) / (1 << 20), making,
          static_cast<long long>(c.outside), static_cast<long long>(c.narrowBlocks),
          static_cast<long long>(c.wideBlocks),
          blocks > 0 ? static_cast<double>(c.blockRows) / blocks : 0.0,
          static_cast<long long>(c.runs), static_cast<long long>(c.segments));
      for (const SimdLevel level : kSimdLevels) {
        if (!useSimdLevel(level)) continue;
        const double t = bestOf(frames, [&] { table->project(plane, square, team); });
        std::printf("  a frame through the weights, %-8s %7.2f ms\n", simdLevelName(level),
                    t * 1e3);
      }
      useSimdLevel(processorSimdLevel());
      Sampling sampling;
      sampling.filter = filter;
      sampling.outside.colour = rgbColor(16, 16, 16);
      const auto footprints = std::make_shared<const SamplingTable>(Aim{}, filter, size.N, size.W,
                                                                    size.N, size.N, team.size());
      const TBitmap layout(size.N, 0, bytes);
      std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
      const double t = bestOf(frames, [&] {
        const SampledRows rows([&]() -> TBitmap& { return plane; }, size.N, size.W, size.N,
                               sampling, layout, footprints);
        team.run(size.N, 16, [&](int worker, int begin, int end) {
          rows.fillBand(begin, end, square, begin, 1, caches[static_cast<std::size_t>(worker)]);
        });
      });
      std::printf("  a frame through the footprints (%.1f MiB)  %7.2f ms\n",
                  static_cast<double>(SamplingTable::bytesFor(size.N, size.N)) / (1 << 20),
                  t * 1e3);
    }
  }
}
