#pragma once

// What the WMF and EMF record decoders share: a checked view of one record's fields, the walk's
// refusals, and the values both formats store alike. Private to the metafile readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/files/bytes.h"
#include "imaging/metafile/metafile_records.h"

namespace vorrelind::meta_detail {

// How a record is named in messages: an enhanced record by its type number and its whole size,
// a Windows record by its function code and the size of its parameters.
enum class RecordFormat { Windows, Enhanced };

// Points of two 16-bit (Short) or two 32-bit (Long) coordinates, x first.
enum class Coordinates { Short, Long };
std::size_t bytesPerPoint(Coordinates coordinates) noexcept;

// One record's fields, at byte offsets from its start (a Windows record: from its first
// parameter). Every read is checked against the record's size; a record too short for a field
// is refused with its number, its kind and the bytes it lacks.
class RecordFields {
 public:
  RecordFields(const ByteReader& file, std::size_t at, std::size_t size, RecordFormat format,
               std::uint32_t kind, std::size_t index, const std::string& name) noexcept
      : file_(file),
        at_(at),
        size_(size),
        format_(format),
        kind_(kind),
        index_(index),
        name_(name) {}

  std::uint32_t kind() const noexcept { return kind_; }
  std::size_t size() const noexcept { return size_; }

  [[noreturn]] void refuse(const std::string& reason) const;
  // Throws unless the record holds `bytes` bytes.
  void need(std::uint64_t bytes) const;

  std::uint8_t u8(std::size_t offset) const;
  std::int16_t i16(std::size_t offset) const;
  std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(i16(offset)); }
  std::uint32_t u32(std::size_t offset) const;
  std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
  float f32(std::size_t offset) const;

  // 32-bit x then y; left, top, right, bottom (the enhanced format's POINTL and RECTL).
  meta::Point pointXY32(std::size_t offset) const { return {i32(offset), i32(offset + 4)}; }
  meta::Rect rect32(std::size_t offset) const {
    return {i32(offset), i32(offset + 4), i32(offset + 8), i32(offset + 12)};
  }
  // 16-bit y then x; bottom, right, top, left: how most Windows records store them.
  meta::Point pointYX16(std::size_t offset) const { return {i16(offset + 2), i16(offset)}; }
  meta::Rect rectBRTL16(std::size_t offset) const {
    return {i16(offset + 6), i16(offset + 4), i16(offset + 2), i16(offset)};
  }
  std::vector<meta::Point> points(std::size_t offset, std::uint64_t count,
                                  Coordinates coordinates) const;
  // 8-bit text in the writer's code page, read as Latin-1; or UTF-16 text.
  std::u16string text8(std::size_t offset, std::size_t length) const;
  std::u16string text16(std::size_t offset, std::size_t length) const;

 private:
  const ByteReader& file_;
  std::size_t at_;
  std::size_t size_;
  RecordFormat format_;
  std::uint32_t kind_;
  std::size_t index_;
  const std::string& name_;
};

// The edge at origin + extent; a sum past the 32-bit range stops at its end.
std::int32_t farEdge(std::int32_t origin, std::int32_t extent) noexcept;

// The record walk's refusals, worded alike for both formats.
[[noreturn]] void failWithoutEnd(const std::string& name, std::size_t at);
// rule: what a record's size must be, e.g. "a record has at least 6".
[[noreturn]] void failRecordSize(const std::string& name, std::size_t index, std::size_t at,
                                 std::uint64_t size, const std::string& rule);
// Refuses the record at `at` when its `size` bytes run past the file.
void checkRecordInFile(const ByteReader& file, std::size_t index, std::size_t at,
                       std::uint64_t size, const std::string& name);

// The state records both formats hold as one number: a mode, a colour, or a saved state.
enum class StateValue { BkMode, MapMode, PolyFillMode, TextAlign, TextColor, BkColor, RestoreDC };
// A format's record kind that holds one state value, for the table each format keeps.
struct StateRecord {
  std::uint32_t kind;
  StateValue value;
};
// The value the record kind sets, by the format's table; nothing for other kinds.
std::optional<StateValue> stateValueOf(std::span<const StateRecord> table,
                                       std::uint32_t kind) noexcept;
// Appends the record that sets the value; nothing for a mapping mode outside 1 ... 8.
void appendStateValue(StateValue what, std::uint32_t value, std::vector<meta::Record>& out);

// What a pattern blit with this raster operation fills with (PATCOPY, BLACKNESS, WHITENESS);
// nothing for other operations.
std::optional<meta::FillSource> fillSourceOf(std::uint32_t rasterOperation) noexcept;

}  // namespace vorrelind::meta_detail
