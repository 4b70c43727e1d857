// The Windows format's headers and record walk; the records themselves are wmf_records.cpp's.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/files/bytes.h"
#include "imaging/metafile/metafile_fields.h"
#include "imaging/metafile/metafile_reader.h"
#include "imaging/metafile/wmf_records.h"

namespace vorrelind::meta_detail {

namespace {

// The placeable header that may come first: its key, bounding box and units per inch.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceable_Key = 0;
constexpr std::size_t kPlaceable_BoundingBox = 6;  // left, top, right, bottom
constexpr std::size_t kPlaceable_Inch = 14;
constexpr std::size_t kPlaceableSize = 22;
// META_HEADER.
constexpr std::size_t kHeader_Type = 0;
constexpr std::size_t kHeader_HeaderSize = 2;  // in words
constexpr std::size_t kHeader_Version = 4;
constexpr std::size_t kHeaderSize = 18;
// Every record starts with its size in words, then its function.
constexpr std::size_t kRecord_RecordSize = 0;
constexpr std::size_t kRecord_RecordFunction = 4;
constexpr std::size_t kRecordHeader = 6;
// Object indices of a Windows metafile are 16-bit.
constexpr std::size_t kMaxObjects = 65535;
constexpr double kDevicePixelsPerInch = 96;

}  // namespace

Decoded decodeWmf(std::span<const std::uint8_t> bytes, const std::string& name) {
  const ByteReader file(bytes);
  Decoded decoded;
  std::size_t at = 0;
  bool placeable = false;
  meta::Rect bbox;
  std::uint16_t unitsPerInch = 0;
  if (file.has(0, 4) && file.u32(kPlaceable_Key) == kPlaceableKey) {
    if (!file.has(0, kPlaceableSize)) fail(name, "its placeable header is cut short");
    placeable = true;
    // The header's checksum is not checked: writers get it wrong at times, and every field
    // it covers is checked on its own.
    constexpr std::size_t box = kPlaceable_BoundingBox;
    bbox = {file.i16(box), file.i16(box + 2), file.i16(box + 4), file.i16(box + 6)};
    unitsPerInch = file.u16(kPlaceable_Inch);
    if (unitsPerInch == 0) fail(name, "its placeable header gives 0 units per inch");
    at = kPlaceableSize;
  }
  if (!file.has(at, kHeaderSize)) {
    fail(name,
         "the file has " + std::to_string(bytes.size()) + " bytes, too few for a metafile header");
  }
  const std::uint16_t type = file.u16(at + kHeader_Type);
  const std::uint16_t headerWords = file.u16(at + kHeader_HeaderSize);
  const std::uint16_t version = file.u16(at + kHeader_Version);
  if ((type != 1 && type != 2) || headerWords != kHeaderSize / 2 ||
      (version != 0x0100 && version != 0x0300)) {
    fail(name,
         "it starts with neither a Windows metafile header nor an enhanced metafile "
         "header");
  }
  at += kHeaderSize;

  WmfState state{decoded.records, ObjectTable(kMaxObjects), false, {}};
  bool ended = false;
  for (std::size_t index = 1; !ended; ++index) {
    if (!file.has(at, kRecordHeader)) failWithoutEnd(name, at);
    const std::uint64_t size = std::uint64_t{file.u32(at + kRecord_RecordSize)} * 2;
    const std::uint16_t function = file.u16(at + kRecord_RecordFunction);
    if (size < kRecordHeader) failRecordSize(name, index, at, size, "a record has at least 6");
    checkRecordInFile(file, index, at, size, name);
    if (function == kMetaEof) {
      ended = true;
    } else {
      decodeWmfRecord(
          RecordFields(file, at + kRecordHeader, static_cast<std::size_t>(size) - kRecordHeader,
                       RecordFormat::Windows, function, index, name),
          state);
    }
    at += static_cast<std::size_t>(size);
  }

  if (placeable) {
    decoded.start.windowOrg = {bbox.left, bbox.top};
    decoded.start.windowExt = {bbox.right - bbox.left, bbox.bottom - bbox.top};
    const double scale = kDevicePixelsPerInch / unitsPerInch;
    decoded.width = pictureSide(std::abs(decoded.start.windowExt.x) * scale, name, "width");
    decoded.height = pictureSide(std::abs(decoded.start.windowExt.y) * scale, name, "height");
  } else {
    // Without a placeable header the picture is as large as its first window extent, one
    // logical unit a pixel.
    if (!state.haveWindowExt) {
      fail(name,
           "it has neither a placeable header nor a window extent, so its size is "
           "unknown");
    }
    decoded.start.windowOrg = {0, 0};
    decoded.start.windowExt = state.windowExt;
    decoded.width = pictureSide(std::abs(state.windowExt.x), name, "width");
    decoded.height = pictureSide(std::abs(state.windowExt.y), name, "height");
  }
  decoded.start.mapMode = meta::MapMode::Anisotropic;
  decoded.start.viewportOrg = {0, 0};
  decoded.start.viewportExt = {decoded.width, decoded.height};
  decoded.start.deviceFrame = {0, 0, decoded.width, decoded.height};
  return decoded;
}

}  // namespace vorrelind::meta_detail
