#include "batch/input_guard.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "imaging/errors.h"
#include "imaging/safe_save.h"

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
    Input input{name, resolved(name)};
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) {
      input.exists = true;
      input.device = info.st_dev;
      input.inode = info.st_ino;
    }
    inputs_.push_back(std::move(input));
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
  struct stat info {};
  const bool exists = stat(result.c_str(), &info) == 0;
  for (const Input& input : inputs_) {
    const bool sameFile =
        exists && input.exists && input.device == info.st_dev && input.inode == info.st_ino;
    if (sameFile || input.path == path)
      throw std::runtime_error("Not saving the result " + result + ": it would overwrite " +
                               input.name + ", one of this command's input files");
  }
}

}  // namespace vorrelind::batch
