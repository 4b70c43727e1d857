#include "batch/memory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "runtime/machine_share.h"

namespace vorrelind::batch {

namespace {

std::uint64_t machineAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream fields(line.substr(13));
      std::uint64_t kibibytes = 0;
      if (fields >> kibibytes) return kibibytes * 1024;
    }
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0)
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  return 0;
}

}  // namespace

std::uint64_t availableMemory() {
  const std::uint64_t machine = machineAvailable();
  const std::optional<std::uint64_t> room = ownCgroupShare().memoryRoom;
  if (!room || (machine != 0 && machine <= *room)) return machine;
  // A group at its limit still gets a figure, so that its callers do not take it for unknown.
  return std::max<std::uint64_t>(*room, 1);
}

std::string describeBytes(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 6) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

void checkRoom(const std::string& result, std::uint64_t bytes, std::uint64_t available) {
  if (bytes > available) {
    throw std::runtime_error("Cannot write file " + result + ": it needs " + describeBytes(bytes) +
                             ", and " + describeBytes(available) + " are free on its disk");
  }
}

void checkDiskRoom(const std::string& result, std::uint64_t bytes) {
  const std::filesystem::path folder = std::filesystem::path(result).parent_path();
  std::error_code error;
  const std::filesystem::space_info space =
      std::filesystem::space(folder.empty() ? std::filesystem::path(".") : folder, error);
  if (!error) checkRoom(result, bytes, space.available);
}

}  // namespace vorrelind::batch
