// sky_rows_bench: the general mapping's rows (SkyRows) against the existing paths, on all cores,
// in one run of this program. Each time is the fastest of three, wall-clock.
//
//   cube strip -> dome     a 3072 x 2048 c3x2 strip to a 2048 dome master, against a 4096 x 2048
//                          panorama to the same dome master by the exact default path
//                          (ProjectFisheye) and by SampledRows
//   dome -> equirect       a 2048 dome master (a fisheye input) to a 4096 x 2048 panorama, against
//                          the forward job of the same pixel count: the panorama to a 2896 dome
//                          master (2896^2 ~ 4096 x 2048) by the same two paths
//
// for nearest, bilinear and area. "with PNG" adds the texture's PNG read and the result's PNG
// write, timed on their own in this process, to the projection: the whole job's file work
// without the program's start. Times are the processor time of all threads (on a busy machine
// the wall clock says little; the work done still does), the fastest of three runs.
//
// sky_rows_bench [cube|back] [nearest|bilinear|area]: only those (for a profiler).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/sky_rows.h"
#include "projection/row_team.h"
#include "projection/sampling/sampled_rows.h"
#include "tools/samples/panorama.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

constexpr int kBlockRows = 16;

// Processor time of the whole process (all threads), in milliseconds.
double processMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The least processor time of three runs of `work`, in milliseconds.
double fastest(const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const double start = processMilliseconds();
    work();
    best = std::min(best, processMilliseconds() - start);
  }
  return best;
}

void skyRows(const TBitmap& texture, const SkyJob& job, int width, int height, TBitmap& target,
             RowTeam& team) {
  const SkyRows rows(texture, job, width, height, target.Width(), target);
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  team.run(height, kBlockRows, [&](int worker, int begin, int end) {
    rows.fillBand(begin, end, target, begin, 1, caches[static_cast<std::size_t>(worker)]);
  });
}

void sampledRows(TBitmap& texture, Filter filter, std::int32_t N, TBitmap& target, RowTeam& team) {
  Sampling sampling;
  sampling.filter = filter;
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N, texture.Width(), N, sampling,
                         target);
  std::vector<EncodeCache> caches(static_cast<std::size_t>(team.size()));
  team.run(N, kBlockRows, [&](int worker, int begin, int end) {
    rows.fillBand(begin, end, target, begin, 1, caches[static_cast<std::size_t>(worker)]);
  });
}

// The PNG read of a texture and the PNG write of a result of that size, in milliseconds.
struct PngCost {
  double read = 0;
  double write = 0;
};

PngCost pngCost(const TBitmap& texture, const TBitmap& result, const fs::path& folder) {
  const FileFormat png = *formatOfExtension("png");
  const std::string in = (folder / "texture.png").string();
  const std::string out = (folder / "result.png").string();
  TBitmap copy(texture.Width(), texture.Height(), 24);
  for (int y = 0; y < texture.Height(); ++y)
    std::copy(texture.scanLine(y), texture.scanLine(y) + 3 * texture.Width(), copy.scanLine(y));
  copy.setFileFormat(png);
  copy.SaveToFile(in);
  PngCost cost;
  cost.read = fastest([&] {
    TPicture picture;
    picture.LoadFromFile(in);
  });
  TBitmap written(result.Width(), result.Height(), 24);
  for (int y = 0; y < result.Height(); ++y)
    std::copy(result.scanLine(y), result.scanLine(y) + 3 * result.Width(), written.scanLine(y));
  written.setFileFormat(png);
  cost.write = fastest([&] { written.SaveToFile(out); });
  return cost;
}

const char* filterName(Filter filter) {
  switch (filter) {
    case Filter::Nearest:
      return "nearest";
    case Filter::Bilinear:
      return "bilinear";
    case Filter::Bicubic:
      return "bicubic";
    case Filter::Area:
      return "area";
  }
  return "?";
}

