#include "imaging/pixels/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace vorrelind {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a mapping's rounding up to whole huge pages would waste too large a share.
constexpr std::size_t kMappedBytes = 4 * kHugePage;

// A mapping of `length` bytes (a multiple of kHugePage) that starts on a huge-page boundary, so
// that all of it can be backed by huge pages; null when the system has no room.
std::uint8_t* mapAligned(std::size_t length) noexcept {
  void* raw =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::uint8_t*>(raw);
  const std::size_t head =
      (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
  if (head != 0) munmap(start, head);
  // head < kHugePage, so some of the extra huge page always lies after the aligned span.
  munmap(start + head + length, kHugePage - head);
  std::uint8_t* aligned = start + head;
  madvise(aligned, length, MADV_HUGEPAGE);  // only a wish: without huge pages, ordinary ones
  return aligned;
}

}  // namespace

PixelMemory::PixelMemory(std::size_t bytes) noexcept {
  if (bytes >= kMappedBytes && bytes <= SIZE_MAX - 2 * kHugePage) {
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    data_ = mapAligned(length);
    if (data_ != nullptr) {
      mapped_ = length;
      return;
    }
  }
  data_ = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

PixelMemory PixelMemory::required(std::size_t bytes) {
  PixelMemory memory(bytes);
  if (memory.get() == nullptr) throw std::bad_alloc();
  return memory;
}

PixelMemory::~PixelMemory() {
  release();
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void PixelMemory::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace vorrelind
