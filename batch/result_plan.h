#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/eye.h"

namespace vorrelind::batch {

// What the command does with one texture, decided before any work.
struct PlannedTexture {
  enum class Kind {
    Project,    // project it into `result`
    Skip,       // it is another texture's result (an earlier run's): not read, may be replaced
    Collision,  // its result is also an earlier texture's result: fails, the earlier one is done
  };
  std::string texture;
  std::string result;
  Kind kind = Kind::Project;
  std::string reason;    // for Skip and Collision: the line to report after the texture's name
  Eye eye = Eye::Whole;  // the part of the texture projected
};

// Decides each texture's fate from the command's textures (in their order) and output name, so
// that running a command twice in one folder redoes the first run's work: a texture that is the
// result of another texture of the command is skipped, and two textures never write one result.
// Names are compared as files: the same path once symbolic links and "." / ".." are resolved, or
// the same existing file.
// results[i] is the result texture i is to be projected into.
std::vector<PlannedTexture> planResults(const std::vector<std::string>& textures,
                                        const std::vector<std::string>& results);

// The command's textures less those a numbered output names (an earlier run's results, when a
// command such as "-o dome_%05d.png *.png" runs again in its folder): those are skipped with a
// note, and take no place, so that the others keep their numbers. A texture is one of the
// output's files when it lies in the output's folder (once links and "." / ".." are resolved)
// under a name the pattern gives, with any number. Numbered textures are kept as they are.
struct TexturesBesideResults {
  std::vector<std::string> kept;
  std::vector<PlannedTexture> skipped;
};
TexturesBesideResults setAsideResults(const std::vector<std::string>& textures,
                                      const std::optional<std::string>& output);

}  // namespace vorrelind::batch
