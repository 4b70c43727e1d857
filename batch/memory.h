#pragma once

#include <cstdint>
#include <string>

namespace vorrelind::batch {

// What the system reports as available to a new allocation without swapping (MemAvailable),
// or the free physical memory where that is not reported.
std::uint64_t availableMemory();

// "1.5 GiB", "12.0 MiB": for messages.
std::string describeBytes(std::uint64_t bytes);

}  // namespace vorrelind::batch
