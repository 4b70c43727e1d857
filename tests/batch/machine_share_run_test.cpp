// The real vorrelind-batch given a share of the machine by its scheduler: one processor of its
// affinity mask (`taskset -c 0`, a Slurm task with one CPU), a CPU quota of one core or a memory
// limit (a container's control group). With no -j it must run the textures one at a time, as
// -j 1 does: its peak memory, read from the finished child's resource usage, tells how many were
// in flight.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "runtime/machine_share.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;

// The child's status when what was to run before the tool could not be done.
constexpr int kNoSetup = 125;

struct PeakRun {
  int status = 0;
  long peakKiB = 0;
};

// Runs command (a program on the PATH and its arguments) in folder, its output thrown away, with
// setup done in the child first; the peak resident memory is the child's and what it ran.
PeakRun runForPeak(const fs::path& folder, const std::vector<std::string>& command,
                   const std::function<bool()>& setup = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (setup && !setup()) _exit(kNoSetup);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv.front(), argv.data());
    _exit(127);
  }
  PeakRun run;
  rusage usage{};
  while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peakKiB = usage.ru_maxrss;
  return run;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SchedulerShare : public ::testing::Test {
 protected:
  // Textures large enough that the rows each job reads outweigh everything else it holds.
  void SetUp() override {
    if (machineCores() < 2)
      GTEST_SKIP() << "this process has one processor: the textures go one at a time whatever "
                      "the share";
    const TBitmap texture(6000, 3000, 24);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) {
      writeBmpFile(texture, (folder_.path() / name).string());
      command_.push_back(name);
    }
  }

  std::vector<std::string> command(const std::vector<std::string>& front,
                                   const std::vector<std::string>& options = {}) const {
    std::vector<std::string> words = front;
    words.push_back(VORRELIND_BATCH_EXE);
    words.insert(words.end(), {"-q", "-n", "512"});
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), command_.begin(), command_.end());
    return words;
  }

  // The peak of the same command one texture at a time, on one processor.
  long oneAtATimeKiB() {
    const PeakRun run = runForPeak(folder_.path(), command({"taskset", "-c", "0"}, {"-j", "1"}));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    return run.peakKiB;
  }

  testing_util::TempFolder folder_;
  std::vector<std::string> command_;
};

TEST_F(SchedulerShare, OneProcessorOfTheMaskRunsOneTextureAtATime) {
  const PeakRun pinned = runForPeak(folder_.path(), command({"taskset", "-c", "0"}));
  if (WIFEXITED(pinned.status) && WEXITSTATUS(pinned.status) == 127)
    GTEST_SKIP() << "taskset is not installed";
  ASSERT_TRUE(WIFEXITED(pinned.status) && WEXITSTATUS(pinned.status) == 0) << pinned.status;
  const long single = oneAtATimeKiB();
  RecordProperty("pinned_peak_kib", static_cast<int>(pinned.peakKiB));
  RecordProperty("one_job_peak_kib", static_cast<int>(single));
  EXPECT_LE(pinned.peakKiB, single + single / 10)
      << "peak " << pinned.peakKiB << " KiB under taskset -c 0, " << single << " KiB with -j 1";
}

// Limit files of one kind, for either version of control groups.
using GroupFiles = std::vector<std::pair<const char*, const char*>>;

struct GroupCase {
  const char* name;
  GroupFiles versionTwo;
  GroupFiles versionOne;
};

void PrintTo(const GroupCase& row, std::ostream* os) {
  *os << row.name;
}

// A control group of the test's own under the process's group, with the row's limits; removed
// when done.
class LimitedGroup {
 public:
  explicit LimitedGroup(const GroupCase& row) {
    const std::vector<CgroupFolder> folders =
        cgroupFolders(fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo"));
    if (folders.empty()) why_ = "no control group hierarchy is mounted";
    for (const CgroupFolder& folder : folders) {
      const fs::path group = folder.own / ("vorrelind-test-" + std::to_string(getpid()));
      std::error_code error;
      if (!fs::create_directory(group, error)) {
        why_ = "cannot make a control group in " + folder.own.string() + ": " + error.message();
        continue;
      }
      if (writeAll(group, row.versionTwo) || writeAll(group, row.versionOne)) {
        group_ = group;
        return;
      }
      fs::remove(group, error);
      why_ = std::string("no such limit can be set in ") + folder.own.string();
    }
  }
  ~LimitedGroup() {
    std::error_code error;
    if (!group_.empty()) fs::remove(group_, error);
  }
  LimitedGroup(const LimitedGroup&) = delete;
  LimitedGroup& operator=(const LimitedGroup&) = delete;

  const fs::path& group() const { return group_; }
  const std::string& why() const { return why_; }

  // Moves the calling process into the group.
  bool join() const { return write(group_ / "cgroup.procs", "0"); }

 private:
  static bool write(const fs::path& file, const char* text) {
    const int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    return close(fd) == 0 && written;
  }

  static bool writeAll(const fs::path& group, const GroupFiles& files) {
    return std::all_of(files.begin(), files.end(),
                       [&](const auto& file) { return write(group / file.first, file.second); });
  }

  fs::path group_;
  std::string why_;
};

class SchedulerLimit : public SchedulerShare, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(SchedulerLimit, RunsOneTextureAtATime) {
  const LimitedGroup limits(GetParam());
  if (limits.group().empty()) GTEST_SKIP() << limits.why();
  const PeakRun limited = runForPeak(folder_.path(), command({}), [&] { return limits.join(); });
  if (WIFEXITED(limited.status) && WEXITSTATUS(limited.status) == kNoSetup)
    GTEST_SKIP() << "cannot move a process into " << limits.group();
  ASSERT_TRUE(WIFEXITED(limited.status) && WEXITSTATUS(limited.status) == 0) << limited.status;
  const long single = oneAtATimeKiB();
  RecordProperty("limited_peak_kib", static_cast<int>(limited.peakKiB));
  RecordProperty("one_job_peak_kib", static_cast<int>(single));
  EXPECT_LE(limited.peakKiB, single + single / 10)
      << "peak " << limited.peakKiB << " KiB in " << limits.group() << ", " << single
      << " KiB with -j 1";
}

INSTANTIATE_TEST_SUITE_P(
    Groups, SchedulerLimit,
    ::testing::Values(GroupCase{"CpuQuotaOfOneCore",
                                {{"cpu.max", "100000 100000"}},
                                {{"cpu.cfs_period_us", "100000"}, {"cpu.cfs_quota_us", "100000"}}},
                      // Room for one job's texture and more, but not for two jobs' estimates (a 54
                      // MB BMP file each, counted twice).
                      GroupCase{"MemoryLimit",
                                {{"memory.max", "157286400"}},
                                {{"memory.limit_in_bytes", "157286400"}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
