#pragma once

// Builds little-endian classic TIFF files byte by byte, so that a test can state any tag's count
// and offset, including ones that claim far more than the file holds.

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorrelind::testing_util {

class TiffBuilder {
 public:
  // A tag whose values follow the directory (or sit in the entry when they fit in 4 bytes).
  TiffBuilder& values(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    entries_.push_back(
        {tag, type, static_cast<std::uint32_t>(values.size()), std::move(values), {}, false, 0});
    return *this;
  }
  TiffBuilder& value(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    return values(tag, type, {value});
  }
  // A tag of bytes (UNDEFINED) stored after the directory.
  TiffBuilder& bytes(std::uint16_t tag, std::vector<std::uint8_t> bytes) {
    entries_.push_back({tag,
                        TIFF_UNDEFINED,
                        static_cast<std::uint32_t>(bytes.size()),
                        {},
                        std::move(bytes),
                        false,
                        0});
    return *this;
  }
  // A tag that claims count values at offset, whatever the file holds there.
  TiffBuilder& claim(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t offset) {
    entries_.push_back({tag, type, count, {}, {}, true, offset});
    return *this;
  }
  // Bytes put after the tags' values (strip data); returns their offset in the file.
  std::uint32_t data(const std::vector<std::uint8_t>& bytes) {
    const auto at = static_cast<std::uint32_t>(kDataStart + data_.size());
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return at;
  }

  // The header, the data, then the directory with its entries sorted by tag and the values too
  // long for an entry after it.
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    out.insert(out.end(), data_.begin(), data_.end());
    if (out.size() % 2 != 0) out.push_back(0);
    const auto ifd = static_cast<std::uint32_t>(out.size());
    out[4] = static_cast<std::uint8_t>(ifd);
    out[5] = static_cast<std::uint8_t>(ifd >> 8);
    out[6] = static_cast<std::uint8_t>(ifd >> 16);
    out[7] = static_cast<std::uint8_t>(ifd >> 24);
    std::vector<Entry> sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<std::uint8_t> tail;
    auto tailAt = static_cast<std::uint32_t>(ifd + 2 + 12 * sorted.size() + 4);
    put(out, 2, sorted.size());
    for (const Entry& entry : sorted) {
      put(out, 2, entry.tag);
      put(out, 2, entry.type);
      put(out, 4, entry.count);
      if (entry.claimed) {
        put(out, 4, entry.offset);
        continue;
      }
      std::vector<std::uint8_t> packed = entry.raw;
      for (const std::uint32_t v : entry.numbers) put(packed, sizeOf(entry.type), v);
      if (packed.size() <= 4) {
        packed.resize(4);
        out.insert(out.end(), packed.begin(), packed.end());
        continue;
      }
      put(out, 4, tailAt + tail.size());
      tail.insert(tail.end(), packed.begin(), packed.end());
      if (tail.size() % 2 != 0) tail.push_back(0);
    }
    put(out, 4, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }

  // Where data() puts its first byte.
  static constexpr std::uint32_t kDataStart = 8;

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint8_t> raw;
    bool claimed;
    std::uint32_t offset;
  };

  static int sizeOf(std::uint16_t type) {
    switch (type) {
      case TIFF_SHORT:
        return 2;
      case TIFF_LONG:
        return 4;
      default:
        return 1;
    }
  }

  static void put(std::vector<std::uint8_t>& out, int bytes, std::uint64_t value) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<Entry> entries_;
  std::vector<std::uint8_t> data_;
};

}  // namespace vorrelind::testing_util
