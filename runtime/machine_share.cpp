#include "runtime/machine_share.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

namespace vorrelind {
namespace {

namespace fs = std::filesystem;

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\n") + 1 - begin);
}

template <class Number>
std::optional<Number> numberOf(std::string_view text) {
  text = trimmed(text);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> coresOf(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const std::int64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::min<std::int64_t>(cores, std::numeric_limits<int>::max()));
}

std::optional<std::string> fileText(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sum of the named fields of a memory.stat file ("inactive_file 4096" a line).
std::uint64_t statSum(const fs::path& path, std::initializer_list<std::string_view> fields) {
  const std::optional<std::string> text = fileText(path);
  if (!text) return 0;
  std::uint64_t sum = 0;
  std::istringstream lines(*text);
  std::string name;
  std::uint64_t value = 0;
  while (lines >> name >> value)
    if (std::find(fields.begin(), fields.end(), name) != fields.end()) sum += value;
  return sum;
}

// The room one group's memory limit leaves, when it has one.
std::optional<std::uint64_t> memoryRoomOf(const fs::path& group) {
  // Version 2's files, then version 1's.
  struct Files {
    const char* limit;
    const char* usage;
    std::initializer_list<std::string_view> cache;
  };
  static const Files kVersions[] = {
      {"memory.max", "memory.current", {"active_file", "inactive_file"}},
      {"memory.limit_in_bytes",
       "memory.usage_in_bytes",
       {"total_active_file", "total_inactive_file"}},
  };
  for (const Files& files : kVersions) {
    const std::optional<std::string> limitText = fileText(group / files.limit);
    if (!limitText) continue;
    const std::optional<std::uint64_t> limit = bytesOfMemoryMax(*limitText);
    if (!limit) return std::nullopt;
    const std::optional<std::string> usageText = fileText(group / files.usage);
    const std::uint64_t usage = usageText ? numberOf<std::uint64_t>(*usageText).value_or(0) : 0;
    const std::uint64_t cache = statSum(group / "memory.stat", files.cache);
    const std::uint64_t used = usage > cache ? usage - cache : 0;
    return *limit > used ? *limit - used : 0;
  }
  return std::nullopt;
}

std::optional<int> coresOfGroup(const fs::path& group) {
  if (const std::optional<std::string> cpuMax = fileText(group / "cpu.max"))
    return coresOfCpuMax(*cpuMax);
  const std::optional<std::string> quota = fileText(group / "cpu.cfs_quota_us");
  const std::optional<std::string> period = fileText(group / "cpu.cfs_period_us");
  if (quota && period) return coresOfCfsQuota(*quota, *period);
  return std::nullopt;
}

template <class Number>
void keepLower(std::optional<Number>& kept, const std::optional<Number>& found) {
  if (found && (!kept || *found < *kept)) kept = found;
}

// A mount point as mountinfo writes it: space, tab, newline and backslash as octal escapes.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        text +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

struct Mount {
  std::string root;
  fs::path point;
  bool version2 = false;
  std::vector<std::string_view> options;  // version 1: its controllers among them
};

std::vector<Mount> cgroupMounts(std::string_view mountinfo) {
  std::vector<Mount> mounts;
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    Mount mount;
    if (tail[0] == "cgroup2") {
      mount.version2 = true;
    } else if (tail[0] == "cgroup") {
      mount.options = split(tail[2], ',');
    } else {
      continue;
    }
    mount.root = unescaped(fields[3]);
    mount.point = unescaped(fields[4]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// The folder of group (a path from /proc/self/cgroup) under mount, or the mount's top when the
// group lies outside the part of the hierarchy mounted there.
fs::path folderOf(const Mount& mount, std::string_view group) {
  const fs::path relative = fs::path(group).lexically_relative(mount.root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return mount.point;
  return (mount.point / relative).lexically_normal();
}

int affinityCores() {
  // The mask grows until it holds every processor the kernel may name.
  for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* mask = CPU_ALLOC(processors);
    if (mask == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const int got = sched_getaffinity(0, size, mask);
    const int count = got == 0 ? CPU_COUNT_S(size, mask) : 0;
    CPU_FREE(mask);
    if (got == 0) return std::max(count, 1);
    if (errno != EINVAL) break;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int shareOfCores() noexcept {
  const int processors = affinityCores();
  try {
    return std::min(processors, ownCgroupShare().cores.value_or(processors));
  } catch (...) {
    return processors;  // limits that cannot be read limit nothing
  }
}

}  // namespace

std::vector<CgroupFolder> cgroupFolders(std::string_view procCgroup, std::string_view mountinfo) {
  const std::vector<Mount> mounts = cgroupMounts(mountinfo);
  std::vector<CgroupFolder> folders;
  for (const std::string_view line : split(procCgroup, '\n')) {
    // hierarchy-id:controllers:path; version 2's line is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::vector<std::string_view> controllers =
        split(line.substr(first + 1, second - first - 1), ',');
    const std::string_view group = line.substr(second + 1);
    const bool version2 = line.substr(0, first) == "0" && controllers.front().empty();
    const bool limits = std::any_of(controllers.begin(), controllers.end(),
                                    [](std::string_view c) { return c == "cpu" || c == "memory"; });
    if (!version2 && !limits) continue;
    for (const Mount& mount : mounts) {
      const bool matches =
          version2
              ? mount.version2
              : !mount.version2 &&
                    std::all_of(controllers.begin(), controllers.end(), [&](std::string_view c) {
                      return std::find(mount.options.begin(), mount.options.end(), c) !=
                             mount.options.end();
                    });
      if (!matches) continue;
      folders.push_back({folderOf(mount, group), mount.point});
      break;
    }
  }
  return folders;
}

std::optional<int> coresOfCpuMax(std::string_view cpuMax) {
  const std::vector<std::string_view> fields = split(trimmed(cpuMax), ' ');
  if (fields.front() == "max") return std::nullopt;
  const std::optional<std::int64_t> quota = numberOf<std::int64_t>(fields.front());
  // The period is 100000 microseconds unless the file says otherwise.
  const std::optional<std::int64_t> period =
      fields.size() > 1 ? numberOf<std::int64_t>(fields[1]) : 100000;
  if (!quota || !period || fields.size() > 2) return std::nullopt;
  return coresOf(*quota, *period);
}

std::optional<int> coresOfCfsQuota(std::string_view quota, std::string_view period) {
  const std::optional<std::int64_t> microseconds = numberOf<std::int64_t>(quota);
  const std::optional<std::int64_t> every = numberOf<std::int64_t>(period);
  if (!microseconds || !every) return std::nullopt;
  return coresOf(*microseconds, *every);
}

std::optional<std::uint64_t> bytesOfMemoryMax(std::string_view memoryMax) {
  if (trimmed(memoryMax) == "max") return std::nullopt;
  return numberOf<std::uint64_t>(memoryMax);
}

CgroupShare cgroupShare(const std::vector<CgroupFolder>& folders) {
  CgroupShare share;
  for (const CgroupFolder& folder : folders) {
    const fs::path top = folder.top.lexically_normal();
    for (fs::path group = folder.own.lexically_normal();; group = group.parent_path()) {
      keepLower(share.cores, coresOfGroup(group));
      keepLower(share.memoryRoom, memoryRoomOf(group));
      const fs::path above = group.parent_path();
      if (group == top || above == group || above.native().size() < top.native().size()) break;
    }
  }
  return share;
}

CgroupShare ownCgroupShare() {
  const std::optional<std::string> groups = fileText("/proc/self/cgroup");
  const std::optional<std::string> mountinfo = fileText("/proc/self/mountinfo");
  if (!groups || !mountinfo) return {};
  return cgroupShare(cgroupFolders(*groups, *mountinfo));
}

int machineCores() noexcept {
  static const int cores = shareOfCores();
  return cores;
}

}  // namespace vorrelind
