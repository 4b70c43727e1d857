#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/metafile_bytes.h"
#include "imaging/metafile_reader.h"

namespace vorrelind::meta_detail {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kRecordHeader = 6;  // size in words, then the function
// Object indices of a Windows metafile are 16-bit.
constexpr std::size_t kMaxObjects = 65535;
constexpr double kDevicePixelsPerInch = 96;
constexpr const char* kTableFull = "creates more objects than a metafile can hold";

enum Function : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetPolyFillMode = 0x0106,
  kRestoreDc = 0x0127,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kCreatePatternBrush = 0x01F9,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kEllipse = 0x0418,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kTextOut = 0x0521,
  kPolyPolygon = 0x0538,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kCreateRegion = 0x06FF,
  kArc = 0x0817,
  kPie = 0x081A,
  kChord = 0x0830,
  kExtTextOut = 0x0A32,
};

constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;

std::string hex(std::uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x0000";
  for (int i = 5; i >= 2; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return s;
}

// One record's parameters: the words after the function. Reads are checked against the record.
class Params {
 public:
  Params(const ByteView& file, std::size_t at, std::size_t size, const std::string& name,
         std::size_t index, std::uint16_t function)
      : file_(file), at_(at), size_(size), name_(name), index_(index), function_(function) {}

  std::size_t size() const noexcept { return size_; }

  [[noreturn]] void refuse(const std::string& reason) const {
    fail(name_,
         "record " + std::to_string(index_) + " (function " + hex(function_) + ") " + reason);
  }
  // Throws unless the record holds `bytes` bytes of parameters.
  void need(std::uint64_t bytes) const {
    if (bytes > size_) {
      refuse("has " + std::to_string(size_) + " bytes of parameters but needs " +
             std::to_string(bytes));
    }
  }
  std::int16_t i16(std::size_t word) const {
    need(word * 2 + 2);
    return file_.i16(at_ + word * 2);
  }
  std::uint16_t u16(std::size_t word) const { return static_cast<std::uint16_t>(i16(word)); }
  std::uint32_t u32(std::size_t word) const {
    need(word * 2 + 4);
    return file_.u32(at_ + word * 2);
  }
  std::uint8_t byte(std::size_t offset) const {
    need(offset + 1);
    return file_.u8(at_ + offset);
  }
  // A point stored y first, then x, as most records do.
  meta::Point yx(std::size_t word) const { return {i16(word + 1), i16(word)}; }
  meta::Point xy(std::size_t word) const { return {i16(word), i16(word + 1)}; }
  // A rectangle stored bottom, right, top, left.
  meta::Rect rectBrtl(std::size_t word) const {
    return {i16(word + 3), i16(word + 2), i16(word + 1), i16(word)};
  }
  std::vector<meta::Point> points(std::size_t word, std::int64_t count) const {
    if (count < 0) refuse("has a negative point count");
    need(word * 2 + static_cast<std::uint64_t>(count) * 4);
    std::vector<meta::Point> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = xy(word + 2 * i);
    return out;
  }
  std::u16string text(std::size_t offset, std::size_t length) const {
    need(offset + length);
    std::u16string out(length, u'\0');
    // Text is 8-bit in the writer's code page; it is read as Latin-1.
    for (std::size_t i = 0; i < length; ++i) out[i] = file_.u8(at_ + offset + i);
    return out;
  }

 private:
  const ByteView& file_;
  std::size_t at_;
  std::size_t size_;
  const std::string& name_;
  std::size_t index_;
  std::uint16_t function_;
};

meta::Font fontFrom(const Params& p) {
  meta::Font font;
  font.height = p.i16(0);
  font.width = p.i16(1);
  font.escapement = p.i16(2);
  font.weight = p.i16(4);
  font.italic = p.byte(10) != 0;
  font.underline = p.byte(11) != 0;
  font.strikeOut = p.byte(12) != 0;
  // The face name: up to 32 bytes, ended by a zero or by the record.
  for (std::size_t i = 18; i < 18 + 32 && i < p.size(); ++i) {
    const std::uint8_t c = p.byte(i);
    if (c == 0) break;
    font.face.push_back(c);
  }
  return font;
}

struct WmfState {
  std::vector<meta::Record>& records;
  ObjectTable objects;
  bool haveWindowExt = false;
  meta::Point windowOrg;
  meta::Point windowExt;
};

void decodeRecord(const Params& p, std::uint16_t function, WmfState& s) {
  auto& out = s.records;
  switch (function) {
    case kSaveDc:
      out.emplace_back(meta::SaveDC{});
      break;
    case kRestoreDc:
      out.emplace_back(meta::RestoreDC{p.i16(0)});
      break;
    case kSetBkMode:
      out.emplace_back(
          meta::SetBkMode{p.u16(0) == 2 ? meta::BkMode::Opaque : meta::BkMode::Transparent});
      break;
    case kSetMapMode: {
      const std::uint16_t mode = p.u16(0);
      if (mode >= 1 && mode <= 8) out.emplace_back(meta::SetMapMode{meta::MapMode{mode}});
      break;
    }
    case kSetPolyFillMode:
      out.emplace_back(meta::SetPolyFillMode{p.u16(0) == 2 ? meta::FillMode::Winding
                                                           : meta::FillMode::Alternate});
      break;
    case kSetTextAlign:
      out.emplace_back(meta::SetTextAlign{p.u16(0)});
      break;
    case kSetBkColor:
      out.emplace_back(meta::SetBkColor{colorOf(p.u32(0))});
      break;
    case kSetTextColor:
      out.emplace_back(meta::SetTextColor{colorOf(p.u32(0))});
      break;
    case kSetWindowOrg:
      s.windowOrg = p.yx(0);
      out.emplace_back(meta::SetWindowOrg{s.windowOrg});
      break;
    case kSetWindowExt:
      if (!s.haveWindowExt) {
        s.haveWindowExt = true;
        s.windowExt = p.yx(0);
      }
      out.emplace_back(meta::SetWindowExt{p.yx(0)});
      break;
    case kSetViewportOrg:
    case kSetViewportExt:
    case kOffsetViewportOrg:
      // The viewport is the player's: it places the picture where it is shown. Values a file
      // brings are in the units of a device it was made on, and would move or cut the picture.
      break;
    case kOffsetWindowOrg:
      out.emplace_back(meta::OffsetWindowOrg{p.yx(0)});
      break;
    case kLineTo:
      out.emplace_back(meta::LineTo{p.yx(0)});
      break;
    case kMoveTo:
      out.emplace_back(meta::MoveTo{p.yx(0)});
      break;
    case kPolygon:
      out.emplace_back(meta::Polygon{p.points(1, p.i16(0))});
      break;
    case kPolyline:
      out.emplace_back(meta::Polyline{p.points(1, p.i16(0))});
      break;
    case kPolyPolygon: {
      const std::size_t count = p.u16(0);
      p.need(2 + count * 2);
      meta::PolyPolygon poly;
      std::size_t word = 1 + count;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t n = p.u16(1 + i);
        poly.polygons.push_back(p.points(word, n));
        word += 2 * std::size_t{n};
      }
      out.emplace_back(std::move(poly));
      break;
    }
    case kEllipse:
      out.emplace_back(meta::Ellipse{p.rectBrtl(0)});
      break;
    case kRectangle:
      out.emplace_back(meta::Rectangle{p.rectBrtl(0)});
      break;
    case kRoundRect:
      out.emplace_back(meta::RoundRect{p.rectBrtl(2), p.yx(0)});
      break;
    case kArc:
    case kPie:
    case kChord: {
      const auto kind = function == kArc   ? meta::ArcKind::Arc
                        : function == kPie ? meta::ArcKind::Pie
                                           : meta::ArcKind::Chord;
      out.emplace_back(meta::Arc{kind, p.rectBrtl(4), p.yx(2), p.yx(0)});
      break;
    }
    case kSetPixel:
      out.emplace_back(meta::SetPixel{p.yx(2), colorOf(p.u32(0))});
      break;
    case kPatBlt: {
      const std::uint32_t rop = p.u32(0);
      const meta::Point size = p.yx(2);
      const meta::Point at = p.yx(4);
      const meta::Rect box{at.x, at.y, at.x + size.x, at.y + size.y};
      if (rop == kPatCopy) out.emplace_back(meta::FillRect{box, meta::FillSource::Brush});
      if (rop == kBlackness) out.emplace_back(meta::FillRect{box, meta::FillSource::Black});
      if (rop == kWhiteness) out.emplace_back(meta::FillRect{box, meta::FillSource::White});
      break;
    }
    case kTextOut: {
      const std::int16_t length = p.i16(0);
      if (length < 0) p.refuse("has a negative text length");
      const std::size_t padded = (static_cast<std::size_t>(length) + 1) & ~std::size_t{1};
      const std::size_t after = 1 + padded / 2;
      out.emplace_back(meta::TextOut{p.yx(after), p.text(2, static_cast<std::size_t>(length))});
      break;
    }
    case kExtTextOut: {
      const meta::Point at = p.yx(0);
      const std::int16_t length = p.i16(2);
      const std::uint16_t options = p.u16(3);
      // ETO_OPAQUE and ETO_CLIPPED bring a rectangle before the text.
      const std::size_t textAt = (options & 0x6) != 0 ? 16 : 8;
      if (length > 0) {
        out.emplace_back(meta::TextOut{at, p.text(textAt, static_cast<std::size_t>(length))});
      }
      break;
    }
    case kCreatePenIndirect: {
      const meta::Pen pen{penStyle(p.u16(0)), p.i16(1), colorOf(p.u32(3))};
      if (!s.objects.addToFreeSlot(pen)) p.refuse(kTableFull);
      break;
    }
    case kCreateBrushIndirect:
      if (!s.objects.addToFreeSlot(brush(p.u16(0), p.u32(1), p.u16(3)))) p.refuse(kTableFull);
      break;
    case kCreateFontIndirect:
      p.need(18);
      if (!s.objects.addToFreeSlot(fontFrom(p))) p.refuse(kTableFull);
      break;
    case kCreatePalette:
    case kCreatePatternBrush:
    case kDibCreatePatternBrush:
    case kCreateRegion:
      if (!s.objects.addToFreeSlot(std::monostate{})) p.refuse(kTableFull);
      break;
    case kSelectObject:
      s.objects.select(p.u16(0), out);
      break;
    case kDeleteObject:
      s.objects.remove(p.u16(0));
      break;
    default:
      break;  // not drawn: bitmaps, clipping, palettes, escapes
  }
}

}  // namespace

