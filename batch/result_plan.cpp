#include "batch/result_plan.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "batch/job.h"

namespace vorrelind::batch {
namespace {

// A file name as something that can be compared with another: its resolved path, and the file
// it names when there is one (another name of the same file is the same file).
struct FileKey {
  std::string path;
  std::optional<std::pair<dev_t, ino_t>> file;

  explicit FileKey(const std::string& name) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
    if (error) resolved = std::filesystem::absolute(name, error).lexically_normal();
    path = resolved.string();
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) file.emplace(info.st_dev, info.st_ino);
  }

  bool sameAs(const FileKey& other) const {
    return path == other.path || (file && other.file && *file == *other.file);
  }
};

}  // namespace

std::vector<PlannedTexture> planResults(const std::vector<std::string>& textures,
                                        const std::string* output) {
  std::vector<PlannedTexture> plan;
  std::vector<FileKey> textureKeys;
  std::vector<FileKey> resultKeys;
  for (const std::string& texture : textures) {
    plan.push_back({texture, resultName(texture, output), PlannedTexture::Kind::Project, {}});
    textureKeys.emplace_back(texture);
    resultKeys.emplace_back(plan.back().result);
  }
  // A result cannot be its own texture's (it is always a longer name, or the one -o gives for a
  // single texture, which the input guard refuses), so skipping never empties a chain: the
  // texture at its start is always projected.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    for (std::size_t j = 0; j < plan.size(); ++j) {
      if (j != i && textureKeys[i].sameAs(resultKeys[j])) {
        plan[i].kind = PlannedTexture::Kind::Skip;
        plan[i].reason = "skipped: it is the result of " + plan[j].texture;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].kind != PlannedTexture::Kind::Project) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (plan[j].kind == PlannedTexture::Kind::Project && resultKeys[i].sameAs(resultKeys[j])) {
        plan[i].kind = PlannedTexture::Kind::Collision;
        plan[i].reason = "Not saving the result " + plan[i].result + ": it is also the result of " +
                         plan[j].texture + ", earlier in this command";
        break;
      }
    }
  }
  return plan;
}

}  // namespace vorrelind::batch
