#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vorrelind {

// The part of the machine the scheduler gives this process: the processors it may run on (taskset,
// a Slurm task, a cpuset) and the CPU time and memory its control groups allow (a container's
// limits), through cgroup version 2 or version 1.

// One control group hierarchy as this process sees it: the folder of its own group, and the
// hierarchy's top, where the walk through the parent groups stops.
struct CgroupFolder {
  std::filesystem::path own;
  std::filesystem::path top;

  bool operator==(const CgroupFolder&) const = default;
};

// This process's groups that can hold CPU or memory limits, from the text of /proc/self/cgroup
// and of /proc/self/mountinfo.
std::vector<CgroupFolder> cgroupFolders(std::string_view procCgroup, std::string_view mountinfo);

// The whole cores a CPU quota allows, rounded up (at least 1); nullopt when there is no quota or
// the text is not one. Version 2's cpu.max ("max 100000", "150000 100000"); version 1's
// cpu.cfs_quota_us ("-1": none) and cpu.cfs_period_us.
std::optional<int> coresOfCpuMax(std::string_view cpuMax);
std::optional<int> coresOfCfsQuota(std::string_view quota, std::string_view period);

// The bytes of a memory limit: version 2's memory.max ("max": none) or version 1's
// memory.limit_in_bytes; nullopt when there is no limit or the text is not one.
std::optional<std::uint64_t> bytesOfMemoryMax(std::string_view memoryMax);

struct CgroupShare {
  std::optional<int> cores;
  // What the tightest memory limit leaves to a new allocation: the limit less what the group
  // uses, the page cache it can drop counted as free.
  std::optional<std::uint64_t> memoryRoom;

  bool operator==(const CgroupShare&) const = default;
};

// The tightest limits of each folder's group and of every parent group up to its top.
CgroupShare cgroupShare(const std::vector<CgroupFolder>& folders);

// This process's cgroupShare; nothing where its groups cannot be read.
CgroupShare ownCgroupShare();

// The processors this process may run on (its affinity mask), fewer when a CPU quota allows
// fewer; at least 1. Read once.
int machineCores() noexcept;

}  // namespace vorrelind
