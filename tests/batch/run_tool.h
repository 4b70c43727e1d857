#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/batch/file_text.h"

namespace vorrelind::testing_util {

struct Outcome {
  bool exited = false;  // false: ended by a signal (an alarm set in limits, if it hung)
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the real vorrelind-batch in folder with its standard output and error captured in files
// beside the folder; limits, when given, runs in the child just before the tool starts; input,
// when given, is its standard input.
inline Outcome runBatch(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        void (*limits)() = nullptr, const std::filesystem::path& input = {}) {
  const std::filesystem::path out = folder.parent_path() / (folder.filename().string() + ".out");
  const std::filesystem::path err = folder.parent_path() / (folder.filename().string() + ".err");
  const pid_t pid = fork();
  if (pid == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    if (!input.empty()) {
      const int inFd = open(input.c_str(), O_RDONLY);
      if (inFd < 0 || dup2(inFd, STDIN_FILENO) < 0) _exit(127);
    }
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (limits != nullptr) limits();
    std::vector<char*> argv{const_cast<char*>(VORRELIND_BATCH_EXE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VORRELIND_BATCH_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome run{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out),
              readText(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace vorrelind::testing_util
