#include "imaging/metafile/wmf_records.h"

#include <optional>
#include <string>
#include <utility>

namespace vorrelind::meta_detail {

namespace {

// Field offsets in bytes from a record's first parameter (after RecordSize and RecordFunction),
// after the format's record and field names; records of one layout share the names of the
// first. Points are mostly stored y first, rectangles bottom, right, top, left.

// META_SETWINDOWORG; META_SETWINDOWEXT, _OFFSETWINDOWORG, _MOVETO and _LINETO alike.
constexpr std::size_t kMetaSetWindowOrg_Y = 0;
// The records of one value hold it first: META_SETMAPMODE's MapMode, META_SETBKCOLOR's
// ColorRef, META_RESTOREDC's nSavedDC, ...
constexpr std::size_t kMetaSetMapMode_MapMode = 0;
// META_SELECTOBJECT; META_DELETEOBJECT alike.
constexpr std::size_t kMetaSelectObject_ObjectIndex = 0;
// META_CREATEPENINDIRECT's LogPen.
constexpr std::size_t kMetaCreatePenIndirect_PenStyle = 0;
constexpr std::size_t kMetaCreatePenIndirect_Width = 2;
constexpr std::size_t kMetaCreatePenIndirect_ColorRef = 6;
// META_CREATEBRUSHINDIRECT's LogBrush.
constexpr std::size_t kMetaCreateBrushIndirect_BrushStyle = 0;
constexpr std::size_t kMetaCreateBrushIndirect_ColorRef = 2;
constexpr std::size_t kMetaCreateBrushIndirect_BrushHatch = 6;
// META_CREATEFONTINDIRECT's Font.
constexpr std::size_t kMetaCreateFontIndirect_Height = 0;
constexpr std::size_t kMetaCreateFontIndirect_Width = 2;
constexpr std::size_t kMetaCreateFontIndirect_Escapement = 4;
constexpr std::size_t kMetaCreateFontIndirect_Weight = 8;
constexpr std::size_t kMetaCreateFontIndirect_Italic = 10;
constexpr std::size_t kMetaCreateFontIndirect_Underline = 11;
constexpr std::size_t kMetaCreateFontIndirect_StrikeOut = 12;
constexpr std::size_t kMetaCreateFontIndirect_Facename = 18;
constexpr std::size_t kFacenameBytes = 32;
// META_POLYGON; META_POLYLINE alike.
constexpr std::size_t kMetaPolygon_NumberofPoints = 0;
constexpr std::size_t kMetaPolygon_aPoints = 2;
// META_POLYPOLYGON: the count of each polygon, then all their points.
constexpr std::size_t kMetaPolyPolygon_NumberofPolygons = 0;
constexpr std::size_t kMetaPolyPolygon_aPointsPerPolygon = 2;
// META_RECTANGLE; META_ELLIPSE alike.
constexpr std::size_t kMetaRectangle_BottomRect = 0;
constexpr std::size_t kMetaRoundRect_Height = 0;
constexpr std::size_t kMetaRoundRect_BottomRect = 4;
// META_ARC; META_PIE and META_CHORD alike.
constexpr std::size_t kMetaArc_YEndArc = 0;
constexpr std::size_t kMetaArc_YStartArc = 4;
constexpr std::size_t kMetaArc_BottomRect = 8;
constexpr std::size_t kMetaSetPixel_ColorRef = 0;
constexpr std::size_t kMetaSetPixel_Y = 4;
constexpr std::size_t kMetaPatBlt_RasterOperation = 0;
constexpr std::size_t kMetaPatBlt_Height = 4;
constexpr std::size_t kMetaPatBlt_YLeft = 8;
// META_TEXTOUT: the string, padded to whole words, then YStart and XStart.
constexpr std::size_t kMetaTextOut_StringLength = 0;
constexpr std::size_t kMetaTextOut_String = 2;
constexpr std::size_t kMetaExtTextOut_Y = 0;
constexpr std::size_t kMetaExtTextOut_StringLength = 4;
constexpr std::size_t kMetaExtTextOut_fwOpts = 6;
// The string follows the optional Rectangle.
constexpr std::size_t kMetaExtTextOut_Rectangle = 8;
constexpr std::size_t kRectangleBytes = 8;
// ETO_OPAQUE and ETO_CLIPPED: the record holds the Rectangle.
constexpr std::uint16_t kEtoRectangle = 0x6;

constexpr const char* kTableFull = "creates more objects than a metafile can hold";

// ---- objects: creation, selection and deletion

meta::Font fontFrom(const RecordFields& r) {
  r.need(kMetaCreateFontIndirect_Facename);
  meta::Font font;
  font.height = r.i16(kMetaCreateFontIndirect_Height);
  font.width = r.i16(kMetaCreateFontIndirect_Width);
  font.escapement = r.i16(kMetaCreateFontIndirect_Escapement);
  font.weight = r.i16(kMetaCreateFontIndirect_Weight);
  font.italic = r.u8(kMetaCreateFontIndirect_Italic) != 0;
  font.underline = r.u8(kMetaCreateFontIndirect_Underline) != 0;
  font.strikeOut = r.u8(kMetaCreateFontIndirect_StrikeOut) != 0;
  // The face name: up to 32 bytes, ended by a zero or by the record.
  constexpr std::size_t first = kMetaCreateFontIndirect_Facename;
  for (std::size_t i = first; i < first + kFacenameBytes && i < r.size(); ++i) {
    const std::uint8_t c = r.u8(i);
    if (c == 0) break;
    font.face.push_back(c);
  }
  return font;
}

// Into the lowest free slot, as the format numbers its objects.
void addObject(const RecordFields& r, WmfState& s, Object object) {
  if (!s.objects.addToFreeSlot(std::move(object))) r.refuse(kTableFull);
}

bool objectRecord(const RecordFields& r, WmfState& s) {
  switch (r.kind()) {
    case kMetaCreatePenIndirect: {
      const meta::Pen pen{penStyle(r.u16(kMetaCreatePenIndirect_PenStyle)),
                          r.i16(kMetaCreatePenIndirect_Width),
                          colorOf(r.u32(kMetaCreatePenIndirect_ColorRef))};
      addObject(r, s, pen);
      return true;
    }
    case kMetaCreateBrushIndirect:
      addObject(r, s,
                brush(r.u16(kMetaCreateBrushIndirect_BrushStyle),
                      r.u32(kMetaCreateBrushIndirect_ColorRef),
                      r.u16(kMetaCreateBrushIndirect_BrushHatch)));
      return true;
    case kMetaCreateFontIndirect:
      addObject(r, s, fontFrom(r));
      return true;
    case kMetaCreatePalette:
    case kMetaCreatePatternBrush:
    case kMetaDibCreatePatternBrush:
    case kMetaCreateRegion:
      addObject(r, s, std::monostate{});  // not drawn, but it takes its slot
      return true;
    case kMetaSelectObject:
      s.objects.select(r.u16(kMetaSelectObject_ObjectIndex), s.records);
      return true;
    case kMetaDeleteObject:
      s.objects.remove(r.u16(kMetaSelectObject_ObjectIndex));
      return true;
    default:
      return false;
  }
}

// ---- state and mapping

// The records of one state value.
constexpr StateRecord kStateRecords[] = {{kMetaSetBkMode, StateValue::BkMode},
                                         {kMetaSetMapMode, StateValue::MapMode},
                                         {kMetaSetPolyFillMode, StateValue::PolyFillMode},
                                         {kMetaSetTextAlign, StateValue::TextAlign},
                                         {kMetaSetTextColor, StateValue::TextColor},
                                         {kMetaSetBkColor, StateValue::BkColor},
                                         {kMetaRestoreDc, StateValue::RestoreDC}};

// The value as the record stores it: colours in 32 bits, a saved state as a signed 16-bit
// number, modes and flags unsigned in 16.
std::uint32_t stateValue(const RecordFields& r, StateValue what) {
  constexpr std::size_t at = kMetaSetMapMode_MapMode;
  switch (what) {
    case StateValue::TextColor:
    case StateValue::BkColor:
      return r.u32(at);
    case StateValue::RestoreDC:
      return static_cast<std::uint32_t>(std::int32_t{r.i16(at)});
    default:
      return r.u16(at);
  }
}

bool stateRecord(const RecordFields& r, WmfState& s) {
  auto& out = s.records;
  if (const auto what = stateValueOf(kStateRecords, r.kind())) {
    appendStateValue(*what, stateValue(r, *what), out);
    return true;
  }
  switch (r.kind()) {
    case kMetaSaveDc:
      out.emplace_back(meta::SaveDC{});
      return true;
    case kMetaSetWindowOrg:
      out.emplace_back(meta::SetWindowOrg{r.pointYX16(kMetaSetWindowOrg_Y)});
      return true;
    case kMetaSetWindowExt: {
      const meta::Point extent = r.pointYX16(kMetaSetWindowOrg_Y);
      if (!s.haveWindowExt) {
        s.haveWindowExt = true;
        s.windowExt = extent;
      }
      out.emplace_back(meta::SetWindowExt{extent});
      return true;
    }
    case kMetaSetViewportOrg:
    case kMetaSetViewportExt:
    case kMetaOffsetViewportOrg:
      // The viewport is the player's: it places the picture where it is shown. Values a file
      // brings are in the units of a device it was made on, and would move or cut the picture.
      return true;
    case kMetaOffsetWindowOrg:
      out.emplace_back(meta::OffsetWindowOrg{r.pointYX16(kMetaSetWindowOrg_Y)});
      return true;
    default:
      return false;
  }
}

// ---- drawing

std::vector<meta::Point> polygonPoints(const RecordFields& r, std::size_t at, std::int64_t count) {
  if (count < 0) r.refuse("has a negative point count");
  return r.points(at, static_cast<std::uint64_t>(count), Coordinates::Short);
}

meta::PolyPolygon polyPolygon(const RecordFields& r) {
  const std::size_t count = r.u16(kMetaPolyPolygon_NumberofPolygons);
  constexpr std::size_t counts = kMetaPolyPolygon_aPointsPerPolygon;
  r.need(counts + count * 2);
  meta::PolyPolygon poly;
  std::size_t at = counts + count * 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t n = r.u16(counts + 2 * i);
    poly.polygons.push_back(polygonPoints(r, at, n));
    at += bytesPerPoint(Coordinates::Short) * n;
  }
  return poly;
}

meta::ArcKind arcKindOf(std::uint32_t function) noexcept {
  return function == kMetaArc   ? meta::ArcKind::Arc
         : function == kMetaPie ? meta::ArcKind::Pie
                                : meta::ArcKind::Chord;
}

bool drawingRecord(const RecordFields& r, WmfState& s) {
  auto& out = s.records;
  switch (r.kind()) {
    case kMetaLineTo:
      out.emplace_back(meta::LineTo{r.pointYX16(kMetaSetWindowOrg_Y)});
      return true;
    case kMetaMoveTo:
      out.emplace_back(meta::MoveTo{r.pointYX16(kMetaSetWindowOrg_Y)});
      return true;
    case kMetaPolygon:
      out.emplace_back(meta::Polygon{
          polygonPoints(r, kMetaPolygon_aPoints, r.i16(kMetaPolygon_NumberofPoints))});
      return true;
    case kMetaPolyline:
      out.emplace_back(meta::Polyline{
          polygonPoints(r, kMetaPolygon_aPoints, r.i16(kMetaPolygon_NumberofPoints))});
      return true;
    case kMetaPolyPolygon:
      out.emplace_back(polyPolygon(r));
      return true;
    case kMetaEllipse:
      out.emplace_back(meta::Ellipse{r.rectBRTL16(kMetaRectangle_BottomRect)});
      return true;
    case kMetaRectangle:
      out.emplace_back(meta::Rectangle{r.rectBRTL16(kMetaRectangle_BottomRect)});
      return true;
    case kMetaRoundRect:
      out.emplace_back(meta::RoundRect{r.rectBRTL16(kMetaRoundRect_BottomRect),
                                       r.pointYX16(kMetaRoundRect_Height)});
      return true;
    case kMetaArc:
    case kMetaPie:
    case kMetaChord:
      out.emplace_back(meta::Arc{arcKindOf(r.kind()), r.rectBRTL16(kMetaArc_BottomRect),
                                 r.pointYX16(kMetaArc_YStartArc), r.pointYX16(kMetaArc_YEndArc)});
      return true;
    case kMetaSetPixel:
      out.emplace_back(
          meta::SetPixel{r.pointYX16(kMetaSetPixel_Y), colorOf(r.u32(kMetaSetPixel_ColorRef))});
      return true;
    case kMetaPatBlt: {
      const std::uint32_t rop = r.u32(kMetaPatBlt_RasterOperation);
      const meta::Point size = r.pointYX16(kMetaPatBlt_Height);
      const meta::Point at = r.pointYX16(kMetaPatBlt_YLeft);
      const meta::Rect box{at.x, at.y, at.x + size.x, at.y + size.y};
      if (const auto source = fillSourceOf(rop)) out.emplace_back(meta::FillRect{box, *source});
      return true;
    }
    default:
      return false;
  }
}

// ---- text

bool textRecord(const RecordFields& r, WmfState& s) {
  auto& out = s.records;
  switch (r.kind()) {
    case kMetaTextOut: {
      const std::int16_t length = r.i16(kMetaTextOut_StringLength);
      if (length < 0) r.refuse("has a negative text length");
      const std::size_t padded = (static_cast<std::size_t>(length) + 1) & ~std::size_t{1};
      const std::size_t yStart = kMetaTextOut_String + padded;
      out.emplace_back(meta::TextOut{
          r.pointYX16(yStart), r.text8(kMetaTextOut_String, static_cast<std::size_t>(length))});
      return true;
    }
    case kMetaExtTextOut: {
      const meta::Point at = r.pointYX16(kMetaExtTextOut_Y);
      const std::int16_t length = r.i16(kMetaExtTextOut_StringLength);
      const std::uint16_t options = r.u16(kMetaExtTextOut_fwOpts);
      const std::size_t textAt =
          kMetaExtTextOut_Rectangle + ((options & kEtoRectangle) != 0 ? kRectangleBytes : 0);
      if (length > 0) {
        out.emplace_back(meta::TextOut{at, r.text8(textAt, static_cast<std::size_t>(length))});
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void decodeWmfRecord(const RecordFields& r, WmfState& state) {
  using Family = bool (*)(const RecordFields&, WmfState&);
  static constexpr Family kFamilies[] = {objectRecord, stateRecord, drawingRecord, textRecord};
  for (const Family family : kFamilies) {
    if (family(r, state)) return;
  }
}

}  // namespace vorrelind::meta_detail
