#pragma once

// Runs a read in a child process whose address space is capped a little above what it already
// has, so that a refusal which needed a large allocation first fails there instead.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace vorrelind::testing_util {

// Whether the address space can be capped: AddressSanitizer reserves terabytes up front.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceCapped = false;
#else
inline constexpr bool kAddressSpaceCapped = true;
#endif
#else
inline constexpr bool kAddressSpaceCapped = true;
#endif

// The calling process's address space now, in bytes.
inline std::uint64_t addressSpaceInUse() {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// What run() returns, run in a child whose address space is capped at what it has plus
// headroom bytes (uncapped where kAddressSpaceCapped is false); "the child died" when it did
// not finish.
inline std::string inCappedChild(std::uint64_t headroom, const std::function<std::string()>& run) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    if (kAddressSpaceCapped) {
      const rlim_t cap = addressSpaceInUse() + headroom;
      const rlimit limit{cap, cap};
      setrlimit(RLIMIT_AS, &limit);
    }
    const std::string text = run();
    const ssize_t ignored = write(ends[1], text.data(), text.size());
    static_cast<void>(ignored);
    _exit(0);
  }
  close(ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child died";
}

}  // namespace vorrelind::testing_util
