#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vorrelind::batch {

// Knows the command's input files and refuses a result that would land on one of them: the
// same path once symbolic links and "." / ".." are resolved, or the same file under another
// name (a hard link). Inputs that do not exist yet are guarded by their path, so that a result
// never becomes a later texture of the same command.
class InputGuard {
 public:
  explicit InputGuard(const std::vector<std::string>& inputs);

  // Throws std::runtime_error naming the result and the input it would overwrite.
  void checkResult(const std::string& result) const;

 private:
  // Looked up by resolved path and by file, so that a command of many thousands of frames checks
  // each result at once; each maps to the first input of that path or file.
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::map<std::pair<dev_t, ino_t>, std::size_t> byFile_;
};

}  // namespace vorrelind::batch
