#pragma once

#include <string>
#include <vector>

#include "batch/result_plan.h"

namespace vorrelind::batch {

struct Options;

// What a command does, decided before any work: this shard's textures in the command's order
// (those set aside first), one entry per result (each eye of a stereo texture has its own), and
// the reports of numbered textures' missing frames.
struct CommandPlan {
  std::vector<PlannedTexture> plan;
  std::vector<std::string> missing;
};

// Expands numbered textures (face patterns by their front face's files), names each result
// (--output, numbered or not, else the default rule; a face pattern's less its face letter; a
// stereo texture's with "_L" and "_R"), and plans them as one run would (planResults), keeping
// this shard's. Throws what expandTextures throws.
CommandPlan planCommand(const Options& options);

// The files a planned texture reads: the texture, or a face pattern's six faces.
std::vector<std::string> inputFiles(const Options& options, const PlannedTexture& texture);

}  // namespace vorrelind::batch
