/*
 * Reads record fields out of a metafile's bytes and turns the state values both formats share into
 * neutral records. Each field read first passes through need(), which throws by way of refuse()
 * and fail() when the record is too short, so a decoder gets either a whole value or an exception.
 * need() knows the record's size but not the file's, so checkRecordInFile() has to accept a record
 * before its fields are read. RecordFields keeps references to the reader and the name, and both
 * must outlive it.
 */
#include "imaging/metafile/metafile_fields.h"

#include <algorithm>
#include <cstring>

#include "imaging/metafile/metafile_reader.h"

namespace vorrelind::meta_detail {

namespace {

// Compared as whole 32-bit codes, low word included, so a caller must pass the complete raster
// operation.
constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;

}  // namespace

std::size_t bytesPerPoint(Coordinates coordinates) noexcept {
  return coordinates == Coordinates::Long ? 8 : 4;
}

void RecordFields::refuse(const std::string& reason) const {
  const std::string kind = format_ == RecordFormat::Enhanced ? "type " + std::to_string(kind_)
                                                             : "function 0x" + hexDigits(kind_, 4);
  fail(name_, "record " + std::to_string(index_) + " (" + kind + ") " + reason);
}

// Counts from the record's start, so a read passes its offset plus its width: u32(8) asks for 12
// bytes, and a record of 10 is refused.
void RecordFields::need(std::uint64_t bytes) const {
  if (bytes > size_) {
    const char* what = format_ == RecordFormat::Enhanced ? " bytes" : " bytes of parameters";
    refuse("has " + std::to_string(size_) + what + " but needs " + std::to_string(bytes));
  }
}

std::uint8_t RecordFields::u8(std::size_t offset) const {
  need(offset + 1);
  return file_.u8(at_ + offset);
}

std::int16_t RecordFields::i16(std::size_t offset) const {
  need(offset + 2);
  return file_.i16(at_ + offset);
}

std::uint32_t RecordFields::u32(std::size_t offset) const {
  need(offset + 4);
  return file_.u32(at_ + offset);
}

float RecordFields::f32(std::size_t offset) const {
  const std::uint32_t bits = u32(offset);
  float value;
  // Copying the bits avoids an aliasing violation; NaN and infinity come through unchanged.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<meta::Point> RecordFields::points(std::size_t offset, std::uint64_t count,
                                              Coordinates coordinates) const {
  const std::size_t each = bytesPerPoint(coordinates);
  // Checked before the vector is allocated, so an oversized 32-bit count from the file is refused
  // before it can claim memory. Three Long points at offset 8 need 8 + 3 * 8 = 32 bytes.
  need(offset + count * each);
  std::vector<meta::Point> out(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t at = offset + i * each;
    out[i] = coordinates == Coordinates::Long ? pointXY32(at) : meta::Point{i16(at), i16(at + 2)};
  }
  return out;
}

std::u16string RecordFields::text8(std::size_t offset, std::size_t length) const {
  need(std::uint64_t{offset} + length);
  std::u16string out(length, u'\0');
  // The check above covers the whole run, so the bytes are read straight from the file.
  for (std::size_t i = 0; i < length; ++i) out[i] = file_.u8(at_ + offset + i);
  return out;
}

std::u16string RecordFields::text16(std::size_t offset, std::size_t length) const {
  // length counts UTF-16 units, not bytes: 5 units need 10 bytes. Surrogates are copied without
  // being paired up.
  need(std::uint64_t{offset} + std::uint64_t{length} * 2);
  std::u16string out(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(u16(offset + 2 * i));
  return out;
}

std::int32_t farEdge(std::int32_t origin, std::int32_t extent) noexcept {
  // Added in 64 bits because signed 32-bit overflow is undefined: 2147483647 + 1 gives 2147483647.
  const std::int64_t edge = std::int64_t{origin} + extent;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, INT32_MIN, INT32_MAX));
}

void failWithoutEnd(const std::string& name, std::size_t at) {
  fail(name, "its records end at byte " + std::to_string(at) + " without an end-of-file record");
}

void failRecordSize(const std::string& name, std::size_t index, std::size_t at, std::uint64_t size,
                    const std::string& rule) {
  fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                 std::to_string(size) + " bytes (" + rule + ")");
}

void checkRecordInFile(const ByteReader& file, std::size_t index, std::size_t at,
                       std::uint64_t size, const std::string& name) {
  if (!file.has(at, size)) {
    fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                   std::to_string(size) + " bytes, past the end of the " +
                   std::to_string(file.size()) + "-byte file");
  }
}

std::optional<StateValue> stateValueOf(std::span<const StateRecord> table,
                                       std::uint32_t kind) noexcept {
  // The first match wins if a table lists a kind twice.
  for (const StateRecord& record : table) {
    if (record.kind == kind) return record.value;
  }
  return std::nullopt;
}

void appendStateValue(StateValue what, std::uint32_t value, std::vector<meta::Record>& out) {
  switch (what) {
    case StateValue::BkMode:
      out.emplace_back(
          meta::SetBkMode{value == 2 ? meta::BkMode::Opaque : meta::BkMode::Transparent});
      break;
    case StateValue::MapMode:
      // This range matches the MapMode enumerators, which makes the cast valid.
      if (value >= 1 && value <= 8) {
        out.emplace_back(meta::SetMapMode{static_cast<meta::MapMode>(value)});
      }
      break;
    case StateValue::PolyFillMode:
      out.emplace_back(
          meta::SetPolyFillMode{value == 2 ? meta::FillMode::Winding : meta::FillMode::Alternate});
      break;
    case StateValue::TextAlign:
      out.emplace_back(meta::SetTextAlign{value});
      break;
    case StateValue::TextColor:
      out.emplace_back(meta::SetTextColor{colorOf(value)});
      break;
    case StateValue::BkColor:
      out.emplace_back(meta::SetBkColor{colorOf(value)});
      break;
    case StateValue::RestoreDC:
      // The bits are taken as signed: 0xFFFFFFFF becomes -1, one state back. A 16-bit value must
      // arrive sign-extended, since 0xFFFF would become 65535.
      out.emplace_back(meta::RestoreDC{static_cast<std::int32_t>(value)});
      break;
  }
}

std::optional<meta::FillSource> fillSourceOf(std::uint32_t rasterOperation) noexcept {
  switch (rasterOperation) {
    case kPatCopy:
      return meta::FillSource::Brush;
    case kBlackness:
      return meta::FillSource::Black;
    case kWhiteness:
      return meta::FillSource::White;
    default:
      return std::nullopt;
  }
}

}  // namespace vorrelind::meta_detail
