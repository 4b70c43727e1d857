/*
 * Translates one enhanced metafile record at a time into entries of the picture's record list.
 * decodeEmfRecord offers the record to four families in turn (objects, state, drawing, text); a
 * family returns true when the type is its own, even if nothing was appended, and that ends the
 * search. The families share EmfState: creation records fill its object table, and a later
 * selection copies the object from there into the record list. The outcome therefore depends on
 * records arriving in file order.
 */
#include "imaging/metafile/emf_records.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace vorrelind::meta_detail {

namespace {

// Field offsets from a record's start, after the format's record and field names. Every record
// starts with iType (0) and nSize (4); records of one layout share the names of the first.

// EMR_POLYLINE; EMR_POLYGON, _POLYBEZIER, _POLYBEZIERTO, _POLYLINETO and their 16-bit forms
// (with POINTS in aptl) alike.
constexpr std::size_t kEmrPolyline_cptl = 24;
// Follows the 4-byte count at 24; the bounding rectangle at 8 to 23 is not used.
constexpr std::size_t kEmrPolyline_aptl = 28;
// EMR_POLYPOLYLINE; EMR_POLYPOLYGON and the 16-bit forms alike. The points follow the counts.
constexpr std::size_t kEmrPolyPolyline_nPolys = 24;
constexpr std::size_t kEmrPolyPolyline_cptl = 28;
// Start of an array of nPolys 32-bit counts, so the offset of the points varies and is worked out
// in polyPoly.
constexpr std::size_t kEmrPolyPolyline_aPolyCounts = 32;
// EMR_SETWINDOWEXTEX and EMR_SETVIEWPORTEXTEX; EMR_SETWINDOWORGEX and EMR_SETVIEWPORTORGEX.
constexpr std::size_t kEmrSetWindowExtEx_szlExtent = 8;
constexpr std::size_t kEmrSetWindowOrgEx_ptlOrigin = 8;
// The records of one value hold it where EMR_SETMAPMODE holds iMode: crColor, iRelative, ...
constexpr std::size_t kEmrSetMapMode_iMode = 8;
constexpr std::size_t kEmrSetWorldTransform_xform = 8;  // EMR_MODIFYWORLDTRANSFORM alike
// Comes after the transform's six 4-byte floats: 8 + 24 = 32.
constexpr std::size_t kEmrModifyWorldTransform_iMode = 32;
// EMR_SELECTOBJECT; EMR_DELETEOBJECT alike.
constexpr std::size_t kEmrSelectObject_ihObject = 8;
// Every record that creates an object names its slot first (ihPen, ihBrush, ihFont, ihPal).
constexpr std::size_t kEmrCreatePen_ihPen = 8;
constexpr std::size_t kEmrCreatePen_lopnStyle = 12;
constexpr std::size_t kEmrCreatePen_lopnWidth = 16;
// The width at 16 is a point of two 32-bit values. Its y part at 20 is skipped, which is why the
// colour is at 24 and not 20.
constexpr std::size_t kEmrCreatePen_lopnColor = 24;
constexpr std::size_t kEmrExtCreatePen_elpPenStyle = 28;
constexpr std::size_t kEmrExtCreatePen_elpWidth = 32;
// The brush style at 36 is not read, so an extended pen with a hatch or pattern becomes a plain
// pen of this colour.
constexpr std::size_t kEmrExtCreatePen_elpColor = 40;
constexpr std::size_t kEmrCreateBrushIndirect_lbStyle = 12;
constexpr std::size_t kEmrCreateBrushIndirect_lbColor = 16;
constexpr std::size_t kEmrCreateBrushIndirect_lbHatch = 20;
constexpr std::size_t kEmrExtCreateFontIndirectW_elfw = 12;
// LOGFONTW, from its own start.
constexpr std::size_t kLogFontW_lfHeight = 0;
constexpr std::size_t kLogFontW_lfWidth = 4;
constexpr std::size_t kLogFontW_lfEscapement = 8;
// The orientation at 12 is skipped; the font record carries the escapement alone.
constexpr std::size_t kLogFontW_lfWeight = 16;
constexpr std::size_t kLogFontW_lfItalic = 20;
constexpr std::size_t kLogFontW_lfUnderline = 21;
constexpr std::size_t kLogFontW_lfStrikeOut = 22;
// The bytes at 23 to 27 (character set, precisions, quality, pitch and family) are passed over.
constexpr std::size_t kLogFontW_lfFaceName = 28;
constexpr std::size_t kLogFontW_faceChars = 32;
// 28 + 2 * 32 = 92 bytes, the face name being a fixed array of UTF-16 units.
constexpr std::size_t kLogFontW_size = kLogFontW_lfFaceName + 2 * kLogFontW_faceChars;
// EMR_MOVETOEX; EMR_LINETO alike.
constexpr std::size_t kEmrMoveToEx_ptl = 8;
constexpr std::size_t kEmrSetPixelV_ptlPixel = 8;
constexpr std::size_t kEmrSetPixelV_crColor = 16;
// EMR_ELLIPSE; EMR_RECTANGLE, _ROUNDRECT, _ARC, _CHORD and _PIE start alike.
constexpr std::size_t kEmrEllipse_rclBox = 8;
constexpr std::size_t kEmrRoundRect_szlCorner = 24;
constexpr std::size_t kEmrArc_ptlStart = 24;  // EMR_CHORD and EMR_PIE alike
constexpr std::size_t kEmrArc_ptlEnd = 32;
constexpr std::size_t kEmrBitBlt_xDest = 24;
constexpr std::size_t kEmrBitBlt_yDest = 28;
constexpr std::size_t kEmrBitBlt_cxDest = 32;
constexpr std::size_t kEmrBitBlt_cyDest = 36;
constexpr std::size_t kEmrBitBlt_dwRop = 40;
constexpr std::size_t kEmrBitBlt_cbBmiSrc = 88;
// EMR_EXTTEXTOUTW; EMR_EXTTEXTOUTA alike, with 8-bit characters.
constexpr std::size_t kEmrExtTextOutW_ptlReference = 36;
constexpr std::size_t kEmrExtTextOutW_nChars = 44;
constexpr std::size_t kEmrExtTextOutW_offString = 48;

// A selection of one of the objects every device has.
constexpr std::uint32_t kStockObject = 0x80000000;

// Tells polyPoly whether its figures go out as one filled record or as separate lines.
enum class Figure { Open, Closed };

// ---- objects: creation, selection and deletion

meta::Font fontFrom(const RecordFields& r) {
  constexpr std::size_t at = kEmrExtCreateFontIndirectW_elfw;
  // Asks for 12 + 92 = 104 bytes at once, including the whole face name array, even when the name
  // ends early. Data after the LOGFONTW part is ignored.
  r.need(at + kLogFontW_size);
  meta::Font font;
  font.height = r.i32(at + kLogFontW_lfHeight);
  font.width = r.i32(at + kLogFontW_lfWidth);
  font.escapement = r.i32(at + kLogFontW_lfEscapement);
  font.weight = r.i32(at + kLogFontW_lfWeight);
  font.italic = r.u8(at + kLogFontW_lfItalic) != 0;
  font.underline = r.u8(at + kLogFontW_lfUnderline) != 0;
  font.strikeOut = r.u8(at + kLogFontW_lfStrikeOut) != 0;
  // A name that fills the array has no terminating zero, so the loop is bounded by the array as
  // well as by the zero.
  for (std::size_t i = 0; i < kLogFontW_faceChars; ++i) {
    const auto c = static_cast<char16_t>(r.u16(at + kLogFontW_lfFaceName + 2 * i));
    if (c == 0) break;
    font.face.push_back(c);
  }
  return font;
}

// The objects every device has, by their stock number: the brushes WHITE_BRUSH (0) to
// NULL_BRUSH (5), the pens WHITE_PEN (6) to NULL_PEN (8), and the fonts (10 to 17, but for the
// palette at 15), which draw as the device's default font.
void selectStock(std::uint32_t id, std::vector<meta::Record>& out) {
  using meta::Brush, meta::BrushStyle, meta::Pen, meta::PenStyle;
  // The index is the stock number itself, so the order matters. The greys have three equal
  // channels and read the same in RGB or BGR order.
  static constexpr TColor kBrushColors[] = {clWhite, 0xC0C0C0, 0x808080, 0x404040, clBlack};
  if (id < std::size(kBrushColors)) {
    out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Solid, kBrushColors[id]}});
  } else if (id == 5) {
    out.emplace_back(meta::SelectBrush{Brush{BrushStyle::Null, clBlack}});
  } else if (id == 6 || id == 7) {
    // Stock pens get width 0, the thinnest line a pen can ask for.
    out.emplace_back(meta::SelectPen{Pen{PenStyle::Solid, 0, id == 6 ? clWhite : clBlack}});
  } else if (id == 8) {
    out.emplace_back(meta::SelectPen{Pen{PenStyle::Null, 0, clBlack}});
  } else if (id >= 10 && id <= 17 && id != 15) {
    out.emplace_back(meta::SelectFont{meta::Font{}});
  }
}

