// Interrupts the real vorrelind-batch while it writes two large results at once, and checks what
// it leaves behind: the earlier results as they were, and no temporary. The tool runs either as
// an ordinary child or as the first process of a new PID namespace (as a container's command
// runs), whose signals with the default action the kernel drops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/refused_calls.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;
using testing_util::readBytes;
using testing_util::TempFolder;

enum class Temporaries { Unnamed, Named };
enum class Launch { Child, NamespaceInit };

// The child's status when the kernel takes no call filter.
constexpr int kNoFilter = 125;

// Starts the tool in folder, its output thrown away, with the interrupt signals as a shell gives
// them to a command in the foreground; Named: on what looks to it like a file system without
// unnamed files; NamespaceInit: through `unshare --pid --fork`, the tool being process 1 of the
// new namespace (the process started is then unshare, which ends with the tool's status).
pid_t startBatch(const fs::path& folder, const std::vector<std::string>& args,
                 Temporaries temporaries, Launch launch = Launch::Child) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const int interrupt : {SIGINT, SIGTERM, SIGHUP}) signal(interrupt, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || chdir(folder.c_str()) != 0) _exit(126);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  if (temporaries == Temporaries::Named &&
      !testing_util::refuse({testing_util::Refused::UnnamedFiles}, EOPNOTSUPP))
    _exit(kNoFilter);
  std::vector<char*> argv;
  if (launch == Launch::NamespaceInit)
    for (const char* word : {"unshare", "--pid", "--fork"}) argv.push_back(const_cast<char*>(word));
  argv.push_back(const_cast<char*>(VORRELIND_BATCH_EXE));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv.front(), argv.data());
  _exit(127);
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The status of pid once it ends; a process still running after the grace time is killed (so
// that a hang fails the test instead of stalling it), and nullopt says so.
std::optional<int> waitAtMost(pid_t pid, std::chrono::seconds grace) {
  const auto giveUp = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitFor(pid);
  return std::nullopt;
}

// The parent's process id in /proc/<pid>/stat (after the command's name, which may hold spaces).
pid_t parentOf(const fs::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t afterName = text.rfind(')');
  if (afterName == std::string::npos) return 0;
  std::istringstream fields(text.substr(afterName + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The child of pid, as this namespace numbers it; 0 when it has none.
pid_t childOf(pid_t pid) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parentOf(entry.path() / "stat") == pid) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

// Why a tool cannot be started as a namespace's first process here; empty when it can.
std::string namespaceInitRefused() {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execlp("unshare", "unshare", "--pid", "--fork", "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  const int status = waitFor(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "unshare is not installed";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "unshare --pid --fork is not permitted here";
  return {};
}

// The temporaries the tool has open in folder: named ones by their hidden names, unnamed ones
// through its open files, which the system names "<folder>/#<inode> (deleted)".
int temporariesOf(pid_t pid, const fs::path& folder, Temporaries temporaries) {
  int count = 0;
  if (temporaries == Temporaries::Named) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with('.')) ++count;
    return count;
  }
  const std::string prefix = folder.string() + "/#";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(prefix)) ++count;
  }
  return count;
}

struct InterruptCase {
  const char* name;
  int signal;
  Temporaries temporaries;
  Launch launch;
};

void PrintTo(const InterruptCase& row, std::ostream* os) {
  *os << row.name;
}

class Interrupt : public testing::TestWithParam<InterruptCase> {
 protected:
  TempFolder root_;
};

TEST_P(Interrupt, LeavesTheEarlierResultsAndNoTemporary) {
  const InterruptCase& row = GetParam();
  const fs::path folder = fs::canonical(root_.path());
  if (row.temporaries == Temporaries::Unnamed && !testing_util::makesUnnamedFiles(folder))
    GTEST_SKIP() << folder << " is on a file system without unnamed files";
  if (row.launch == Launch::NamespaceInit) {
    const std::string refused = namespaceInitRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
  }

  const std::vector<std::string> textures = {"a.bmp", "b.bmp"};
  for (const std::string& texture : textures) {
    TBitmap bitmap(64, 32, 24);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        bitmap.setPixel(x, y, rgbColor(static_cast<std::uint8_t>(x * 4), 90, 200));
    writeBmpFile(bitmap, (folder / texture).string());
  }
  const std::vector<std::string> before = {"a.bmp", "aFE.bmp", "b.bmp", "bFE.bmp"};
  const int earlier =
      waitFor(startBatch(folder, {"-n", "64", "a.bmp", "b.bmp"}, row.temporaries, row.launch));
  if (WIFEXITED(earlier) && WEXITSTATUS(earlier) == kNoFilter)
    GTEST_SKIP() << "the kernel takes no call filter";
  ASSERT_TRUE(WIFEXITED(earlier) && WEXITSTATUS(earlier) == 0) << earlier;
  ASSERT_EQ(root_.names(), before);
  const std::vector<std::uint8_t> earlierA = readBytes(folder / "aFE.bmp");
  const std::vector<std::uint8_t> earlierB = readBytes(folder / "bFE.bmp");

  // 768 MB a result: both are still being written when the signal comes.
  const pid_t pid =
      startBatch(folder, {"-n", "16000", "-j", "2", "a.bmp", "b.bmp"}, row.temporaries, row.launch);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  bool ended = false;
  pid_t tool = row.launch == Launch::Child ? pid : 0;
  while (tool == 0 || temporariesOf(tool, folder, row.temporaries) < 2) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended || std::chrono::steady_clock::now() > giveUp) break;
    if (tool == 0) tool = childOf(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(ended) << "the tool ended, status " << status << ", before both temporaries showed";
  ASSERT_NE(tool, 0) << "no tool under unshare";
  const auto signalled = std::chrono::steady_clock::now();
  kill(tool, row.signal);
  const std::optional<int> end = waitAtMost(pid, std::chrono::seconds(30));
  ASSERT_TRUE(end) << "the tool was still running 30 s after the signal";
  status = *end;
  RecordProperty("milliseconds_to_end",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - signalled)
                                      .count()));

  if (row.launch == Launch::NamespaceInit)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.signal)
        << "status " << status;
  else
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == row.signal) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.signal))
        << "status " << status;
  EXPECT_EQ(root_.names(), before);
  EXPECT_TRUE(readBytes(folder / "aFE.bmp") == earlierA);
  EXPECT_TRUE(readBytes(folder / "bFE.bmp") == earlierB);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    // An unnamed temporary goes with the process whatever ends it: SIGKILL stands for all.
    testing::Values(
        InterruptCase{"KillUnnamed", SIGKILL, Temporaries::Unnamed, Launch::Child},
        InterruptCase{"IntNamed", SIGINT, Temporaries::Named, Launch::Child},
        InterruptCase{"TermNamed", SIGTERM, Temporaries::Named, Launch::Child},
        InterruptCase{"HupNamed", SIGHUP, Temporaries::Named, Launch::Child},
        // A container's command: process 1 of its PID namespace, signalled from outside it as
        // a container runtime stops it.
        InterruptCase{"IntNamedAsInit", SIGINT, Temporaries::Named, Launch::NamespaceInit},
        InterruptCase{"TermNamedAsInit", SIGTERM, Temporaries::Named, Launch::NamespaceInit},
        InterruptCase{"HupNamedAsInit", SIGHUP, Temporaries::Named, Launch::NamespaceInit}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