void report(const char* what, Filter filter, double sky, double exact, double sampled,
            const PngCost& skyPng, const PngCost& forwardPng) {
  const double skyWhole = skyPng.read + sky + skyPng.write;
  const double exactWhole = forwardPng.read + exact + forwardPng.write;
  const double sampledWhole = forwardPng.read + sampled + forwardPng.write;
  std::printf(
      "%-18s %-8s  SkyRows %7.1f ms  exact %7.1f ms  SampledRows %7.1f ms  ratio %.2f / %.2f"
      "   with PNG %7.1f / %7.1f / %7.1f ms  ratio %.2f / %.2f\n",
      what, filterName(filter), sky, exact, sampled, sky / exact, sky / sampled, skyWhole,
      exactWhole, sampledWhole, skyWhole / exactWhole, skyWhole / sampledWhole);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string onlyFilter = argc > 2 ? argv[2] : "";
  const auto wanted = [&](const char* what, Filter filter) {
    return (only.empty() || only == what) &&
           (onlyFilter.empty() || onlyFilter == filterName(filter));
  };
  const fs::path folder =
      fs::temp_directory_path() / ("vorrelind-sky-rows-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  RowTeam team(RowTeam::machineThreads());
  std::printf("%d threads; ratio: SkyRows over exact / over SampledRows\n", team.size());

  const std::unique_ptr<TBitmap> panorama = samples::makePanorama(4096);
  // The strip: the panorama's left 3072 columns (the same kind of picture, for the PNG read).
  TBitmap strip(3072, 2048, 24);
  for (int y = 0; y < 2048; ++y)
    std::copy(panorama->scanLine(y), panorama->scanLine(y) + 3 * 3072, strip.scanLine(y));
  TBitmap dome(2048, 2048, 24);
  ProjectFisheye([&]() -> TBitmap& { return *panorama; }, [&]() -> TBitmap& { return dome; }, 2048,
                 4096, {});

  TBitmap dome2048(2048, 2048, 24);
  TBitmap dome2896(2896, 2896, 24);
  TBitmap back(4096, 2048, 24);
  // Only some of them: for a profiler, without the file work.
  const bool files = only.empty() && onlyFilter.empty();
  const PngCost none;
  const PngCost stripPng = files ? pngCost(strip, dome2048, folder) : none;
  const PngCost panoramaPng = files ? pngCost(*panorama, dome2048, folder) : none;
  const PngCost domePng = files ? pngCost(dome, back, folder) : none;
  const PngCost forwardPng = files ? pngCost(*panorama, dome2896, folder) : none;
  if (files)
    std::printf(
        "PNG read: strip %.1f ms, panorama %.1f ms, dome %.1f ms; write: dome 2048 %.1f ms,"
        " panorama %.1f ms, dome 2896 %.1f ms\n",
        stripPng.read, panoramaPng.read, domePng.read, stripPng.write, domePng.write,
        forwardPng.write);

  for (const Filter filter : {Filter::Nearest, Filter::Bilinear, Filter::Area}) {
    if (!wanted("cube", filter)) continue;
    SkyJob cube;
    cube.input.kind = SkyInput::Kind::Cube3x2;
    cube.sampling.filter = filter;
    const double sky = fastest([&] { skyRows(strip, cube, 2048, 2048, dome2048, team); });
    const double exact = fastest([&] {
      ProjectFisheye([&]() -> TBitmap& { return *panorama; },
                     [&]() -> TBitmap& { return dome2048; }, 2048, 4096, {});
    });
    const double sampled = fastest([&] { sampledRows(*panorama, filter, 2048, dome2048, team); });
    report("cube strip -> dome", filter, sky, exact, sampled, stripPng, panoramaPng);
  }
  for (const Filter filter : {Filter::Nearest, Filter::Bilinear, Filter::Area}) {
    if (!wanted("back", filter)) continue;
    SkyJob way;
    way.view.kind = SkyView::Kind::Equirect;
    way.input.kind = SkyInput::Kind::Fisheye;
    way.sampling.filter = filter;
    const double sky = fastest([&] { skyRows(dome, way, 4096, 2048, back, team); });
    const double exact = fastest([&] {
      ProjectFisheye([&]() -> TBitmap& { return *panorama; },
                     [&]() -> TBitmap& { return dome2896; }, 2896, 4096, {});
    });
    const double sampled = fastest([&] { sampledRows(*panorama, filter, 2896, dome2896, team); });
    report("dome -> equirect", filter, sky, exact, sampled, domePng, forwardPng);
  }
  fs::remove_all(folder);
  return 0;
}
