/*
 * Turns the bytes of an enhanced metafile into a Decoded: a picture size, a starting device state
 * and a list of meta records. decodeEmf checks the header first, works out the size and the device
 * frame, then walks the records in file order and hands them to decodeRecord through a
 * bounds-checked Record view. Creation records fill an object table that later selections and
 * deletions refer to by handle, so the records cannot be decoded out of order. Wrong sizes and
 * counts end in fail, which does not return, while record types without a case are passed over.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/metafile_bytes.h"
#include "imaging/metafile_reader.h"

namespace vorrelind::meta_detail {

namespace {

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kHeaderSize = 88;
constexpr std::size_t kRecordHeader = 8;  // type, then size in bytes
// Handles beyond this are ignored rather than given a table slot.
constexpr std::size_t kMaxObjects = 65536;
constexpr std::uint32_t kStockObject = 0x80000000;
// Below the end of the 32-bit range, so a coordinate that passes this limit converts from double
// to int32_t without overflow.
constexpr double kMaxDeviceCoordinate = 1 << 30;

// The numbers stored in the file. The 16-bit types 85 to 91 follow the same order as the long
// types 2 to 8, 83 apart, and decodeRecord relies on that for 85 to 89.
enum Type : std::uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kMoveToEx = 27,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kCreatePalette = 49,
  kLineTo = 54,
  kBitBlt = 76,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
};

// Raster operations that need no source image. The kBitBlt case turns these three into fills and
// draws nothing for other codes.
constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;

// The 16-bit records of the enhanced format carry short coordinates, the others long ones.
enum class Coordinates { Short, Long };
std::size_t bytesPerPoint(Coordinates c) {
  return c == Coordinates::Long ? 8 : 4;
}
enum class Figure { Open, Closed };

// One record, type and size included; reads are checked against the record's size.
class Record {
 public:
  // Keeps references to file and name, so a Record must not outlive them. The caller must already
  // have checked that size bytes from at lie inside the file, because the reads below compare only
  // with size.
  Record(const ByteView& file, std::size_t at, std::size_t size, const std::string& name,
         std::size_t index)
      : file_(file), at_(at), size_(size), name_(name), index_(index) {}

  // Needs no check of its own: decodeEmf makes a Record only for sizes of at least 8 bytes.
  std::uint32_t type() const noexcept { return file_.u32(at_); }

  [[noreturn]] void refuse(const std::string& reason) const {
    fail(name_,
         "record " + std::to_string(index_) + " (type " + std::to_string(type()) + ") " + reason);
  }
  // Counts from the start of the record, type and size included: a u32 at offset 8 needs a record
  // of 12 bytes. The parameter has 64 bits so that callers can pass a 32-bit count times an
  // element size without wrapping.
  void need(std::uint64_t bytes) const {
    if (bytes > size_) {
      refuse("has " + std::to_string(size_) + " bytes but needs " + std::to_string(bytes));
    }
  }
  std::uint32_t u32(std::size_t offset) const {
    need(offset + 4);
    return file_.u32(at_ + offset);
  }
  std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
  std::int16_t i16(std::size_t offset) const {
    need(offset + 2);
    return file_.i16(at_ + offset);
  }
  std::uint8_t u8(std::size_t offset) const {
    need(offset + 1);
    return file_.u8(at_ + offset);
  }
  float f32(std::size_t offset) const {
    const std::uint32_t bits = u32(offset);
    float value;
    // Copies the bit pattern, since a cast would convert the integer's value and a pointer cast
    // would break the aliasing rules. NaN and infinity come through unchecked.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  meta::Point point(std::size_t offset) const { return {i32(offset), i32(offset + 4)}; }
  meta::Rect rect(std::size_t offset) const {
    return {i32(offset), i32(offset + 4), i32(offset + 8), i32(offset + 12)};
  }
  // count points of two 32-bit or 16-bit coordinates, from offset.
  std::vector<meta::Point> points(std::size_t offset, std::uint64_t count,
                                  Coordinates coordinates) const {
    const bool wide = coordinates == Coordinates::Long;
    const std::size_t each = bytesPerPoint(coordinates);
    // Runs before the vector is allocated, so a huge count in a small record is refused instead of
    // reserving memory for it. Three long points from offset 28 need 28 + 3 * 8 = 52 bytes.
    need(offset + count * each);
    std::vector<meta::Point> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t at = offset + i * each;
      out[i] = wide ? point(at) : meta::Point{i16(at), i16(at + 2)};
    }
    return out;
  }

 private:
  const ByteView& file_;
  std::size_t at_;
  std::size_t size_;
  const std::string& name_;
  std::size_t index_;
};

// The edge at origin + extent; a sum past the 32-bit range stops at its end.
std::int32_t farEdge(std::int32_t origin, std::int32_t extent) {
  // Added in 64 bits, because the sum of two 32-bit values can overflow before it could be
  // clamped.
  const std::int64_t edge = std::int64_t{origin} + extent;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, INT32_MIN, INT32_MAX));
}

// Reads the font from fixed offsets after one check for all 104 bytes. The orientation at offset
// 24 and the bytes from 35 to 39 are not carried over.
meta::Font fontFrom(const Record& r) {
  // LOGFONTW after the handle: height, width, escapement, orientation, weight, then bytes.
  r.need(12 + 28 + 64);
  meta::Font font;
  font.height = r.i32(12);
  font.width = r.i32(16);
  font.escapement = r.i32(20);
  font.weight = r.i32(28);
  font.italic = r.u8(32) != 0;
  font.underline = r.u8(33) != 0;
  font.strikeOut = r.u8(34) != 0;
  // The face name has room for 32 UTF-16 units. A zero unit ends it early; a name that fills all
  // 32 has no terminator, so the loop bound ends it.
  for (std::size_t i = 0; i < 32; ++i) {
    const auto c = static_cast<char16_t>(static_cast<std::uint16_t>(r.i16(40 + 2 * i)));
    if (c == 0) break;
    font.face.push_back(c);
  }
  return font;
}

// The objects every device has; a selection names them with the high bit set.
void selectStock(std::uint32_t id, std::vector<meta::Record>& out) {
  using meta::Brush, meta::BrushStyle, meta::Pen, meta::PenStyle;
  // Here id has already lost its high bit. Stock objects have no slot in the object table, so the
  // selection is written out with a ready-made value, and the stock fonts all become the default
  // meta::Font.
  switch (id) {
    case 0:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, clWhite}});
      break;
    case 1:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, 0xC0C0C0}});
      break;
    case 2:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, 0x808080}});
      break;
    case 3:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, 0x404040}});
      break;
    case 4:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, clBlack}});
      break;
    case 5:
      out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Null, clBlack}});
      break;
    case 6:
      out.emplace_back(meta::SelectPen{Pen{PenStyle::Solid, 0, clWhite}});
      break;
    case 7:
      out.emplace_back(meta::SelectPen{Pen{PenStyle::Solid, 0, clBlack}});
      break;
    case 8:
      out.emplace_back(meta::SelectPen{Pen{PenStyle::Null, 0, clBlack}});
      break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
      out.emplace_back(meta::SelectFont{meta::Font{}});
      break;
    default:
      break;  // palettes and unknown ids
  }
}

// What decodeRecord carries from one record to the next. records refers to the list inside the
// Decoded being built, which must therefore outlive this state; the object table is needed only
// while decoding.
struct EmfState {
  std::vector<meta::Record>& records;
  ObjectTable objects;
};

// Creation records have their handle at offset 8, so callers decode only the fields behind it.
void putObject(const Record& r, EmfState& s, Object object) {
  // Handle 0 stands for the metafile itself; a bad handle leaves the object unreachable.
  const std::uint32_t handle = r.u32(8);
  if (handle != 0) s.objects.put(handle, std::move(object));
}

// Layout: group count at 24, total points at 28, one 32-bit count per group from 32, then the
// points of all groups without gaps. Counts 3 and 4 put the table at bytes 32 to 39 and the points
// at 40; with short coordinates the second group starts at 40 + 3 * 4 = 52. Closed groups are
// gathered in one PolyPolygon, since they are filled together, while open ones become separate
// polylines.
void polyPoly(const Record& r, Coordinates coordinates, Figure figure,
              std::vector<meta::Record>& out) {
  const std::uint32_t count = r.u32(24);
  const std::uint32_t total = r.u32(28);
  // Checks the whole count table first, so that an oversized count is refused before the loop
  // starts.
  r.need(32 + std::uint64_t{count} * 4);
  // Summed in 64 bits: in 32 bits the counts 0xFFFFFFFF and 8 would wrap to 7 and wrongly match a
  // total of 7.
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += r.u32(32 + 4 * std::size_t{i});
  if (sum != total) r.refuse("lists point counts that do not add up to its total");
  std::size_t at = 32 + std::size_t{count} * 4;
  meta::PolyPolygon polys;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = r.u32(32 + 4 * std::size_t{i});
    std::vector<meta::Point> points = r.points(at, n, coordinates);
    // r.points has already refused a group that runs past the record, so the position stays inside
    // it.
    at += std::size_t{n} * bytesPerPoint(coordinates);
    if (figure == Figure::Closed) {
      polys.polygons.push_back(std::move(points));
    } else {
      out.emplace_back(meta::Polyline{std::move(points)});
    }
  }
  // A closed record with no groups still adds an empty PolyPolygon; an open one adds nothing.
  if (figure == Figure::Closed) out.emplace_back(std::move(polys));
}

// Translates one record into zero, one or several meta records. Offsets count from the record's
// start, so the first field after type and size is at 8. Reads go through Record, so a record too
// short for its type is refused, not read past its end.
void decodeRecord(const Record& r, EmfState& s) {
  auto& out = s.records;
  switch (r.type()) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16: {
      const bool wide = r.type() < kPolyBezier16;
      // Maps a 16-bit type to its long twin so that one inner switch serves both: kPolyline16 is
      // 87, and 87 - (85 - 2) = 4, which is kPolyline.
      const std::uint32_t kind = wide ? r.type() : r.type() - (kPolyBezier16 - kPolyBezier);
      // The bounding rectangle at 8 to 23 is skipped; the count is at 24 and the points start at
      // 28.
      std::vector<meta::Point> points =
          r.points(28, r.u32(24), wide ? Coordinates::Long : Coordinates::Short);
      switch (kind) {
        case kPolyBezier:
          out.emplace_back(meta::PolyBezier{std::move(points)});
          break;
        case kPolygon:
          out.emplace_back(meta::Polygon{std::move(points)});
          break;
        case kPolyline:
          out.emplace_back(meta::Polyline{std::move(points)});
          break;
        case kPolyBezierTo:
          out.emplace_back(meta::PolyBezierTo{std::move(points)});
          break;
        // Only kPolylineTo is left here. It becomes one LineTo per point, each going on from where
        // the one before ended.
        default:
          for (const meta::Point& p : points) out.emplace_back(meta::LineTo{p});
          break;
      }
      break;
    }
    case kPolyPolyline:
    case kPolyPolygon:
      polyPoly(r, Coordinates::Long, r.type() == kPolyPolygon ? Figure::Closed : Figure::Open, out);
      break;
    case kPolyPolyline16:
    case kPolyPolygon16:
      polyPoly(r, Coordinates::Short, r.type() == kPolyPolygon16 ? Figure::Closed : Figure::Open,
               out);
      break;
    case kSetWindowExtEx:
      out.emplace_back(meta::SetWindowExt{r.point(8)});
      break;
    case kSetWindowOrgEx:
      out.emplace_back(meta::SetWindowOrg{r.point(8)});
      break;
    case kSetViewportExtEx:
      out.emplace_back(meta::SetViewportExt{r.point(8)});
      break;
    case kSetViewportOrgEx:
      out.emplace_back(meta::SetViewportOrg{r.point(8)});
      break;
    case kSetPixelV:
      out.emplace_back(meta::SetPixel{r.point(8), colorOf(r.u32(16))});
      break;
    case kSetMapMode: {
      const std::uint32_t mode = r.u32(8);
      // Checked before the cast, so that no value outside 1 to 8 becomes a MapMode. Such a record
      // is dropped and the earlier mode stays in force.
      if (mode >= 1 && mode <= 8) {
        out.emplace_back(meta::SetMapMode{static_cast<meta::MapMode>(mode)});
      }
      break;
    }
    case kSetBkMode:
      // Only 2 means opaque; other values are taken as transparent.
      out.emplace_back(
          meta::SetBkMode{r.u32(8) == 2 ? meta::BkMode::Opaque : meta::BkMode::Transparent});
      break;
    case kSetPolyFillMode:
      out.emplace_back(meta::SetPolyFillMode{r.u32(8) == 2 ? meta::FillMode::Winding
                                                           : meta::FillMode::Alternate});
      break;
    case kSetTextAlign:
      out.emplace_back(meta::SetTextAlign{r.u32(8)});
      break;
    case kSetTextColor:
      out.emplace_back(meta::SetTextColor{colorOf(r.u32(8))});
      break;
    case kSetBkColor:
      out.emplace_back(meta::SetBkColor{colorOf(r.u32(8))});
      break;
    case kMoveToEx:
      out.emplace_back(meta::MoveTo{r.point(8)});
      break;
    case kLineTo:
      out.emplace_back(meta::LineTo{r.point(8)});
      break;
    case kSaveDc:
      out.emplace_back(meta::SaveDC{});
      break;
    case kRestoreDc:
      // Read as signed, since a restore may give a negative number that counts back from the
      // current state.
      out.emplace_back(meta::RestoreDC{r.i32(8)});
      break;
    case kSetWorldTransform:
    case kModifyWorldTransform: {
      // Both record types hold the six floats at 8 to 31. Only the modify record goes on with a
      // mode at 32, so that field must not be read for a plain set.
      const meta::XForm form{r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28)};
      meta::WorldChange change = meta::WorldChange::Set;
      if (r.type() == kModifyWorldTransform) {
        switch (r.u32(32)) {
          case 1:
            change = meta::WorldChange::Identity;
            break;
          case 2:
            change = meta::WorldChange::LeftMultiply;
            break;
          case 3:
            change = meta::WorldChange::RightMultiply;
            break;
          case 4:
            change = meta::WorldChange::Set;
            break;
          // An unknown mode leaves the transform alone: the return drops the whole record.
          default:
            return;
        }
      }
      out.emplace_back(meta::ModifyWorldTransform{form, change});
      break;
    }
    case kSelectObject: {
      const std::uint32_t handle = r.u32(8);
      // The high bit tells stock objects from table handles: 0x80000005 is stock object 5, the
      // null brush, while 5 is slot 5 of the table.
      if (handle & kStockObject) {
        selectStock(handle & ~kStockObject, out);
      } else {
        s.objects.select(handle, out);
      }
      break;
    }
    case kDeleteObject:
      s.objects.remove(r.u32(8));
      break;
    case kCreatePen:
      // The width is a point in this record. Its x at 16 is used, its y at 20 is skipped, and the
      // colour follows at 24.
      putObject(r, s, meta::Pen{penStyle(r.u32(12)), r.i32(16), colorOf(r.u32(24))});
      break;
    case kExtCreatePen:
      // Four fields about a pattern bitmap stand between the handle and the style here, so the
      // style is at 28, the width at 32 and, after the brush style, the colour at 40.
      putObject(r, s, meta::Pen{penStyle(r.u32(28)), r.i32(32), colorOf(r.u32(40))});
      break;
    case kCreateBrushIndirect:
      putObject(r, s, brush(r.u32(12), r.u32(16), r.u32(20)));
      break;
    case kExtCreateFontIndirectW:
      putObject(r, s, fontFrom(r));
      break;
    case kCreatePalette:
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
      // These objects have no drawable counterpart here, but their handles are still entered, with
      // an empty value, so that the table knows of them.
      putObject(r, s, std::monostate{});
      break;
    case kEllipse:
      out.emplace_back(meta::Ellipse{r.rect(8)});
      break;
    case kRectangle:
      out.emplace_back(meta::Rectangle{r.rect(8)});
      break;
    case kRoundRect:
      out.emplace_back(meta::RoundRect{r.rect(8), r.point(24)});
      break;
    case kArc:
    case kChord:
    case kPie: {
      // The three types share one layout, the rectangle at 8 and the two radial points at 24 and
      // 32, and differ only in how the curve is closed.
      const auto kind = r.type() == kArc   ? meta::ArcKind::Arc
                        : r.type() == kPie ? meta::ArcKind::Pie
                                           : meta::ArcKind::Chord;
      out.emplace_back(meta::Arc{kind, r.rect(8), r.point(24), r.point(32)});
      break;
    }
    case kBitBlt: {
      // A blit without a source bitmap is a fill; with one it is an image, not drawn.
      const meta::Rect dest{r.i32(24), r.i32(28), farEdge(r.i32(24), r.i32(32)),
                            farEdge(r.i32(28), r.i32(36))};
      const std::uint32_t rop = r.u32(40);
      // The field at 88 is the size of the source bitmap's header, so a value other than zero
      // means that there is a source.
      if (r.u32(88) != 0) break;
      if (rop == kPatCopy) out.emplace_back(meta::FillRect{dest, meta::FillSource::Brush});
      if (rop == kBlackness) out.emplace_back(meta::FillRect{dest, meta::FillSource::Black});
      if (rop == kWhiteness) out.emplace_back(meta::FillRect{dest, meta::FillSource::White});
      break;
    }
    case kExtTextOutA:
    case kExtTextOutW: {
      const bool wide = r.type() == kExtTextOutW;
      const meta::Point at = r.point(36);
      const std::uint32_t count = r.u32(44);
      // The text position counts from the start of the record, not from this field.
      const std::uint32_t offset = r.u32(48);
      // Comes before the string is allocated, so count cannot ask for more than the record holds.
      // Five wide characters at offset 76 need 76 + 5 * 2 = 86 bytes; five narrow ones need 81.
      r.need(std::uint64_t{offset} + std::uint64_t{count} * (wide ? 2 : 1));
      std::u16string text(count, u'\0');
      for (std::size_t i = 0; i < text.size(); ++i) {
        // Wide text is copied unit by unit; in narrow text each byte becomes the UTF-16 unit of
        // the same value, with no code page applied.
        text[i] = wide ? static_cast<char16_t>(static_cast<std::uint16_t>(r.i16(offset + 2 * i)))
                       : static_cast<char16_t>(r.u8(offset + i));
      }
      if (!text.empty()) out.emplace_back(meta::TextOut{at, std::move(text)});
      break;
    }
    default:
      break;  // not drawn: bitmaps, paths, clipping, palettes, comments
  }
}

}  // namespace

// Needs 44 bytes because the signature is the four bytes at 40. The length test must come first,
// as the reads behind it depend on it.
bool isEmf(std::span<const std::uint8_t> bytes) noexcept {
  const ByteView file(bytes);
  return file.has(0, 44) && file.u32(0) == kHeader && file.u32(40) == kSignature;
}

// Gets the size and start state from the header, then decodes records until the end-of-file
// record. It returns only after that record has been reached, so a truncated file never gives a
// partial picture.
Decoded decodeEmf(std::span<const std::uint8_t> bytes, const std::string& name) {
  const ByteView file(bytes);
  if (!isEmf(bytes)) fail(name, "it does not start with an enhanced metafile header");
  const std::uint32_t headerSize = file.u32(4);
  // The minimum of 88 covers the fixed fields read below, the last of them at 84. Longer headers
  // are accepted and their extra bytes skipped, because the first record is looked for at
  // headerSize.
  if (headerSize < kHeaderSize || headerSize % 4 != 0 || !file.has(0, headerSize)) {
    fail(name, "its header claims " + std::to_string(headerSize) + " bytes (at least " +
                   std::to_string(kHeaderSize) + ", a multiple of 4, within the " +
                   std::to_string(bytes.size()) + "-byte file)");
  }
  const meta::Rect bounds{file.i32(8), file.i32(12), file.i32(16), file.i32(20)};
  const meta::Rect frame{file.i32(24), file.i32(28), file.i32(32), file.i32(36)};
  const std::int32_t devicePixelsX = file.i32(72);
  const std::int32_t devicePixelsY = file.i32(76);
  const std::int32_t deviceMmX = file.i32(80);
  const std::int32_t deviceMmY = file.i32(84);
  // Must come before the divisions below; it also keeps both scales positive, so that scaling
  // cannot swap the edges of the frame.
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
    // One inch is 2540 hundredths of a millimetre, so a frame 2540 wide gives a picture 96 pixels
    // wide.
    constexpr double kPixelsPerHundredthMm = 96 / 2540.0;
    decoded.width = pictureSide(frameWidth * kPixelsPerHundredthMm, name, "width");
    decoded.height = pictureSide(frameHeight * kPixelsPerHundredthMm, name, "height");
    const double toDeviceX = decoded.start.pixelsPerMmX / 100;
    const double toDeviceY = decoded.start.pixelsPerMmY / 100;
    // Rounds to a whole device pixel and checks the range before the cast, which would be
    // undefined for a value that does not fit. The negated comparison refuses NaN too.
    const auto scaled = [&name](double v) {
      const double rounded = std::nearbyint(v);
      if (!(std::abs(rounded) <= kMaxDeviceCoordinate)) {
        fail(name, "its frame lies outside the coordinates a device has");
      }
      return static_cast<std::int32_t>(rounded);
    };
    // The same frame in pixels of the reference device, not at 96 dots per inch: at 4 pixels per
    // millimetre a right edge of 2540 becomes 101.6, rounded to 102, though the picture is 96
    // wide.
    decoded.start.deviceFrame = {scaled(frame.left * toDeviceX), scaled(frame.top * toDeviceY),
                                 scaled(frame.right * toDeviceX), scaled(frame.bottom * toDeviceY)};
  } else {
    // The bounds include their last pixel, hence the 1: from 0 to 99 is 100 pixels. The
    // subtraction is done in double, where 32-bit edges cannot overflow.
    decoded.width = pictureSide(static_cast<double>(bounds.right) - bounds.left + 1, name, "width");
    decoded.height =
        pictureSide(static_cast<double>(bounds.bottom) - bounds.top + 1, name, "height");
    // The device frame excludes its right and bottom edges, so they move out by one; farEdge stops
    // at the largest 32-bit value.
    decoded.start.deviceFrame = {bounds.left, bounds.top, farEdge(bounds.right, 1),
                                 farEdge(bounds.bottom, 1)};
  }
  // A frame that is not empty in hundredths can still round to nothing: from 0 to 10 at 4 pixels
  // per millimetre, both edges become 0.
  if (decoded.start.deviceFrame.right <= decoded.start.deviceFrame.left ||
      decoded.start.deviceFrame.bottom <= decoded.start.deviceFrame.top) {
    fail(name, "its frame covers no device pixel");
  }
  decoded.start.mapMode = meta::MapMode::Text;

  // The header's handle count, 16 bits at offset 56, sets the size of the object table.
  EmfState state{decoded.records, ObjectTable(std::min<std::size_t>(file.u16(56), kMaxObjects))};
  std::size_t at = headerSize;
  bool ended = false;
  // Starts at 2 because the header is record 1; the number is used only in messages.
  for (std::size_t index = 2; !ended; ++index) {
    if (!file.has(at, kRecordHeader)) {
      fail(name,
           "its records end at byte " + std::to_string(at) + " without an end-of-file record");
    }
    const std::uint32_t type = file.u32(at);
    const std::uint32_t size = file.u32(at + 4);
    // The lower limit also keeps the loop moving: a size of 0 would read the same record for ever.
    if (size < kRecordHeader || size % 4 != 0) {
      fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                     std::to_string(size) + " bytes (a record has at least 8, a multiple of 4)");
    }
    // This is the guarantee that Record's own checks build on: the whole record lies inside the
    // file.
    if (!file.has(at, size)) {
      fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                     std::to_string(size) + " bytes, past the end of the " +
                     std::to_string(bytes.size()) + "-byte file");
    }
    // Stops the walk, so bytes after the end-of-file record are not looked at.
    if (type == kEof) {
      ended = true;
    } else if (type == kHeader) {
      fail(name, "record " + std::to_string(index) + " is a second header");
    } else {
      decodeRecord(Record(file, at, size, name, index), state);
    }
    at += size;
  }
  return decoded;
}

}  // namespace vorrelind::meta_detail