// Stores a created object under the handle its record names. A handle already in use gets the new
// object, because put overwrites; a handle beyond the table's size is dropped without an error.
void putObject(const RecordFields& r, EmfState& s, Object object) {
  // Handle 0 stands for the metafile itself; a bad handle leaves the object unreachable.
  const std::uint32_t handle = r.u32(kEmrCreatePen_ihPen);
  if (handle != 0) s.objects.put(handle, std::move(object));
}

bool objectRecord(const RecordFields& r, EmfState& s) {
  switch (r.kind()) {
    case kEmrSelectObject: {
      const std::uint32_t handle = r.u32(kEmrSelectObject_ihObject);
      // The top bit separates stock objects from table slots: 0x80000005 is stock number 5, the
      // null brush, while 5 is slot 5. The bit has to be masked off before the lookup.
      if (handle & kStockObject) {
        selectStock(handle & ~kStockObject, s.records);
      } else {
        // Appends a copy of the stored object, so deleting or replacing the slot later does not
        // alter what was already selected. An empty slot appends nothing.
        s.objects.select(handle, s.records);
      }
      return true;
    }
    case kEmrDeleteObject:
      // Frees the slot without touching the record list: a deleted pen stays selected until
      // another selection replaces it. A handle with no object is ignored.
      s.objects.remove(r.u32(kEmrSelectObject_ihObject));
      return true;
    case kEmrCreatePen:
      putObject(r, s,
                meta::Pen{penStyle(r.u32(kEmrCreatePen_lopnStyle)), r.i32(kEmrCreatePen_lopnWidth),
                          colorOf(r.u32(kEmrCreatePen_lopnColor))});
      return true;
    case kEmrExtCreatePen:
      putObject(
          r, s,
          meta::Pen{penStyle(r.u32(kEmrExtCreatePen_elpPenStyle)), r.i32(kEmrExtCreatePen_elpWidth),
                    colorOf(r.u32(kEmrExtCreatePen_elpColor))});
      return true;
    case kEmrCreateBrushIndirect:
      putObject(
          r, s,
          brush(r.u32(kEmrCreateBrushIndirect_lbStyle), r.u32(kEmrCreateBrushIndirect_lbColor),
                r.u32(kEmrCreateBrushIndirect_lbHatch)));
      return true;
    case kEmrExtCreateFontIndirectW:
      putObject(r, s, fontFrom(r));
      return true;
    // The empty object replaces whatever the handle held before, so a stale pen or brush cannot be
    // selected through it. Selecting it appends nothing and the previous brush stays in use.
    case kEmrCreatePalette:
    case kEmrCreateMonoBrush:
    case kEmrCreateDibPatternBrushPt:
      putObject(r, s, std::monostate{});  // not drawn, but it takes its slot
      return true;
    default:
      return false;
  }
}

