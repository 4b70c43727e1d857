#pragma once

// Makes the kernel refuse chosen system calls to the calling process and whatever it runs, as a
// file system or kernel without them would: for a child process, before the code under test runs.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorrelind::testing_util {

enum class Refused {
  UnnamedFiles,  // open with O_TMPFILE
  Links,         // link, linkat
  Renames,       // rename, renameat, renameat2
  Flushes,       // fsync, fdatasync: the disk fails to take the file
};

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// Every call of these kinds fails with error from now on. False when the kernel did not take
// the filter.
inline bool refuse(const std::vector<Refused>& what, int error) {
#if defined(__x86_64__) || defined(__aarch64__)
  const auto load = [](std::size_t offset) {
    return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset));
  };
  const sock_filter fail =
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
  std::vector<sock_filter> program{
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // Fails the call when its number is nr.
  const auto call = [&](long nr) {
    program.push_back(load(offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    program.push_back(fail);
  };
  // Fails the call when its number is nr and its flags argument (the low half, little-endian)
  // has O_TMPFILE's own bit (O_TMPFILE also holds O_DIRECTORY, which every folder listing sets).
  const auto unnamedOpen = [&](long nr, int flagsArg) {
    program.push_back(load(offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 3));
    program.push_back(load(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(flagsArg)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1));
    program.push_back(fail);
  };
  for (const Refused kind : what) {
    switch (kind) {
      case Refused::UnnamedFiles:
#ifdef __NR_open
        unnamedOpen(__NR_open, 1);
#endif
        unnamedOpen(__NR_openat, 2);
        break;
      case Refused::Links:
#ifdef __NR_link
        call(__NR_link);
#endif
        call(__NR_linkat);
        break;
      case Refused::Renames:
#ifdef __NR_rename
        call(__NR_rename);
#endif
        call(__NR_renameat);
        call(__NR_renameat2);
        break;
      case Refused::Flushes:
        call(__NR_fsync);
        call(__NR_fdatasync);
        break;
    }
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
  static_cast<void>(what);
  static_cast<void>(error);
  return false;
#endif
}

// Whether the file system holding folder makes unnamed files (O_TMPFILE).
inline bool makesUnnamedFiles(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace vorrelind::testing_util