Decoded decodeWmf(std::span<const std::uint8_t> bytes, const std::string& name) {
  const ByteView file(bytes);
  Decoded decoded;
  std::size_t at = 0;
  bool placeable = false;
  meta::Rect bbox;
  std::uint16_t unitsPerInch = 0;
  if (file.has(0, 4) && file.u32(0) == kPlaceableKey) {
    if (!file.has(0, kPlaceableSize)) fail(name, "its placeable header is cut short");
    placeable = true;
    // The header's checksum is not checked: writers get it wrong at times, and every field
    // it covers is checked on its own.
    bbox = {file.i16(6), file.i16(8), file.i16(10), file.i16(12)};
    unitsPerInch = file.u16(14);
    if (unitsPerInch == 0) fail(name, "its placeable header gives 0 units per inch");
    at = kPlaceableSize;
  }
  if (!file.has(at, kHeaderSize)) {
    fail(name,
         "the file has " + std::to_string(bytes.size()) + " bytes, too few for a metafile header");
  }
  const std::uint16_t type = file.u16(at);
  const std::uint16_t headerWords = file.u16(at + 2);
  const std::uint16_t version = file.u16(at + 4);
  if ((type != 1 && type != 2) || headerWords != kHeaderSize / 2 ||
      (version != 0x0100 && version != 0x0300)) {
    fail(name,
         "it starts with neither a Windows metafile header nor an enhanced metafile "
         "header");
  }
  at += kHeaderSize;

  WmfState state{decoded.records, ObjectTable(kMaxObjects), false, {}, {}};
  bool ended = false;
  for (std::size_t index = 1; !ended; ++index) {
    if (!file.has(at, kRecordHeader)) {
      fail(name,
           "its records end at byte " + std::to_string(at) + " without an end-of-file record");
    }
    const std::uint64_t size = std::uint64_t{file.u32(at)} * 2;
    const std::uint16_t function = file.u16(at + 4);
    if (size < kRecordHeader) {
      fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                     std::to_string(size) + " bytes (a record has at least 6)");
    }
    if (!file.has(at, size)) {
      fail(name, "record " + std::to_string(index) + " at byte " + std::to_string(at) + " claims " +
                     std::to_string(size) + " bytes, past the end of the " +
                     std::to_string(bytes.size()) + "-byte file");
    }
    if (function == kEof) {
      ended = true;
    } else {
      const Params params(file, at + kRecordHeader, static_cast<std::size_t>(size) - kRecordHeader,
                          name, index, function);
      decodeRecord(params, function, state);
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