// ---- state and mapping

// The records of one state value.
constexpr StateRecord kStateRecords[] = {{kEmrSetBkMode, StateValue::BkMode},
                                         {kEmrSetMapMode, StateValue::MapMode},
                                         {kEmrSetPolyFillMode, StateValue::PolyFillMode},
                                         {kEmrSetTextAlign, StateValue::TextAlign},
                                         {kEmrSetTextColor, StateValue::TextColor},
                                         {kEmrSetBkColor, StateValue::BkColor},
                                         {kEmrRestoreDc, StateValue::RestoreDC}};

// EMR_MODIFYWORLDTRANSFORM's iMode (MWT_IDENTITY 1 ... MWT_SET 4); nothing for others.
std::optional<meta::WorldChange> worldChangeOf(std::uint32_t mode) noexcept {
  // The match is exact: a mode of 0 or 5 yields no change, and stateRecord then drops the
  // transform.
  switch (mode) {
    case 1:
      return meta::WorldChange::Identity;
    case 2:
      return meta::WorldChange::LeftMultiply;
    case 3:
      return meta::WorldChange::RightMultiply;
    case 4:
      return meta::WorldChange::Set;
    default:
      return std::nullopt;
  }
}

bool stateRecord(const RecordFields& r, EmfState& s) {
  auto& out = s.records;
  // The table is tried first, as its records differ in meaning but all keep their value at offset
  // 8. A new record of that layout needs just a row in kStateRecords.
  if (const auto what = stateValueOf(kStateRecords, r.kind())) {
    appendStateValue(*what, r.u32(kEmrSetMapMode_iMode), out);
    return true;
  }
  switch (r.kind()) {
    case kEmrSetWindowExtEx:
      out.emplace_back(meta::SetWindowExt{r.pointXY32(kEmrSetWindowExtEx_szlExtent)});
      return true;
    case kEmrSetWindowOrgEx:
      out.emplace_back(meta::SetWindowOrg{r.pointXY32(kEmrSetWindowOrgEx_ptlOrigin)});
      return true;
    case kEmrSetViewportExtEx:
      // Viewport records have the same layout as window records, so they borrow the window offsets
      // here and for the origin.
      out.emplace_back(meta::SetViewportExt{r.pointXY32(kEmrSetWindowExtEx_szlExtent)});
      return true;
    case kEmrSetViewportOrgEx:
      out.emplace_back(meta::SetViewportOrg{r.pointXY32(kEmrSetWindowOrgEx_ptlOrigin)});
      return true;
    case kEmrSaveDc:
      out.emplace_back(meta::SaveDC{});
      return true;
    case kEmrSetWorldTransform:
    case kEmrModifyWorldTransform: {
      constexpr std::size_t at = kEmrSetWorldTransform_xform;
      // Braced initialisation fixes the order: two values each for the first row, the second row
      // and the translation.
      const meta::XForm form{r.f32(at),      r.f32(at + 4),  r.f32(at + 8),
                             r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
      std::optional<meta::WorldChange> change = meta::WorldChange::Set;
      // The mode is read for the modifying record alone. A set record ends after the transform, at
      // 32 bytes, and would be too short for a field at offset 32.
      if (r.kind() == kEmrModifyWorldTransform) {
        change = worldChangeOf(r.u32(kEmrModifyWorldTransform_iMode));
      }
      // With an unknown mode nothing is appended, yet the record still counts as handled.
      if (change) out.emplace_back(meta::ModifyWorldTransform{form, *change});
      return true;
    }
    default:
      return false;
  }
}

// ---- drawing

// The 16-bit forms of the poly records carry short coordinates, the others long ones.
Coordinates coordinatesOf(std::uint32_t type) noexcept {
  // Works because the 16-bit poly types, 85 to 91, all lie above the long ones, 2 to 8: type 3
  // gives Long and 86 gives Short. It means nothing for other types, so call it for poly records
  // alone.
  return type < kEmrPolyBezier16 ? Coordinates::Long : Coordinates::Short;
}

std::vector<meta::Point> figurePoints(const RecordFields& r) {
  return r.points(kEmrPolyline_aptl, r.u32(kEmrPolyline_cptl), coordinatesOf(r.kind()));
}

// Splits one record into its figures. The counts start at 32 and the points of all figures follow
// without gaps. With counts 3 and 4 the points start at 32 + 2 * 4 = 40; at 4 bytes for a short
// point, the second figure starts at 40 + 12 = 52.
void polyPoly(const RecordFields& r, Figure figure, std::vector<meta::Record>& out) {
  const Coordinates coordinates = coordinatesOf(r.kind());
  const std::uint32_t count = r.u32(kEmrPolyPolyline_nPolys);
  const std::uint32_t total = r.u32(kEmrPolyPolyline_cptl);
  constexpr std::size_t counts = kEmrPolyPolyline_aPolyCounts;
  // Must come before the loop, whose length the file decides. The product is taken in 64 bits: in
  // 32 bits a count of 0x40000000 would wrap to 0 and pass.
  r.need(counts + std::uint64_t{count} * 4);
  // Summed in 64 bits, since two counts of 0x80000000 would wrap to 0 in 32 bits and match a total
  // of 0.
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += r.u32(counts + 4 * std::size_t{i});
  if (sum != total) r.refuse("lists point counts that do not add up to its total");
  std::size_t at = counts + std::size_t{count} * 4;
  meta::PolyPolygon polys;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = r.u32(counts + 4 * std::size_t{i});
    std::vector<meta::Point> points = r.points(at, n, coordinates);
    // Advances by the bytes just read, so figures have to be taken in order; an empty figure
    // leaves the position unchanged.
    at += std::size_t{n} * bytesPerPoint(coordinates);
    // Closed figures stay together because they are filled as one shape, where an inner polygon
    // can cut a hole in an outer one. Open figures do not affect one another and become a Polyline
    // each.
    if (figure == Figure::Closed) {
      polys.polygons.push_back(std::move(points));
    } else {
      out.emplace_back(meta::Polyline{std::move(points)});
    }
  }
  // Appended after the loop, once the figures are complete; a record that lists no figures still
  // yields an empty PolyPolygon.
  if (figure == Figure::Closed) out.emplace_back(std::move(polys));
}

