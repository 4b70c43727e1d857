#pragma once

// Builds TIFF files byte by byte (classic or BigTIFF, either byte order), so that a test can
// state any tag's count and offset, including ones that claim far more than the file holds.

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorrelind::testing_util {

enum class TiffByteOrder { Little, Big };
enum class TiffKind { Classic, Big };

class TiffBuilder {
 public:
  explicit TiffBuilder(TiffByteOrder order = TiffByteOrder::Little,
                       TiffKind kind = TiffKind::Classic)
      : bigEndian_(order == TiffByteOrder::Big), big_(kind == TiffKind::Big) {}

  // A tag whose values follow the directory (or sit in the entry when they fit in it).
  TiffBuilder& values(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    entries_.push_back({tag, type, values.size(), std::move(values), {}, false, 0});
    return *this;
  }
  TiffBuilder& value(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    return values(tag, type, {value});
  }
  // A tag of bytes (UNDEFINED) stored after the directory.
  TiffBuilder& bytes(std::uint16_t tag, std::vector<std::uint8_t> bytes) {
    entries_.push_back({tag, TIFF_UNDEFINED, bytes.size(), {}, std::move(bytes), false, 0});
    return *this;
  }
  // A tag that claims count values at offset, whatever the file holds there.
  TiffBuilder& claim(std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                     std::uint64_t offset) {
    entries_.push_back({tag, type, count, {}, {}, true, offset});
    return *this;
  }
  // Bytes put after the header (strip data); returns their offset in the file.
  std::uint32_t data(const std::vector<std::uint8_t>& bytes) {
    const auto at = static_cast<std::uint32_t>(headerBytes() + data_.size());
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return at;
  }

  // The header, the data, then the directory with its entries sorted by tag and the values too
  // long for an entry after it.
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(bigEndian_ ? 'M' : 'I'),
                                     static_cast<std::uint8_t>(bigEndian_ ? 'M' : 'I')};
    put(out, 2, big_ ? TIFF_VERSION_BIG : TIFF_VERSION_CLASSIC);
    if (big_) {
      put(out, 2, 8);  // the size of an offset
      put(out, 2, 0);
    }
    const std::size_t directoryField = out.size();
    put(out, offsetBytes(), 0);
    out.insert(out.end(), data_.begin(), data_.end());
    if (out.size() % 2 != 0) out.push_back(0);
    const std::uint64_t directory = out.size();
    std::vector<std::uint8_t> field;
    put(field, offsetBytes(), directory);
    std::copy(field.begin(), field.end(),
              out.begin() + static_cast<std::ptrdiff_t>(directoryField));

    std::vector<Entry> sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const int countBytes = big_ ? 8 : 2;
    const std::uint64_t entryBytes = big_ ? 20 : 12;
    std::uint64_t tailAt = directory + countBytes + entryBytes * sorted.size() + offsetBytes();
    std::vector<std::uint8_t> tail;
    put(out, countBytes, sorted.size());
    for (const Entry& entry : sorted) {
      put(out, 2, entry.tag);
      put(out, 2, entry.type);
      put(out, offsetBytes(), entry.count);
      if (entry.claimed) {
        put(out, offsetBytes(), entry.offset);
        continue;
      }
      std::vector<std::uint8_t> packed = entry.raw;
      for (const std::uint32_t v : entry.numbers) put(packed, sizeOf(entry.type), v);
      if (packed.size() <= static_cast<std::size_t>(offsetBytes())) {
        // Values in the entry sit at its start, in either byte order.
        packed.resize(static_cast<std::size_t>(offsetBytes()));
        out.insert(out.end(), packed.begin(), packed.end());
        continue;
      }
      put(out, offsetBytes(), tailAt + tail.size());
      tail.insert(tail.end(), packed.begin(), packed.end());
      if (tail.size() % 2 != 0) tail.push_back(0);
    }
    put(out, offsetBytes(), 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint8_t> raw;
    bool claimed;
    std::uint64_t offset;
  };

  int offsetBytes() const { return big_ ? 8 : 4; }
  std::size_t headerBytes() const { return big_ ? 16 : 8; }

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

  void put(std::vector<std::uint8_t>& out, int bytes, std::uint64_t value) const {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian_ ? bytes - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  bool bigEndian_;
  bool big_;
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> data_;
};

}  // namespace vorrelind::testing_util
