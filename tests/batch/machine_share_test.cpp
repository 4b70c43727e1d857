// The scheduler's share of the machine read from control group files: their contents one by one,
// the process's own groups found from /proc's text, and the limits of a group and its parents
// read from a folder of made-up group files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/machine_share.h"
#include "tests/imaging/temp_folder_util.h"

namespace fs = std::filesystem;

namespace vorrelind {

// Tests the reading of control group limits layer by layer: tables of file contents go to the
// three parsers, /proc text held in strings goes to cgroupFolders, and files written to a
// temporary folder go to cgroupShare. Throughout, an empty optional means that nothing limits the
// process, and unreadable text gives the same answer. The last test stands apart and asks
// machineCores in a forked child with a narrowed affinity mask. The PrintTo overloads sit in the
// namespace of their types so that gtest finds them by argument-dependent lookup when a comparison
// fails.
void PrintTo(const CgroupFolder& folder, std::ostream* os) {
  *os << folder.own << " under " << folder.top;
}

// An empty optional prints as "any", so a failure message tells no limit from a room of 0 bytes.
void PrintTo(const CgroupShare& share, std::ostream* os) {
  *os << (share.cores ? std::to_string(*share.cores) : "any") << " cores, "
      << (share.memoryRoom ? std::to_string(*share.memoryRoom) : "any") << " bytes";
}

}  // namespace vorrelind

using namespace vorrelind;

