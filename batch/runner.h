#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/result_plan.h"

namespace vorrelind::batch {

class Progress;
struct JobContext;

struct RunSummary {
  std::size_t done = 0;
  std::size_t failed = 0;
};

// Projects the planned textures, jobs at a time, each failure reported through progress as
// "vorrelind-batch: <texture>: <reason>" while the others go on.
// REQUIRES: every entry's kind is Project.
RunSummary runTextures(const std::vector<PlannedTexture>& textures, const JobContext& context,
                       int jobs, Progress& progress);

// Textures in flight at once when not told: one per core this process may use (machineCores),
// fewer when the memory available does not hold that many canvases and textures (at least one).
int defaultJobs(std::size_t textures, std::uint64_t bytesPerJob);

// The error line for a failed file: always the file's name first, so that scripts can pick it out.
std::string failureMessage(const std::string& texture, const std::string& reason);

}  // namespace vorrelind::batch
