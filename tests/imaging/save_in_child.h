#pragma once

// Runs part of a test in a child process, so that what it changes of the process (limits,
// refused calls) ends with it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

#include "imaging/errors.h"

namespace vorrelind::testing_util {

inline constexpr char kFileErrorMark[] = "FileError: ";

// Gives what body returns, or kFileErrorMark and the message of the FileError it threw.
inline std::string inChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(pipeEnds[0]);
    std::string outcome;
    try {
      outcome = body();
    } catch (const FileError& e) {
      outcome = kFileErrorMark + std::string(e.what());
    } catch (const std::exception& e) {
      outcome = "not a FileError: " + std::string(e.what());
    }
    const ssize_t ignored = write(pipeEnds[1], outcome.data(), outcome.size());
    static_cast<void>(ignored);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << outcome;
  return outcome;
}

}  // namespace vorrelind::testing_util
