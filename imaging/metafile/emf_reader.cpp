// The enhanced format's header and record walk; the records themselves are emf_records.cpp's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "imaging/files/bytes.h"
#include "imaging/metafile/emf_records.h"
#include "imaging/metafile/metafile_fields.h"
#include "imaging/metafile/metafile_reader.h"

namespace vorrelind::meta_detail {

namespace {

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
// Handles beyond this are ignored rather than given a table slot.
constexpr std::size_t kMaxObjects = 65536;
// Well inside the range of int32_t, so the cast that follows the check against it is always
// defined.
constexpr double kMaxDeviceCoordinate = 1 << 30;

// Every record starts with its type and its size in bytes.
constexpr std::size_t kEmr_iType = 0;
constexpr std::size_t kEmr_nSize = 4;
constexpr std::size_t kRecordHeader = 8;
// EMR_HEADER's fields, and the size of its oldest form.
constexpr std::size_t kEmrHeader_rclBounds = 8;
constexpr std::size_t kEmrHeader_rclFrame = 24;
constexpr std::size_t kEmrHeader_dSignature = 40;
constexpr std::size_t kEmrHeader_nHandles = 56;
constexpr std::size_t kEmrHeader_szlDevice = 72;
constexpr std::size_t kEmrHeader_szlMillimeters = 80;
// Also the end of the last header field read here: szlMillimeters starts at 80 and takes 8 bytes.
constexpr std::size_t kHeaderSize = 88;

}  // namespace

bool isEmf(std::span<const std::uint8_t> bytes) noexcept {
  const ByteReader file(bytes);
  // The length test comes first and short-circuits, so a file under 44 bytes gives false before
  // either field is read.
  return file.has(0, kEmrHeader_dSignature + 4) && file.u32(kEmr_iType) == kEmrHeader &&
         file.u32(kEmrHeader_dSignature) == kSignature;
}

Decoded decodeEmf(std::span<const std::uint8_t> bytes, const std::string& name) {
  const ByteReader file(bytes);
  if (!isEmf(bytes)) fail(name, "it does not start with an enhanced metafile header");
  const std::uint32_t headerSize = file.u32(kEmr_nSize);
  // isEmf vouches for the first 44 bytes alone. This check extends that to at least 88, which
  // covers the fixed-offset reads below, and it keeps the first record on a 4-byte boundary.
  if (headerSize < kHeaderSize || headerSize % 4 != 0 || !file.has(0, headerSize)) {
    fail(name, "its header claims " + std::to_string(headerSize) + " bytes (at least " +
                   std::to_string(kHeaderSize) + ", a multiple of 4, within the " +
                   std::to_string(bytes.size()) + "-byte file)");
  }
  const auto rect = [&file](std::size_t at) {
    return meta::Rect{file.i32(at), file.i32(at + 4), file.i32(at + 8), file.i32(at + 12)};
  };
  const meta::Rect bounds = rect(kEmrHeader_rclBounds);
  const meta::Rect frame = rect(kEmrHeader_rclFrame);
  const std::int32_t devicePixelsX = file.i32(kEmrHeader_szlDevice);
  const std::int32_t devicePixelsY = file.i32(kEmrHeader_szlDevice + 4);
  const std::int32_t deviceMmX = file.i32(kEmrHeader_szlMillimeters);
  const std::int32_t deviceMmY = file.i32(kEmrHeader_szlMillimeters + 4);
  // The millimetres are divisors below, and a negative ratio would mirror the frame, so zero and
  // negative values are both refused.
  if (devicePixelsX <= 0 || devicePixelsY <= 0 || deviceMmX <= 0 || deviceMmY <= 0) {
    fail(name, "its header describes a reference device of " + std::to_string(devicePixelsX) +
                   " x " + std::to_string(devicePixelsY) + " pixels and " +
                   std::to_string(deviceMmX) + " x " + std::to_string(deviceMmY) + " millimetres");
  }

  Decoded decoded;
  // A device 1920 pixels and 480 millimetres wide gives 4 pixels per millimetre.
  decoded.start.pixelsPerMmX = static_cast<double>(devicePixelsX) / deviceMmX;
  decoded.start.pixelsPerMmY = static_cast<double>(devicePixelsY) / deviceMmY;
  // The size comes from the frame, the picture's extent in hundredths of a millimetre, shown
  // at 96 dots per inch; a file with an empty frame falls back on its pixel bounds.
  const double frameWidth = static_cast<double>(frame.right) - frame.left;
  const double frameHeight = static_cast<double>(frame.bottom) - frame.top;
  if (frameWidth > 0 && frameHeight > 0) {
    // An inch is 2540 hundredths of a millimetre, so a frame 5080 wide shows as 192 pixels.
    constexpr double kPixelsPerHundredthMm = 96 / 2540.0;
    decoded.width = pictureSide(frameWidth * kPixelsPerHundredthMm, name, "width");
    decoded.height = pictureSide(frameHeight * kPixelsPerHundredthMm, name, "height");
    // Frame edges are in hundredths of a millimetre. At 4 pixels per millimetre the factor is
    // 0.04, and an edge at 2540 lands at 101.6, rounded to 102.
    const double toDeviceX = decoded.start.pixelsPerMmX / 100;
    const double toDeviceY = decoded.start.pixelsPerMmY / 100;
    const auto scaled = [&name](double v) {
      const double rounded = std::nearbyint(v);
      if (!(std::abs(rounded) <= kMaxDeviceCoordinate)) {
        fail(name, "its frame lies outside the coordinates a device has");
      }
      return static_cast<std::int32_t>(rounded);
    };
    decoded.start.deviceFrame = {scaled(frame.left * toDeviceX), scaled(frame.top * toDeviceY),
                                 scaled(frame.right * toDeviceX), scaled(frame.bottom * toDeviceY)};
  } else {
    // The bounds include their last column and row, hence the + 1: 0 to 99 is 100 pixels. Bounds
    // of 0 to -1 give 0, which pictureSide refuses.
    decoded.width = pictureSide(static_cast<double>(bounds.right) - bounds.left + 1, name, "width");
    decoded.height =
        pictureSide(static_cast<double>(bounds.bottom) - bounds.top + 1, name, "height");
    decoded.start.deviceFrame = {bounds.left, bounds.top, farEdge(bounds.right, 1),
                                 farEdge(bounds.bottom, 1)};
  }
  // A frame can pass pictureSide and still vanish here, as its edges are rounded separately. At 4
  // pixels per millimetre, edges 15 and 29 make a picture 1 pixel wide, but lie at 0.6 and 1.16
  // and both round to 1.
  if (decoded.start.deviceFrame.right <= decoded.start.deviceFrame.left ||
      decoded.start.deviceFrame.bottom <= decoded.start.deviceFrame.top) {
    fail(name, "its frame covers no device pixel");
  }
  decoded.start.mapMode = meta::MapMode::Text;

  // The state refers to decoded.records rather than owning a list, so decoded must outlive it. The
  // header's handle count sizes the table, and handle 0 counts towards it.
  EmfState state{decoded.records,
                 ObjectTable(std::min<std::size_t>(file.u16(kEmrHeader_nHandles), kMaxObjects))};
  std::size_t at = headerSize;
  bool ended = false;
  // Records are numbered from 1 in error messages and the header was the first, so the walk starts
  // at 2. It stops at the end record; bytes after that are not looked at.
  for (std::size_t index = 2; !ended; ++index) {
    if (!file.has(at, kRecordHeader)) failWithoutEnd(name, at);
    const std::uint32_t type = file.u32(at + kEmr_iType);
    const std::uint32_t size = file.u32(at + kEmr_nSize);
    // A size of 0 would keep the walk on the same record forever, and one under 8 would start the
    // next record inside this one's type and size.
    if (size < kRecordHeader || size % 4 != 0) {
      failRecordSize(name, index, at, size, "a record has at least 8, a multiple of 4");
    }
    // Done before decoding, so that the fields handed on lie inside the file and adding size to at
    // cannot run past its end.
    checkRecordInFile(file, index, at, size, name);
    if (type == kEmrEof) {
      ended = true;
    } else if (type == kEmrHeader) {
      fail(name, "record " + std::to_string(index) + " is a second header");
    } else {
      decodeEmfRecord(RecordFields(file, at, size, RecordFormat::Enhanced, type, index, name),
                      state);
    }
    at += size;
  }
  return decoded;
}

}  // namespace vorrelind::meta_detail
