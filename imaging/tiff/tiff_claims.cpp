/*
 * Reads a TIFF file's first directory from its raw bytes and throws when a watched tag's values
 * would not fit in the file. checkTagClaims settles the byte order first, then the classic or big
 * layout, since each later field's place and width depend on both. It then loads the entry table
 * whole and tests each watched entry, with typeBytes turning a count into a size. What it cannot
 * make out ends the check without an error.
 */
#include "imaging/tiff/tiff_claims.h"

#include <tiff.h>

#include <array>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"

namespace vorrelind::tiff_detail {
namespace {

// Entries are matched by tag; name only serves the error message.
struct WatchedTag {
  std::uint16_t tag;
  const char* name;
};

// The tags whose values this program (through libtiff) holds in memory.
constexpr std::array<WatchedTag, 10> kWatched = {{
    {TIFFTAG_BITSPERSAMPLE, "BitsPerSample"},
    {TIFFTAG_STRIPOFFSETS, "StripOffsets"},
    {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts"},
    {TIFFTAG_COLORMAP, "ColorMap"},
    {TIFFTAG_TILEOFFSETS, "TileOffsets"},
    {TIFFTAG_TILEBYTECOUNTS, "TileByteCounts"},
    {TIFFTAG_EXTRASAMPLES, "ExtraSamples"},
    {TIFFTAG_SAMPLEFORMAT, "SampleFormat"},
    {TIFFTAG_JPEGTABLES, "JPEGTables"},
    {TIFFTAG_ICCPROFILE, "ICC profile"},
}};

// One-byte types and unknown ones both count as 1. The result is never 0, so it can be divided by.
std::uint64_t typeBytes(std::uint16_t type) {
  switch (type) {
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
      return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
      return 8;
    default:
      return 1;
  }
}

// Reads little- or big-endian numbers out of the file's bytes.
class Numbers {
 public:
  explicit Numbers(bool bigEndian) : bigEndian_(bigEndian) {}

  // Bytes 01 02 give 258 when big-endian and 513 when little-endian. The caller makes sure that
  // offset + size stays within bytes, and size is at most 8.
  std::uint64_t at(std::span<const std::uint8_t> bytes, std::size_t offset, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t byte = bytes[offset + static_cast<std::size_t>(i)];
      value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
    }
    return value;
  }

 private:
  bool bigEndian_;
};

}  // namespace

void checkTagClaims(const InputFile& file, const std::string& fileName) {
  const std::uint64_t size = file.size();
  std::array<std::uint8_t, 16> header{};
  // Eight bytes make a whole classic header.
  if (file.readAt(0, header) < 8) return;
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return;
  const Numbers numbers(header[0] == 'M');
  const std::uint64_t version = numbers.at(header, 2, 2);
  const bool big = version == TIFF_VERSION_BIG;
  if (!big && version != TIFF_VERSION_CLASSIC) return;
  const std::uint64_t directory = big ? numbers.at(header, 8, 8) : numbers.at(header, 4, 4);
  const int countBytes = big ? 8 : 2;
  // Tag and type take 2 bytes each; count and value take 8 each in the big layout and 4 each in
  // the classic one.
  const std::uint64_t entryBytes = big ? 20 : 12;
  const int valueBytes = big ? 8 : 4;

  std::array<std::uint8_t, 8> countField{};
  // Testing directory against size first keeps the subtraction below from wrapping.
  if (directory >= size ||
      file.readAt(directory, std::span(countField).first(static_cast<std::size_t>(countBytes))) !=
          static_cast<std::size_t>(countBytes)) {
    return;
  }
  const std::uint64_t entries = numbers.at(countField, 0, countBytes);
  // libtiff reads at most 65535 entries; a directory cut short is its to refuse.
  if (entries > 65535 || entries * entryBytes > size - directory - countBytes) return;
  // At most 65535 entries of 20 bytes, 1,310,700 bytes, and already known to fit in the file.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * entryBytes));
  if (file.readAt(directory + static_cast<std::uint64_t>(countBytes), table) != table.size())
    return;

  for (std::size_t e = 0; e < entries; ++e) {
    const std::size_t at = e * entryBytes;
    const auto tag = static_cast<std::uint16_t>(numbers.at(table, at, 2));
    const WatchedTag* watched = nullptr;
    for (const WatchedTag& candidate : kWatched) {
      if (candidate.tag == tag) watched = &candidate;
    }
    if (watched == nullptr) continue;
    const auto type = static_cast<std::uint16_t>(numbers.at(table, at + 2, 2));
    const std::uint64_t count = numbers.at(table, at + 4, big ? 8 : 4);
    // An offset only when the values do not fit in this field. In a classic file two SHORTs sit
    // here themselves, while three lie elsewhere.
    const std::uint64_t offset = numbers.at(table, at + (big ? 12 : 8), valueBytes);
    const std::uint64_t each = typeBytes(type);
    // Values of a few bytes sit in the entry itself.
    if (count <= static_cast<std::uint64_t>(valueBytes) / each) continue;
    // Dividing the room left avoids the overflow that count * each could have. With 1000 bytes and
    // offset 900, 25 LONGs fit and 26 are refused.
    if (offset > size || count > (size - offset) / each) {
      failInvalidImage(fileName, "TIFF file",
                       "its " + std::string(watched->name) + " tag claims " +
                           std::to_string(count) + " values at byte " + std::to_string(offset) +
                           ", past the end of its " + std::to_string(size) + " bytes");
    }
  }
}

}  // namespace vorrelind::tiff_detail
