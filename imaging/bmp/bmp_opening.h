#pragma once

// A BMP file opened for reading, by the whole reader and the reduced one alike: its size held to
// the limit and its first headers checked, and a large uncompressed file's headers, colour table
// and profile read from its start and the pixel bytes it holds checked, so that its rows can be
// read where they lie. Private to the BMP room.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_header.h"
#include "imaging/files/input_file.h"
#include "imaging/picture_format.h"
#include "imaging/pixels/color.h"

namespace vorrelind::bmp_detail {

// Where the bytes come from: all of the file in memory, or its start in memory and the file
// open for the rest.
struct BmpSource {
  std::span<const std::uint8_t> start;
  const InputFile* file = nullptr;  // null when start is the whole file
  const std::string& name;

  // REQUIRES: [offset, offset + count) lies inside the file.
  void copy(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;
};

// A v5 header's colour profile, kept so that the file can be written back whole.
std::vector<std::uint8_t> readBmpProfile(const BmpLayout& layout, std::uint64_t fileSize,
                                         const BmpSource& source);

// What a large uncompressed file's start holds, checked.
struct BmpStart {
  std::vector<std::uint8_t> bytes;
  BmpLayout layout;
  std::vector<TColor> palette;
  std::vector<std::uint8_t> profile;
  std::uint64_t held = 0;  // pixel bytes the file holds
};

// Throws InvalidImage (or FileError) for a file refused from its size or first headers.
class BmpOpening {
 public:
  explicit BmpOpening(const std::string& fileName);
  BmpOpening(const BmpOpening&) = delete;
  BmpOpening& operator=(const BmpOpening&) = delete;

  const std::string& name() const noexcept { return name_; }
  const InputFile& file() const noexcept { return file_; }
  // A large uncompressed file's start, whose rows are read where they lie; nothing for a file
  // that is read whole (small or compressed, or one that shrank since it was opened).
  std::optional<BmpStart>& start() noexcept { return start_; }
  BmpSource source() const { return BmpSource{start_ ? start_->bytes : kNone, &file_, name_}; }

 private:
  static constexpr std::span<const std::uint8_t> kNone{};

  std::optional<BmpStart> readStart(std::uint64_t size) const;

  std::string name_;
  InputFile file_;
  std::optional<BmpStart> start_;
};

// The whole reader's rows of an opened file (see openPictureRows).
std::unique_ptr<PictureRows> openBmpRows(std::unique_ptr<BmpOpening> opening,
                                         const RowsWanted& rowsWanted);

}  // namespace vorrelind::bmp_detail
