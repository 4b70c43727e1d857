// vorrelind-batch: the window's "Project" from the command line, for scripts and sequences.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "batch/canvas.h"
#include "batch/input_guard.h"
#include "batch/interrupts.h"
#include "batch/job.h"
#include "batch/memory.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "batch/result_stream.h"
#include "batch/runner.h"
#include "batch/table_cache.h"
#include "imaging/bitmap.h"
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

// A texture's pixels in memory are about its file's size (twice while a compressed one is
// decoded), beside the job's working memory.
std::uint64_t bytesPerJob(const Options& options, std::uint64_t working) {
  std::uint64_t largest = 0;
  for (const std::string& texture : options.textures) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(texture, error);
    if (!error) largest = std::max<std::uint64_t>(largest, size);
  }
  return 2 * largest + working;
}

int run(const Options& options) {
  std::vector<std::string> inputs = options.textures;
  if (options.canvas) inputs.push_back(*options.canvas);
  const InputGuard guard(inputs);

  std::unique_ptr<CanvasSource> canvases;
  try {
    canvases = std::make_unique<CanvasSource>(options.canvas, options.size);
  } catch (const std::exception& error) {
    std::cerr << (options.canvas ? failureMessage("canvas " + *options.canvas, error.what())
                                 : "vorrelind-batch: " + std::string(error.what()))
              << '\n';
    return 1;
  }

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
                       : defaultJobs(options.textures.size(), bytesPerJob(options, working));
  TableCache tables(tableBudget());
  // The cores are shared out between the jobs: each job's thread writes, its workers make rows.
  const int workers = std::max(1, cores / jobs);
  const JobContext context{options.size, canvases.get(), &guard,
                           options.textures.size() > 1 ? &tables : nullptr, workers};

  const bool shown = options.verbosity == Verbosity::Normal && isTerminal(STDERR_FILENO);
  Progress progress(STDERR_FILENO, shown ? BarDisplay::Shown : BarDisplay::Hidden,
                    options.textures.size(), terminalWidth(STDERR_FILENO));
  const RunSummary summary = runTextures(options, context, jobs, progress);
  progress.close();
  return summary.failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vorrelind::batch

int main(int argc, char** argv) {
  using namespace vorrelind::batch;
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
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-batch: " << error.what() << '\n';
    return 1;
  }
}
