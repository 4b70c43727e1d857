#include "batch/runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/job.h"
#include "batch/memory.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "runtime/machine_share.h"

namespace vorrelind::batch {

std::string failureMessage(const std::string& texture, const std::string& reason) {
  return "vorrelind-batch: " + texture + ": " + reason;
}

int defaultJobs(std::size_t textures, std::uint64_t bytesPerJob) {
  const auto cores = static_cast<std::uint64_t>(machineCores());
  std::uint64_t jobs = std::min<std::uint64_t>(cores, std::max<std::size_t>(textures, 1));
  // Half of what is available, so that the system and the page cache keep their share.
  const std::uint64_t budget = availableMemory() / 2;
  if (bytesPerJob > 0 && budget > 0) jobs = std::min(jobs, budget / bytesPerJob);
  return static_cast<int>(std::clamp<std::uint64_t>(jobs, 1, kMaxJobs));
}

RunSummary runTextures(const std::vector<PlannedTexture>& textures, const JobContext& context,
                       int jobs, Progress& progress) {
  const std::size_t count = textures.size();
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};

  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      const std::string& texture = textures[i].texture;
      progress.started(i, texture);
      try {
        projectTexture(
            context, texture, textures[i].result,
            [&](std::int64_t percent) { progress.advanced(i, percent); }, textures[i].eye);
      } catch (const std::bad_alloc&) {
        ++failed;
        progress.error(failureMessage(texture, "not enough memory to project it"));
      } catch (const std::exception& error) {
        ++failed;
        progress.error(failureMessage(texture, error.what()));
      }
      progress.finished(i);
    }
  };

  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the jobs already running share the textures out among themselves
    }
  }
  work();
  helpers.clear();  // joins
  return {count - failed.load(), failed.load()};
}

}  // namespace vorrelind::batch
