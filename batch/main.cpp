// vorrelind-batch: the window's "Project" from the command line, for scripts and sequences.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "batch/canvas.h"
#include "batch/command_plan.h"
#include "batch/frame_numbers.h"
#include "batch/input_guard.h"
#include "batch/interrupts.h"
#include "batch/job.h"
#include "batch/map_job.h"
#include "batch/memory.h"
#include "batch/options.h"
#include "batch/output_folder.h"
#include "batch/progress.h"
#include "batch/raw/raw_stream.h"
#include "batch/result_plan.h"
#include "batch/result_stream.h"
#include "batch/runner.h"
#include "batch/standard_streams.h"
#include "batch/table_cache.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "projection/row_team.h"

namespace vorrelind::batch {
namespace {

// What one job holds while it makes a result, beside its texture: the ring of bands (a result is
// never held whole) and the normalised positions of the square's columns.
std::uint64_t workingBytes(const CanvasSource& canvases, std::int32_t N, int workers) {
  const std::uint64_t columns = static_cast<std::uint64_t>(std::max(N, 0));
  return streamBytes(canvases.layout().stride(), canvases.height(), workers) +
         columns * sizeof(double);
}

// A texture's pixels in memory are about its file's size for a BMP (twice while a compressed
// one is decoded); a JPEG, PNG, TIFF or OpenEXR file is commonly a tenth of its pixels or less.
// Six face files make one strip of all their pixels.
std::uint64_t bytesPerJob(const Options& options, const std::vector<PlannedTexture>& textures,
                          std::uint64_t working) {
  std::uint64_t largest = 0;
  for (const PlannedTexture& texture : textures) {
    std::uint64_t bytes = 0;
    for (const std::string& file : inputFiles(options, texture)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (error) continue;
      const std::optional<FileFormat> format = formatOfFileName(file);
      bytes += (format ? (*format)->memoryPerFileByte : 2) * size;
    }
    largest = std::max(largest, bytes);
  }
  return largest + working;
}

// The largest N whose result (N x N, or N x N/2 for a panorama, N even then) of layout's pixel
// format the format holds.
std::int32_t largestSize(FileFormat format, const TBitmap& layout, const SkyOptions& sky) {
  std::int32_t low = 1;
  std::int32_t high = std::int32_t{1} << 20;
  while (low < high) {
    const std::int32_t mid = low + (high - low + 1) / 2;
    if (whyNotHeld(format, *blankLike(layout, mid, 0), viewRows(sky, mid)).empty()) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return viewRows(sky, low) == low ? low : low - low % 2;
}

// Refuses, before any work, a result that no file of the format can hold (a BMP's size fields
// would be written as zero, and no reader would take it back).
bool resultFits(FileFormat format, const CanvasSource& canvases, bool newCanvas,
                const SkyOptions& sky) {
  const std::string why = whyNotHeld(format, canvases.layout(), canvases.height());
  if (why.empty()) return true;
  std::cerr << "vorrelind-batch: Cannot make a " << canvases.width() << " x " << canvases.height()
            << " " << formatName(format) << " result: " << why;
  if (newCanvas)
    std::cerr << "; the largest size it holds is " << largestSize(format, canvases.layout(), sky);
  std::cerr << '\n';
  return false;
}

// Runs the work on the planned textures under a progress bar, with the notes of the textures
// set aside before and the missing frames after it; the exit status.
int reportRun(const Options& options, const std::vector<PlannedTexture>& plan, std::size_t work,
              const std::vector<std::string>& missing,
              const std::function<RunSummary(Progress&)>& run) {
  const bool quiet = options.verbosity == Verbosity::Quiet;
  const bool shown = !quiet && isTerminal(STDERR_FILENO);
  Progress progress(STDERR_FILENO, shown ? BarDisplay::Shown : BarDisplay::Hidden, work,
                    terminalWidth(STDERR_FILENO));
  std::size_t refused = 0;
  for (const PlannedTexture& texture : plan) {
    if (texture.kind == PlannedTexture::Kind::Collision) ++refused;
    if (texture.kind == PlannedTexture::Kind::Collision ||
        (texture.kind == PlannedTexture::Kind::Skip && !quiet))
      progress.error(failureMessage(texture.texture, texture.reason));
  }
  const RunSummary summary = run(progress);
  // Last, where it is seen: the frames before a gap are done, the gap fails the run.
  for (const std::string& report : missing) progress.error("vorrelind-batch: " + report);
  progress.close();
  return summary.failed == 0 && refused == 0 && missing.empty() ? 0 : 1;
}

int run(const Options& options) {
  const FileFormat format = resultFormat(options);
  const CommandPlan command = planCommand(options);
  const std::vector<PlannedTexture>& plan = command.plan;
  const std::vector<std::string>& missing = command.missing;
  std::vector<PlannedTexture> projected;
  std::vector<std::string> inputs;  // the files this command reads
  for (const PlannedTexture& texture : plan) {
    if (texture.kind != PlannedTexture::Kind::Project) continue;
    projected.push_back(texture);
    for (std::string& file : inputFiles(options, texture)) inputs.push_back(std::move(file));
  }
  if (options.canvas) inputs.push_back(*options.canvas);
  const InputGuard guard(inputs);
  if (options.output) {
    std::vector<std::string> results;
    for (const PlannedTexture& texture : projected) results.push_back(texture.result);
    if (const std::optional<std::string> why = missingResultFolder(*options.output, results)) {
      std::cerr << "vorrelind-batch: " << *why << '\n';
      return 1;
    }
  }

  if (options.map) {
    const MapContext maps{*options.map, options.size, options.sampling,         options.sky,
                          options.save, &guard,       RowTeam::machineThreads()};
    return reportRun(options, plan, projected.size(), missing, [&](Progress& progress) {
      return writeTextureMaps(projected, maps, progress);
    });
  }

  std::unique_ptr<CanvasSource> canvases;
  try {
    canvases = std::make_unique<CanvasSource>(
        options.canvas, options.size, viewRows(options.sky, options.size), format,
        options.sampling.outside.kind == Outside::Kind::Transparent ? CanvasSource::Alpha::Wanted
                                                                    : CanvasSource::Alpha::None);
  } catch (const std::exception& error) {
    std::cerr << (options.canvas ? failureMessage("canvas " + *options.canvas, error.what())
                                 : "vorrelind-batch: " + std::string(error.what()))
              << '\n';
    return 1;
  }
  if (options.canvas && options.size > 0 && (canvases->width() == 0 || canvases->height() == 0)) {
    std::cerr << "vorrelind-batch: canvas " << *options.canvas << " is empty\n";
    return 1;
  }
  if (!resultFits(format, *canvases, !options.canvas, options.sky)) return 1;

  const int cores = RowTeam::machineThreads();
  // A result is never held whole, but its bands and the positions of its columns are: a size
  // far beyond the memory fails here, with the figures, and not when the memory runs out.
  const std::uint64_t available = availableMemory();
  const std::uint64_t working = workingBytes(*canvases, options.size, cores);
  if (available != 0 && working > available) {
    std::cerr << "vorrelind-batch: Cannot make a " << canvases->width() << " x "
              << canvases->height() << " result: making it needs " << describeBytes(working)
              << " of memory, and " << describeBytes(available) << " are available\n";
    return 1;
  }

  const int jobs = options.jobs > 0
                       ? options.jobs
                       : defaultJobs(projected.size(), bytesPerJob(options, projected, working));
  TableCache tables(tableBudget());
  // The cores are shared out between the jobs: each job's thread writes, its workers make rows.
  const int workers = std::max(1, cores / jobs);
  const JobContext context{
      options.size, canvases.get(), &guard,       projected.size() > 1 ? &tables : nullptr,
      workers,      format,         options.save, options.sampling,
      options.sky};

  return reportRun(options, plan, projected.size(), missing, [&](Progress& progress) {
    return runTextures(projected, context, jobs, progress);
  });
}

}  // namespace
}  // namespace vorrelind::batch

int main(int argc, char** argv) {
  using namespace vorrelind::batch;
  if (!openStandardStreams()) return 1;
  removeTemporariesOnInterrupt();
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  Options options;
  try {
    options = parseOptions(args);
  } catch (const UsageError& error) {
    std::cerr << "vorrelind-batch: " << error.what() << "\n\n" << usageText();
    return 2;
  }
  switch (options.action) {
    case Action::Help:
      std::cout << usageText();
      return 0;
    case Action::Version:
      std::cout << "vorrelind-batch " VORRELIND_VERSION "\n";
      return 0;
    case Action::Run:
      break;
  }
  try {
    if (options.raw)
      return projectRawStream(
          *options.raw, options.size, options.sampling,
          {options.range.value_or(RawRange::Tv), options.matrix.value_or(RawMatrix::Bt601)},
          options.sky, options.textures.front());
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-batch: " << error.what() << '\n';
    return 1;
  }
}