namespace {

// Without an initializer these optionals are empty, which is what the tables expect for "no
// limit".
constexpr std::optional<int> kNoQuota;
constexpr std::optional<std::uint64_t> kNoLimit;

struct CpuMaxCase {
  const char* name;
  const char* text;
  std::optional<int> cores;
};

class CpuMax : public ::testing::TestWithParam<CpuMaxCase> {};

// The result is quota / period rounded up: 400001 / 100000 gives 5, and 50000 / 100000 gives 1, so
// that a fraction of a core never becomes 0 cores.
TEST_P(CpuMax, RoundsTheQuotaUpToWholeCores) {
  EXPECT_EQ(coresOfCpuMax(GetParam().text), GetParam().cores);
}

// A quota without a period is measured against 100000, so 300000 alone gives 3. A period of 0 must
// not be divided by, and a third word makes the whole text unreadable; both give no quota.
INSTANTIATE_TEST_SUITE_P(Contents, CpuMax,
                         ::testing::Values(CpuMaxCase{"Unlimited", "max 100000\n", kNoQuota},
                                           CpuMaxCase{"UnlimitedWithoutPeriod", "max", kNoQuota},
                                           CpuMaxCase{"OneCore", "100000 100000\n", 1},
                                           CpuMaxCase{"HalfACoreIsOne", "50000 100000\n", 1},
                                           CpuMaxCase{"OneAndAHalfIsTwo", "150000 100000\n", 2},
                                           CpuMaxCase{"JustOverFour", "400001 100000\n", 5},
                                           CpuMaxCase{"OtherPeriod", "80000 20000\n", 4},
                                           CpuMaxCase{"QuotaWithoutPeriod", "300000", 3},
                                           CpuMaxCase{"Empty", "", kNoQuota},
                                           CpuMaxCase{"NotANumber", "lots 100000", kNoQuota},
                                           CpuMaxCase{"ZeroPeriod", "100000 0", kNoQuota},
                                           CpuMaxCase{"TrailingWord", "100000 100000 x", kNoQuota}),
                         [](const auto& row) { return std::string(row.param.name); });

// Version 1 keeps the quota and its period in two files, hence two texts here where cpu.max has
// one.
struct CfsQuotaCase {
  const char* name;
  const char* quota;
  const char* period;
  std::optional<int> cores;
};

class CfsQuota : public ::testing::TestWithParam<CfsQuotaCase> {};

// A quota of -1 means none, and 250000 / 100000 = 2.5 gives 3. An unreadable period discards the
// quota, unlike the period missing from cpu.max, which has a default.
TEST_P(CfsQuota, RoundsTheQuotaUpToWholeCores) {
  EXPECT_EQ(coresOfCfsQuota(GetParam().quota, GetParam().period), GetParam().cores);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, CfsQuota,
    ::testing::Values(CfsQuotaCase{"Unlimited", "-1\n", "100000\n", kNoQuota},
                      CfsQuotaCase{"TwoAndABitIsThree", "250000\n", "100000\n", 3},
                      CfsQuotaCase{"ExactlyTwo", "200000\n", "100000\n", 2},
                      CfsQuotaCase{"UnreadablePeriod", "200000\n", "\n", kNoQuota}),
    [](const auto& row) { return std::string(row.param.name); });

struct MemoryMaxCase {
  const char* name;
  const char* text;
  std::optional<std::uint64_t> bytes;
};

class MemoryMax : public ::testing::TestWithParam<MemoryMaxCase> {};

// The whole text has to be a plain unsigned number: "-1" must not wrap to a huge limit, nor "512M"
// be read as 512 bytes.
TEST_P(MemoryMax, ReadsTheLimit) {
  EXPECT_EQ(bytesOfMemoryMax(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, MemoryMax,
    ::testing::Values(MemoryMaxCase{"Unlimited", "max\n", kNoLimit},
                      MemoryMaxCase{"HalfAGibibyte", "536870912\n", std::uint64_t{536870912}},
                      // Version 1's "no limit": larger than any memory, so it limits nothing.
                      MemoryMaxCase{"VersionOneUnlimited", "9223372036854771712\n",
                                    std::uint64_t{9223372036854771712u}},
                      MemoryMaxCase{"Empty", "", kNoLimit},
                      MemoryMaxCase{"Negative", "-1\n", kNoLimit},
                      MemoryMaxCase{"WithUnit", "512M\n", kNoLimit}),
    [](const auto& row) { return std::string(row.param.name); });

struct FoldersCase {
  const char* name;
  const char* procCgroup;
  const char* mountinfo;
  // Compared as a vector, so the order counts: in the Hybrid row it follows the lines of
  // procCgroup (memory, then cpu), not those of the mounts (cpu, then memory).
  std::vector<CgroupFolder> folders;
};

class Folders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(Folders, FollowTheGroupPathUnderItsMount) {
  EXPECT_EQ(cgroupFolders(GetParam().procCgroup, GetParam().mountinfo), GetParam().folders);
}

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted and the fifth
// is where; after the dash come the type, the source and the options, which for version 1 name the
// controllers.
constexpr const char* kHybridMounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "37 32 0:34 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Each expected pair is the process's own group, then the top of its hierarchy. The own path is
// the mount point plus what is left of the group path once the mounted root is taken off:
// /docker/abc mounted from /docker/abc leaves nothing, so both are the mount point. A group
// outside the mounted root falls back to the mount point too. \040 is the octal escape mountinfo
// uses for a space.
INSTANTIATE_TEST_SUITE_P(
    Contents, Folders,
    ::testing::Values(
        FoldersCase{"VersionTwo",
                    "0::/kubepods/burstable/pod1/c1\n",
                    "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                    "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n",
                    {{"/sys/fs/cgroup/kubepods/burstable/pod1/c1", "/sys/fs/cgroup"}}},
        // A container with its own cgroup namespace sees its group as the top.
        FoldersCase{"OwnNamespace",
                    "0::/\n",
                    "30 23 0:26 / /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
                    {{"/sys/fs/cgroup", "/sys/fs/cgroup"}}},
        // Version 1 with the controllers split, a version 2 tree beside them holding none of
        // the limits but walked all the same; pids holds none and is left out.
        FoldersCase{"Hybrid",
                    "8:pids:/\n4:memory:/slurm/job7\n2:cpu,cpuacct:/slurm/job7\n0::/\n",
                    kHybridMounts,
                    {{"/sys/fs/cgroup/memory/slurm/job7", "/sys/fs/cgroup/memory"},
                     {"/sys/fs/cgroup/cpu,cpuacct/slurm/job7", "/sys/fs/cgroup/cpu,cpuacct"},
                     {"/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified"}}},
        // A container without a cgroup namespace: its own group is mounted as the top.
        FoldersCase{"MountedFromTheGroup",
                    "4:memory:/docker/abc\n",
                    "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
                    {{"/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"}}},
        FoldersCase{"GroupOutsideTheMount",
                    "0::/elsewhere\n",
                    "30 23 0:26 /mine /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                    {{"/sys/fs/cgroup", "/sys/fs/cgroup"}}},
        FoldersCase{"EscapedMountPoint",
                    "0::/a\n",
                    "30 23 0:26 / /mnt/my\\040groups rw - cgroup2 cgroup2 rw\n",
                    {{"/mnt/my groups/a", "/mnt/my groups"}}},
        FoldersCase{"NotMounted", "0::/a\n", "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}},
        FoldersCase{"Nothing", "", "", {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Made-up group files, by their path under the folder.
using GroupFiles = std::vector<std::pair<const char*, const char*>>;

struct ShareCase {
  const char* name;
  GroupFiles files;
  const char* own;  // the process's group under the folder
  CgroupShare share;
  // Joining an empty path leaves a trailing separator, so by default cgroupShare is given the
  // folder's path with a slash at its end.
  const char* top = "";  // the hierarchy's top under the folder
};

class Share : public ::testing::TestWithParam<ShareCase> {
 protected:
  testing_util::TempFolder folder_;
};

TEST_P(Share, IsTheTightestLimitOfTheGroupAndItsParents) {
  for (const auto& [path, text] : GetParam().files) {
    const fs::path file = folder_.path() / path;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed and so flushed at the end of this statement, before
    // cgroupShare reads the file.
    std::ofstream(file) << text;
  }
  const fs::path own = folder_.path() / GetParam().own;
  // Some rows put no file in the own group, so its folder may not exist yet.
  fs::create_directories(own);
  EXPECT_EQ(cgroupShare({{own, folder_.path() / GetParam().top}}), GetParam().share);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// At each level the room is the limit less the usage, with droppable file cache taken off the
// usage, and the smallest room wins. ParentFuller: the parent has 1024 - 900 = 124 MiB left and
// the child 512, so 124. PageCacheIsRoom: 700 MiB used less 200 active and 400 inactive file cache
// is 100, leaving 924. VersionOne: 2048 - (1024 - 512) = 1536 MiB. OverTheLimit has to stop at 0,
// as the unsigned difference would wrap. ParentTighter has no usage file for the parent, so its
// whole 512 MiB counts as room.
INSTANTIATE_TEST_SUITE_P(
    Folders, Share,
    ::testing::Values(
        ShareCase{"NoFiles", {}, "a/b", {}},
        ShareCase{
            "Unlimited", {{"a/b/cpu.max", "max 100000\n"}, {"a/b/memory.max", "max\n"}}, "a/b", {}},
        ShareCase{"OwnGroup",
                  {{"a/b/cpu.max", "150000 100000\n"},
                   {"a/b/memory.max", "1073741824\n"},
                   {"a/b/memory.current", "104857600\n"}},
                  "a/b",
                  {2, 1024 * kMiB - 100 * kMiB}},
        // A pod's limit above the container's group, which has none of its own.
        ShareCase{"ParentTighter",
                  {{"a/cpu.max", "100000 100000\n"},
                   {"a/memory.max", "536870912\n"},
                   {"a/b/cpu.max", "max 100000\n"},
                   {"a/b/memory.max", "max\n"},
                   {"a/b/memory.current", "0\n"}},
                  "a/b",
                  {1, 512 * kMiB}},
        // The room is the smallest of the levels', not the room under the smallest limit.
        ShareCase{"ParentFuller",
                  {{"a/memory.max", "1073741824\n"},
                   {"a/memory.current", "943718400\n"},
                   {"a/b/memory.max", "536870912\n"},
                   {"a/b/memory.current", "0\n"}},
                  "a/b",
                  {kNoQuota, 124 * kMiB}},
        ShareCase{"ChildTighter",
                  {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "200000 100000\n"}},
                  "a/b",
                  {2, kNoLimit}},
        // Page cache the group can drop counts as room.
        ShareCase{"PageCacheIsRoom",
                  {{"memory.max", "1073741824\n"},
                   {"memory.current", "734003200\n"},
                   {"memory.stat",
                    "anon 104857600\nactive_file 209715200\ninactive_file "
                    "419430400\nfile_dirty 0\n"}},
                  "",
                  {kNoQuota, 1024 * kMiB - 100 * kMiB}},
        ShareCase{"OverTheLimit",
                  {{"memory.max", "104857600\n"}, {"memory.current", "209715200\n"}},
                  "",
                  {kNoQuota, std::uint64_t{0}}},
        // Limits above the top are not the process's to read (another container's tree).
        ShareCase{"AboveTheTopIgnored",
                  {{"cpu.max", "100000 100000\n"}, {"memory.max", "1048576\n"}},
                  "top/b",
                  {},
                  "top"},
        ShareCase{"VersionOne",
                  {{"job/cpu.cfs_quota_us", "250000\n"},
                   {"job/cpu.cfs_period_us", "100000\n"},
                   {"job/memory.limit_in_bytes", "2147483648\n"},
                   {"job/memory.usage_in_bytes", "1073741824\n"},
                   {"job/memory.stat", "cache 0\ntotal_inactive_file 536870912\n"},
                   {"memory.limit_in_bytes", "9223372036854771712\n"},
                   {"cpu.cfs_quota_us", "-1\n"},
                   {"cpu.cfs_period_us", "100000\n"}},
                  "job",
                  {3, 1536 * kMiB}}),
    [](const auto& row) { return std::string(row.param.name); });

// As `taskset -c 0` starts it: the processors a process may run on, not the machine's.
TEST(MachineCores, AreThoseOfTheAffinityMask) {
  // The mask is narrowed in a child so that the test process keeps its own processors for the
  // tests that follow.
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    // Status 100 marks a refused mask, for instance when processor 0 is outside the set this
    // process is allowed; it cannot be mistaken for the expected count of 1.
    if (sched_setaffinity(0, sizeof first, &first) != 0) _exit(100);
    // The count travels back as the exit status. _exit skips the exit handlers and stream buffers
    // copied from the test process, which would otherwise run or be written twice.
    _exit(machineCores());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 100) << "processor 0 cannot be chosen";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