// Chord is the fallback, not a tested case, so a caller must pass an arc, chord or pie type, as
// drawingRecord does.
meta::ArcKind arcKindOf(std::uint32_t type) noexcept {
  return type == kEmrArc   ? meta::ArcKind::Arc
         : type == kEmrPie ? meta::ArcKind::Pie
                           : meta::ArcKind::Chord;
}

bool drawingRecord(const RecordFields& r, EmfState& s) {
  auto& out = s.records;
  switch (r.kind()) {
    case kEmrPolyBezier:
    case kEmrPolyBezier16:
      out.emplace_back(meta::PolyBezier{figurePoints(r)});
      return true;
    case kEmrPolygon:
    case kEmrPolygon16:
      out.emplace_back(meta::Polygon{figurePoints(r)});
      return true;
    case kEmrPolyline:
    case kEmrPolyline16:
      out.emplace_back(meta::Polyline{figurePoints(r)});
      return true;
    case kEmrPolyBezierTo:
    case kEmrPolyBezierTo16:
      out.emplace_back(meta::PolyBezierTo{figurePoints(r)});
      return true;
    case kEmrPolylineTo:
    case kEmrPolylineTo16:
      // Becomes one LineTo per point, each starting where the last one ended, so the current
      // position finishes on the final point. A record with no points appends nothing.
      for (const meta::Point& p : figurePoints(r)) out.emplace_back(meta::LineTo{p});
      return true;
    case kEmrPolyPolyline:
    case kEmrPolyPolyline16:
      polyPoly(r, Figure::Open, out);
      return true;
    case kEmrPolyPolygon:
    case kEmrPolyPolygon16:
      polyPoly(r, Figure::Closed, out);
      return true;
    case kEmrMoveToEx:
      out.emplace_back(meta::MoveTo{r.pointXY32(kEmrMoveToEx_ptl)});
      return true;
    case kEmrLineTo:
      out.emplace_back(meta::LineTo{r.pointXY32(kEmrMoveToEx_ptl)});
      return true;
    case kEmrSetPixelV:
      out.emplace_back(meta::SetPixel{r.pointXY32(kEmrSetPixelV_ptlPixel),
                                      colorOf(r.u32(kEmrSetPixelV_crColor))});
      return true;
    case kEmrEllipse:
      out.emplace_back(meta::Ellipse{r.rect32(kEmrEllipse_rclBox)});
      return true;
    case kEmrRectangle:
      out.emplace_back(meta::Rectangle{r.rect32(kEmrEllipse_rclBox)});
      return true;
    case kEmrRoundRect:
      out.emplace_back(
          meta::RoundRect{r.rect32(kEmrEllipse_rclBox), r.pointXY32(kEmrRoundRect_szlCorner)});
      return true;
    case kEmrArc:
    case kEmrChord:
    case kEmrPie:
      // The three types share one layout and differ just in how the curve is closed, which
      // arcKindOf records.
      out.emplace_back(meta::Arc{arcKindOf(r.kind()), r.rect32(kEmrEllipse_rclBox),
                                 r.pointXY32(kEmrArc_ptlStart), r.pointXY32(kEmrArc_ptlEnd)});
      return true;
    case kEmrBitBlt: {
      const std::int32_t x = r.i32(kEmrBitBlt_xDest);
      const std::int32_t y = r.i32(kEmrBitBlt_yDest);
      // The record gives a corner and a size, while Rect wants edges, so farEdge turns x and width
      // into the right edge and y and height into the bottom one.
      const meta::Rect dest{x, y, farEdge(x, r.i32(kEmrBitBlt_cxDest)),
                            farEdge(y, r.i32(kEmrBitBlt_cyDest))};
      const std::uint32_t rop = r.u32(kEmrBitBlt_dwRop);
      // A blit without a source bitmap is a fill; with one it is an image, not drawn.
      if (r.u32(kEmrBitBlt_cbBmiSrc) != 0) return true;
      // A raster operation for which fillSourceOf has no fill appends nothing, but the blit still
      // counts as handled.
      if (const auto source = fillSourceOf(rop)) out.emplace_back(meta::FillRect{dest, *source});
      return true;
    }
    default:
      return false;
  }
}

