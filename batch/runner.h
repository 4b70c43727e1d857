#pragma once

#include <cstddef>

#include "batch/options.h"

namespace vorrelind::batch {

class Progress;
struct JobContext;

struct RunSummary {
  std::size_t done = 0;
  std::size_t failed = 0;
};

// Projects every texture, jobs at a time, each failure reported through progress as
// "vorrelind-batch: <texture>: <reason>" while the others go on.
RunSummary runTextures(const Options& options, const JobContext& context, int jobs,
                       Progress& progress);

// Textures in flight at once when not told: one per core, fewer when the memory available
// does not hold that many canvases and textures (at least one).
int defaultJobs(std::size_t textures, std::uint64_t bytesPerJob);

// The error line for a failed file: always the file's name first, so that scripts can pick it out.
std::string failureMessage(const std::string& texture, const std::string& reason);

}  // namespace vorrelind::batch
