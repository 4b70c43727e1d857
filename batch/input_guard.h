#pragma once

#include <string>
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
  struct Input {
    std::string name;
    std::string path;  // resolved
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<Input> inputs_;
};

}  // namespace vorrelind::batch
