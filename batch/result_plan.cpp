#include "batch/result_plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include "batch/frame_numbers.h"
#include "imaging/errors.h"
#include "imaging/files/safe_save.h"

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

// The names of a command, found by path or by file in constant or logarithmic time, so that a
// sequence of many thousands of frames is planned in a moment.
class KeyIndex {
 public:
  void add(const FileKey& key, std::size_t index) {
    byPath_[key.path].push_back(index);
    if (key.file) byFile_[*key.file].push_back(index);
  }

  // Calls found(index) for every name added that is the same file as key (an index may come
  // twice: once by path, once by file).
  template <typename Found>
  void forEachSame(const FileKey& key, Found found) const {
    if (const auto at = byPath_.find(key.path); at != byPath_.end())
      for (const std::size_t index : at->second) found(index);
    if (!key.file) return;
    if (const auto at = byFile_.find(*key.file); at != byFile_.end())
      for (const std::size_t index : at->second) found(index);
  }

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> byPath_;
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> byFile_;
};

// A folder as a path with links and "." / ".." resolved, ending in '/'.
std::string resolvedFolder(const std::string& folder) {
  const std::filesystem::path path(folder.empty() ? "." : folder);
  std::error_code error;
  std::string resolved = std::filesystem::weakly_canonical(path, error).string();
  if (error) resolved = std::filesystem::absolute(path, error).lexically_normal().string();
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace

TexturesBesideResults setAsideResults(const std::vector<std::string>& textures,
                                      const std::optional<std::string>& output) {
  TexturesBesideResults split;
  const std::optional<NumberedName> numbered = output ? NumberedName::of(*output) : std::nullopt;
  if (!numbered) {
    split.kept = textures;
    return split;
  }
  // Folders compared resolved; the last part of a name as it is, so that a link named like a
  // result is one too.
  const NumberedName results = numbered->inFolder(resolvedFolder(numbered->folder()));
  std::unordered_map<std::string, std::string> folders;  // as given, resolved: a glob shares one
  for (const std::string& texture : textures) {
    const std::filesystem::path path(texture);
    const std::string given = path.parent_path().string();
    auto folder = folders.find(given);
    if (folder == folders.end()) folder = folders.emplace(given, resolvedFolder(given)).first;
    if (NumberedName::of(texture) || !results.numberOf(folder->second + path.filename().string())) {
      split.kept.push_back(texture);
      continue;
    }
    split.skipped.push_back(
        {texture, {}, PlannedTexture::Kind::Skip, "skipped: it is named by the output " + *output});
  }
  return split;
}

std::vector<PlannedTexture> planResults(const std::vector<std::string>& textures,
                                        const std::vector<std::string>& results) {
  std::vector<PlannedTexture> plan;
  std::vector<FileKey> resultKeys;
  KeyIndex textureIndex;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    plan.push_back({textures[i], results[i], PlannedTexture::Kind::Project, {}});
    textureIndex.add(FileKey(textures[i]), i);
    resultKeys.push_back(resultKey(plan.back().result));
  }
  const std::size_t count = plan.size();
  // A texture is skipped when it descends, through results, from a texture that is no other's
  // result: the start of a chain is always projected, and textures that are each other's result
  // (through links) are all left to the input guard, which refuses them.
  std::vector<bool> derived(count, false);
  for (std::size_t j = 0; j < count; ++j)
    textureIndex.forEachSame(resultKeys[j], [&](std::size_t i) {
      if (i != j) derived[i] = true;
    });
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < count; ++i)
    if (!derived[i]) starts.push_back(i);
  for (std::size_t next = 0; next < starts.size(); ++next) {
    const std::size_t j = starts[next];
    textureIndex.forEachSame(resultKeys[j], [&](std::size_t i) {
      if (i == j || plan[i].kind == PlannedTexture::Kind::Skip) return;
      plan[i].kind = PlannedTexture::Kind::Skip;
      plan[i].reason = "skipped: it is the result of " + plan[j].texture;
      starts.push_back(i);
    });
  }
  KeyIndex earlierResults;  // of the textures projected so far, in the command's order
  for (std::size_t i = 0; i < count; ++i) {
    if (plan[i].kind != PlannedTexture::Kind::Project) continue;
    std::size_t earlier = count;
    earlierResults.forEachSame(resultKeys[i],
                               [&](std::size_t j) { earlier = std::min(earlier, j); });
    if (earlier == count) {
      earlierResults.add(resultKeys[i], i);
      continue;
    }
    plan[i].kind = PlannedTexture::Kind::Collision;
    plan[i].reason = "Not saving the result " + plan[i].result + ": it is also the result of " +
                     plan[earlier].texture + ", earlier in this command";
  }
  return plan;
}

}  // namespace vorrelind::batch
