#pragma once

#include <cstdint>
#include <string>

namespace vorrelind::batch {

// What the system reports as available to a new allocation without swapping (MemAvailable),
// or the free physical memory where that is not reported; less where a memory limit of this
// process's control groups leaves less room (a container, a Slurm job). 0 when unknown.
std::uint64_t availableMemory();

// "1.5 GiB", "12.0 MiB": for messages.
std::string describeBytes(std::uint64_t bytes);

// A whole result reaches the disk before it replaces anything: throws, naming the figures, when
// its `bytes` exceed the `available` bytes free on its disk, so it fails at once rather than
// after filling the disk.
void checkRoom(const std::string& result, std::uint64_t bytes, std::uint64_t available);

// checkRoom with the space free in the result's folder; a folder whose space cannot be read is
// not checked here (saving into it then says why it fails).
void checkDiskRoom(const std::string& result, std::uint64_t bytes);

}  // namespace vorrelind::batch
