#include "batch/input_guard.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "imaging/errors.h"
#include "imaging/files/safe_save.h"

namespace vorrelind::batch {
namespace {

std::string resolved(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
  if (error) return std::filesystem::absolute(name, error).lexically_normal().string();
  return path.string();
}

}  // namespace

InputGuard::InputGuard(const std::vector<std::string>& inputs) {
  for (const std::string& name : inputs) {
    const std::size_t index = names_.size();
    names_.push_back(name);
    byPath_.emplace(resolved(name), index);
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) byFile_.emplace(std::pair(info.st_dev, info.st_ino), index);
  }
}

void InputGuard::checkResult(const std::string& result) const {
  // Where the save writes: through a dangling link too, which the resolved path alone misses.
  std::string written = result;
  try {
    written = saveTarget(result);
  } catch (const FileError&) {
    // the save refuses it in its own words
  }
  const std::string path = resolved(written);
  std::size_t first = names_.size();
  if (const auto at = byPath_.find(path); at != byPath_.end()) first = at->second;
  struct stat info {};
  if (stat(result.c_str(), &info) == 0) {
    if (const auto at = byFile_.find(std::pair(info.st_dev, info.st_ino)); at != byFile_.end())
      first = std::min(first, at->second);
  }
  if (first < names_.size())
    throw std::runtime_error("Not saving the result " + result + ": it would overwrite " +
                             names_[first] + ", one of this command's input files");
}

}  // namespace vorrelind::batch
