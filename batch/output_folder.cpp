#include "batch/output_folder.h"

#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include <sys/stat.h>

#include "batch/frame_numbers.h"

namespace vorrelind::batch {
namespace {

enum class Found { Folder, Other, Missing, Unknown };

Found look(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? Found::Folder : Found::Other;
  return errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Unknown;
}

std::optional<std::string> problem(const std::filesystem::path& folder) {
  switch (look(folder)) {
    case Found::Folder:
    case Found::Unknown:
      return std::nullopt;
    case Found::Other:
      return folder.string() + " is not a folder";
    case Found::Missing:
      break;
  }
  // The outermost folder missing is the one to make first.
  std::filesystem::path missing = folder;
  for (std::filesystem::path up = folder.parent_path(); !up.empty() && up != missing;
       up = up.parent_path()) {
    const Found found = look(up);
    if (found == Found::Other) return up.string() + " is not a folder";
    if (found != Found::Missing) break;
    missing = up;
  }
  return "the folder " + missing.string() + " does not exist";
}

}  // namespace

std::optional<std::string> missingResultFolder(const std::string& output,
                                               const std::vector<std::string>& results) {
  std::unordered_set<std::string> seen;
  std::optional<std::string> first;
  std::size_t others = 0;
  for (const std::string& result : results) {
    const std::filesystem::path folder = std::filesystem::path(result).parent_path();
    if (folder.empty() || !seen.insert(folder.string()).second) continue;
    if (const std::optional<std::string> why = problem(folder)) {
      if (first) {
        ++others;
      } else {
        first = why;
      }
    }
  }
  if (!first) return std::nullopt;
  std::string message =
      (NumberedName::of(output) ? "Cannot write the results " : "Cannot write file ") + output +
      ": " + *first;
  if (others > 0)
    message +=
        " (" + std::to_string(others) +
        (others == 1 ? " other folder of the results is" : " other folders of the results are") +
        " missing too)";
  return message;
}

}  // namespace vorrelind::batch