// ---- text

bool textRecord(const RecordFields& r, EmfState& s) {
  // Unlike the other families this one tests its types up front, so that no text field is read
  // from a record of another kind.
  if (r.kind() != kEmrExtTextOutA && r.kind() != kEmrExtTextOutW) return false;
  const meta::Point at = r.pointXY32(kEmrExtTextOutW_ptlReference);
  const std::uint32_t count = r.u32(kEmrExtTextOutW_nChars);
  const std::uint32_t offset = r.u32(kEmrExtTextOutW_offString);
  // The count is in characters, not bytes: 5 characters take 10 bytes in the wide form and 5 in
  // the 8-bit one. Both forms end up as UTF-16.
  std::u16string text =
      r.kind() == kEmrExtTextOutW ? r.text16(offset, count) : r.text8(offset, count);
  // An empty string draws nothing and gets no entry.
  if (!text.empty()) s.records.emplace_back(meta::TextOut{at, std::move(text)});
  return true;
}

}  // namespace

void decodeEmfRecord(const RecordFields& r, EmfState& state) {
  using Family = bool (*)(const RecordFields&, EmfState&);
  // No type is claimed by two families, so their order does not affect the result. Keep it that
  // way when adding a type, as the first family to return true hides the record from the rest.
  static constexpr Family kFamilies[] = {objectRecord, stateRecord, drawingRecord, textRecord};
  for (const Family family : kFamilies) {
    // A type that no family knows falls out of the loop with the state unchanged, and the caller
    // moves on to the next record.
    if (family(r, state)) return;
  }
}

}  // namespace vorrelind::meta_detail
