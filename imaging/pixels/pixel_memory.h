#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrelind {

// Zeroed memory for a bitmap's pixels, or another large buffer of plain numbers (the
// projection's tables). A large buffer is mapped straight from the system and asked for in huge
// pages where the system offers them: filling it then takes a few hundred times fewer page
// faults, and reads at random across it (the projection's texture) miss the address translation
// cache far less. A small one comes from the heap.
class PixelMemory {
 public:
  PixelMemory() = default;
  // Returns null memory when the system has none to give.
  explicit PixelMemory(std::size_t bytes) noexcept;
  // The same, but throws std::bad_alloc when the system has none.
  static PixelMemory required(std::size_t bytes);
  ~PixelMemory();
  PixelMemory(PixelMemory&& other) noexcept;
  PixelMemory& operator=(PixelMemory&& other) noexcept;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  std::uint8_t* get() const noexcept { return data_; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;  // the mapping's length; 0 when from the heap
};

}  // namespace vorrelind
