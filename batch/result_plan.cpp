#include "batch/result_plan.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "batch/job.h"
#include "imaging/errors.h"
#include "imaging/safe_save.h"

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

// A result is the file its save writes: through a dangling link too, which the path alone does
// not show.
FileKey resultKey(const std::string& result) {
  try {
    return FileKey(saveTarget(result));
  } catch (const FileError&) {
    return FileKey(result);  // the save refuses it in its own words
  }
}

}  // namespace

std::vector<PlannedTexture> planResults(const std::vector<std::string>& textures,
                                        const std::string* output) {
  std::vector<PlannedTexture> plan;
  std::vector<FileKey> textureKeys;
  std::vector<FileKey> resultKeys;
  for (const std::string& texture : textures) {
    plan.push_back({texture, resultName(texture, output), PlannedTexture::Kind::Project, {}});
    textureKeys.emplace_back(texture);
    resultKeys.push_back(resultKey(plan.back().result));
  }
  const std::size_t count = plan.size();
  const auto resultOf = [&](std::size_t j, std::size_t i) {
    return j != i && textureKeys[i].sameAs(resultKeys[j]);
  };
  // A texture is skipped when it descends, through results, from a texture that is no other's
  // result: the start of a chain is always projected, and textures that are each other's result
  // (through links) are all left to the input guard, which refuses them.
  std::vector<bool> derived(count, false);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count && !derived[i]; ++j) derived[i] = resultOf(j, i);
    if (!derived[i]) starts.push_back(i);
  }
  for (std::size_t next = 0; next < starts.size(); ++next) {
    const std::size_t j = starts[next];
    for (std::size_t i = 0; i < count; ++i) {
      if (plan[i].kind == PlannedTexture::Kind::Skip || !derived[i] || !resultOf(j, i)) continue;
      plan[i].kind = PlannedTexture::Kind::Skip;
      plan[i].reason = "skipped: it is the result of " + plan[j].texture;
      starts.push_back(i);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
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
