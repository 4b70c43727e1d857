// Every record kind the metafile readers decode, written field by field in the format's own
// order, and the neutral records it must give: a misplaced field offset shows as a wrong value.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/metafile/metafile.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

using namespace meta;
using fixtures::Bytes;
using fixtures::EmfWriter;
using fixtures::WmfWriter;

// One metafile and the full list of records it must give, in file order. Input records that should
// give nothing are simply absent from the list.
struct RecordCase {
  const char* name;
  Bytes file;
  std::vector<Record> expected;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class MetafileRecordTable : public testing::TestWithParam<RecordCase> {};

TEST_P(MetafileRecordTable, DecodesToItsRecords) {
  const auto metafile = decodeMetafile(GetParam().file, "records");
  const std::vector<Record>& records = metafile->records();
  // The sizes must match before the loop, which indexes both lists with the same i. A record that
  // is wrongly kept or dropped is caught here.
  ASSERT_EQ(records.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i], GetParam().expected[i]) << "record " << i;
  }
}

// Negative values become their two's complement pattern, so -12 is written as 0xFFFFFFF4.
std::uint32_t u(std::int32_t v) {
  return static_cast<std::uint32_t>(v);
}
// The float's bits are kept, not its value: 1.5f becomes 0x3FC00000, where a cast would give 1.
std::uint32_t f(float v) {
  return std::bit_cast<std::uint32_t>(v);
}
// Two 16-bit coordinates in one 32-bit field, x first.
std::uint32_t xy16(int x, int y) {
  // x is masked because a negative one would otherwise fill the upper half with ones and destroy
  // y. xy16(-1, 2) gives 0x0002FFFF, and xy16(3, -4) gives 0xFFFC0003.
  return (u(y) << 16) | (u(x) & 0xFFFF);
}

// Ends the drawing and wraps it in a header with a frame of 26.46 mm, which is 100 pixels at 96
// dots per inch. The end record is added to the caller's writer, so a writer is finished once.
Bytes emf(EmfWriter& e) {
  return e.eof().file({0, 0, 99, 99}, {0, 0, 2646, 2646});
}
Bytes wmf(WmfWriter& w) {
  return w.eof().file(true, {0, 0, 100, 100}, 96);
}

// EMR_EXTCREATEFONTINDIRECTW with every LOGFONTW field the reader takes set; italic,
// underline and strike-out differ from their neighbours, so a field read one byte off shows.
EmfWriter& emfFont(EmfWriter& e, std::uint32_t handle) {
  Bytes p;
  // After the handle come height, width, escapement, orientation and weight. The orientation, 0,
  // has no counterpart in kFont.
  for (std::uint32_t v : {handle, u(-12), 5u, 900u, 0u, 300u}) fixtures::put32(p, v);
  for (int v : {1, 0, 1, 0, 0, 0, 0, 0}) fixtures::put8(p, static_cast<std::uint32_t>(v));
  // The face name field is a fixed 32 UTF-16 units; the zeros after "Ab" end the name and fill the
  // rest.
  for (std::size_t i = 0; i < 32; ++i) fixtures::put16(p, i < 2 ? u"Ab"[i] : 0);
  return e.raw(82, p);
}

// META_CREATEFONTINDIRECT likewise, its face name ended by the record rather than a zero.
WmfWriter& wmfFont(WmfWriter& w) {
  Bytes p;
  // The same five numbers as in the EMF font, but in 16-bit fields, so -12 is cut to 0xFFF4.
  for (int v : {-12, 5, 900, 0, 300}) fixtures::put16(p, u(v) & 0xFFFF);
  for (int v : {1, 0, 1, 0, 0, 0, 0, 0}) fixtures::put8(p, static_cast<std::uint32_t>(v));
  for (char c : std::string("Ab")) fixtures::put8(p, static_cast<std::uint32_t>(c));
  return w.raw(0x02FB, p);
}

// Both formats must decode to this one font, so a change to the values in emfFont or wmfFont has
// to be made here too.
const Font kFont{-12, 5, 900, 300, true, false, true, u"Ab"};

std::vector<RecordCase> emfCases() {
  std::vector<RecordCase> cases;
  // The writer is taken by value because emf() still appends the end record. The cases pass
  // std::move since a chain of calls ends in a reference to the temporary, which would otherwise
  // be copied.
  const auto add = [&cases](const char* name, EmfWriter e, std::vector<Record> expected) {
    cases.push_back({name, emf(e), std::move(expected)});
  };
  // Creating an object gives no record; only the four selections (type 37) do, each carrying the
  // object found in its slot. The extended pen's style 0x12 must still come out as Dot, so the
  // bits above the low four may not disturb the dash style.
  add("EmfPensAndBrushes",
      std::move(EmfWriter()
                    .record(38, {1, 1, 3, 0, 0x0000FF})  // pen 1: dashed, 3 wide, red
                    .record(95, {2, 0, 0, 0, 0, 0x12, 7, 0, 0x00FF00, 0})  // dotted, 7 wide
                    .record(39, {3, 2, 0x123456, 3})  // hatched brush, backward diagonal
                    .record(39, {4, 1, 0xFFFFFF, 0})  // null brush
                    .record(37, {1})
                    .record(37, {2})
                    .record(37, {3})
                    .record(37, {4})),
      {SelectPen{{PenStyle::Dash, 3, 0x0000FF}}, SelectPen{{PenStyle::Dot, 7, 0x00FF00}},
       SelectBrush{{BrushStyle::Hatched, 0x123456, Hatch::BackwardDiagonal}},
       SelectBrush{{BrushStyle::Null, 0xFFFFFF, Hatch::Horizontal}}});
  EmfWriter font;
  emfFont(font, 5).record(37, {5});
  add("EmfFont", std::move(font), {SelectFont{kFont}});
  // All three selections must vanish: slot 1 now holds a pattern brush, which is not drawn, slot 2
  // has been deleted, and slot 9 was never filled. The pens they once held must not be selected.
  add("EmfSlotsReplacedDeletedAndMissing",
      std::move(EmfWriter()
                    .record(38, {1, 0, 1, 0, 0})
                    .record(94, {1, 0, 0, 0, 0, 0})  // a pattern brush takes slot 1
                    .record(37, {1})
                    .record(38, {2, 0, 1, 0, 0})
                    .record(40, {2})
                    .record(37, {2})
                    .record(37, {9})),
      {});
  // Expected in order of stock number: 0 to 5 are brushes, 6 to 8 pens, and the rest fonts with
  // default values.
  std::vector<Record> stock = {
      SelectBrush{{BrushStyle::Solid, clWhite}},  SelectBrush{{BrushStyle::Solid, 0xC0C0C0}},
      SelectBrush{{BrushStyle::Solid, 0x808080}}, SelectBrush{{BrushStyle::Solid, 0x404040}},
      SelectBrush{{BrushStyle::Solid, clBlack}},  SelectBrush{{BrushStyle::Null, clBlack}},
      SelectPen{{PenStyle::Solid, 0, clWhite}},   SelectPen{{PenStyle::Solid, 0, clBlack}},
      SelectPen{{PenStyle::Null, 0, clBlack}}};
  for (int i = 0; i < 7; ++i) stock.emplace_back(SelectFont{});  // 10 ... 14, 16 and 17
  EmfWriter stockObjects;
  // The top bit marks a stock object, with its number in the low bits. Of the 19 numbers tried, 9,
  // 15 and 18 give nothing, which leaves 16 records.
  for (std::uint32_t id = 0; id <= 18; ++id) stockObjects.record(37, {0x80000000 | id});
  add("EmfStockObjects", std::move(stockObjects), std::move(stock));
  // Ten records go in and nine come out, because mapping mode 9 is dropped rather than replaced by
  // a default. The text colour 0x01020304 loses its top byte and becomes 0x020304.
  add("EmfStateValues",
      std::move(EmfWriter()
                    .record(18, {2})
                    .record(18, {1})
                    .record(17, {8})
                    .record(17, {9})  // no such mapping mode
                    .record(19, {2})
                    .record(22, {24})
                    .record(24, {0x01020304})
                    .record(25, {0xFF})
                    .record(34, {u(-2)})
                    .record(33, {})),
      {SetBkMode{BkMode::Opaque}, SetBkMode{BkMode::Transparent}, SetMapMode{MapMode::Anisotropic},
       SetPolyFillMode{FillMode::Winding}, SetTextAlign{24}, SetTextColor{0x020304},
       SetBkColor{0xFF}, RestoreDC{-2}, SaveDC{}});
  // EMF stores x before y, unlike the WMF cases below, so the same decoding cannot serve both. The
  // values differ within each pair to show a swap.
  add("EmfWindowAndViewport",
      std::move(EmfWriter()
                    .record(9, {40, 30})
                    .record(10, {u(-5), 6})
                    .record(11, {200, 100})
                    .record(12, {7, 8})),
      {SetWindowExt{{40, 30}}, SetWindowOrg{{-5, 6}}, SetViewportExt{{200, 100}},
       SetViewportOrg{{7, 8}}});
  // Six different values, all exact in binary, so they can be compared with == and a swapped pair
  // shows.
  const XForm form{1.5f, 0.25f, -2, 0.75f, 10, -5};
  // Builds the six floats, followed by the mode when there is one. Record 35 has no mode and sets
  // the transform; record 36 ends with it.
  const auto xform = [&form](std::initializer_list<std::uint32_t> mode) {
    std::vector<std::uint32_t> v = {f(form.m11), f(form.m12), f(form.m21),
                                    f(form.m22), f(form.dx),  f(form.dy)};
    v.insert(v.end(), mode);
    Bytes p;
    for (std::uint32_t x : v) fixtures::put32(p, x);
    return p;
  };
  // Mode 4 must give the same Set change as record 35, and mode 5 must give no record.
  add("EmfWorldTransforms",
      std::move(EmfWriter()
                    .raw(35, xform({}))
                    .raw(36, xform({1}))
                    .raw(36, xform({2}))
                    .raw(36, xform({3}))
                    .raw(36, xform({4}))
                    .raw(36, xform({5}))),  // no such change
      {ModifyWorldTransform{form, WorldChange::Set},
       ModifyWorldTransform{form, WorldChange::Identity},
       ModifyWorldTransform{form, WorldChange::LeftMultiply},
       ModifyWorldTransform{form, WorldChange::RightMultiply},
       ModifyWorldTransform{form, WorldChange::Set}});
  // Arc, chord and pie share one layout: the box, the start point, then the end point. Their
  // numbers begin at 0, 1 and 2, so mixing up the three kinds also shows in the coordinates.
  add("EmfShapes",
      std::move(EmfWriter()
                    .record(43, {1, 2, 3, 4})
                    .record(42, {5, 6, 7, 8})
                    .record(44, {1, 2, 30, 40, 6, 5})
                    .record(45, {0, 1, 2, 3, 4, 5, 6, 7})
                    .record(46, {1, 2, 3, 4, 5, 6, 7, 8})
                    .record(47, {2, 3, 4, 5, 6, 7, 8, 9})),
      {Rectangle{{1, 2, 3, 4}}, Ellipse{{5, 6, 7, 8}}, RoundRect{{1, 2, 30, 40}, {6, 5}},
       Arc{ArcKind::Arc, {0, 1, 2, 3}, {4, 5}, {6, 7}},
       Arc{ArcKind::Chord, {1, 2, 3, 4}, {5, 6}, {7, 8}},
       Arc{ArcKind::Pie, {2, 3, 4, 5}, {6, 7}, {8, 9}}});
  // The four leading zeros are the bounds, followed by the point count. Records 6 and 89 are split
  // into one LineTo per point, so the two points of record 6 turn ten input records into eleven.
  // The 16-bit forms include negative values to check sign extension.
  add("EmfFiguresInLongAndShortCoordinates",
      std::move(EmfWriter()
                    .record(2, {0, 0, 0, 0, 1, 1, 2})
                    .record(3, {0, 0, 0, 0, 1, 3, 4})
                    .record(4, {0, 0, 0, 0, 1, 5, 6})
                    .record(5, {0, 0, 0, 0, 1, 7, 8})
                    .record(6, {0, 0, 0, 0, 2, 9, 10, 11, 12})
                    .record(85, {0, 0, 0, 0, 1, xy16(-1, 2)})
                    .record(86, {0, 0, 0, 0, 1, xy16(3, -4)})
                    .record(87, {0, 0, 0, 0, 1, xy16(5, 6)})
                    .record(88, {0, 0, 0, 0, 1, xy16(7, 8)})
                    .record(89, {0, 0, 0, 0, 1, xy16(9, 10)})),
      {PolyBezier{{{1, 2}}}, Polygon{{{3, 4}}}, Polyline{{{5, 6}}}, PolyBezierTo{{{7, 8}}},
       LineTo{{9, 10}}, LineTo{{11, 12}}, PolyBezier{{{-1, 2}}}, Polygon{{{3, -4}}},
       Polyline{{{5, 6}}}, PolyBezierTo{{{7, 8}}}, LineTo{{9, 10}}});
  add("EmfPositionAndPixel",
      std::move(EmfWriter().record(27, {1, 2}).record(54, {3, 4}).record(15, {5, 6, 0xAB123456})),
      {MoveTo{{1, 2}}, LineTo{{3, 4}}, SetPixel{{5, 6}, 0x123456}});
  const auto blit = [](std::uint32_t rop, std::uint32_t bitmapInfoBytes) {
    // 23 fields of 4 bytes follow the 8-byte type and size, so v[i] lies at byte 8 + 4i of the
    // record: v[4] at 24 and v[20] at 88.
    std::vector<std::uint32_t> v(23, 0);
    // After the bounds: xDest, yDest, cxDest, cyDest, the operation; cbBmiSrc at byte 88.
    v[4] = 10;
    v[5] = 20;
    v[6] = 30;
    v[7] = 40;
    v[8] = rop;
    v[20] = bitmapInfoBytes;
    Bytes p;
    for (std::uint32_t x : v) fixtures::put32(p, x);
    return p;
  };
  // The size is turned into far corners: x 10 plus width 30 gives 40, and y 20 plus height 40
  // gives 60. Only operations that need no source become fills, and the brush fill is dropped too
  // once it comes with a bitmap.
  add("EmfBlitFills",
      std::move(EmfWriter()
                    .raw(76, blit(0x00F00021, 0))
                    .raw(76, blit(0x00000042, 0))
                    .raw(76, blit(0x00FF0062, 0))
                    .raw(76, blit(0x00CC0020, 0))     // a copy needs a source: not drawn
                    .raw(76, blit(0x00F00021, 40))),  // with a source bitmap: not drawn
      {FillRect{{10, 20, 40, 60}, FillSource::Brush}, FillRect{{10, 20, 40, 60}, FillSource::Black},
       FillRect{{10, 20, 40, 60}, FillSource::White}});
  // An 8-bit text record: reference point (30, 60), 3 characters, text at byte 76. That offset
  // counts from the start of the record: 8 bytes of type and size plus these 17 fields of 4 bytes.
  Bytes narrow;
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u, 0u, 30u, 60u, 3u, 76u, 0u, 0u, 0u, 0u, 0u, 0u}) {
    fixtures::put32(narrow, v);
  }
  // The cast through an unsigned byte keeps 0xE9 from being sign-extended where char is signed. It
  // must come out as U+00E9.
  for (char c : std::string("ab\xE9")) fixtures::put8(narrow, static_cast<std::uint8_t>(c));
  // The empty third string must give no record.
  add("EmfText",
      std::move(EmfWriter().textOut(20, 40, u"W\u00E9").raw(83, narrow).textOut(1, 2, u"")),
      {TextOut{{20, 40}, u"W\u00E9"}, TextOut{{30, 60}, u"ab\u00E9"}});
  return cases;
}

// WMF parameters are 16-bit words, mostly stored last argument first, so y comes before x and
// bottom before left. A 32-bit value has its low word first.
std::vector<RecordCase> wmfCases() {
  std::vector<RecordCase> cases;
  const auto add = [&cases](const char* name, WmfWriter w, std::vector<Record> expected) {
    cases.push_back({name, wmf(w), std::move(expected)});
  };
  // WMF objects carry no handle: a new one takes the lowest free slot, so the order of these
  // records is the test. Pattern brush and palette are not drawn but must still occupy slots 2 and
  // 0; if they did not, the font would not land in slot 3. Selecting 0, then the empty slot 4,
  // gives nothing.
  WmfWriter objects;
  objects
      .record(0x02FA, {2, 4, 0, 0x00FF, 0})  // slot 0: dotted pen, 4 wide, red
      .record(0x02FC, {2, 0x3456, 0x12, 5})  // slot 1: hatched brush, diagonal cross
      .record(0x01F9, {0})                   // slot 2: a pattern brush, not drawn
      .record(0x012D, {0})
      .record(0x012D, {1})
      .record(0x012D, {2})
      .record(0x01F0, {0})          // slot 0 is free again ...
      .record(0x00F7, {0x300, 0});  // ... and the palette takes it
  wmfFont(objects).record(0x012D, {0}).record(0x012D, {3}).record(0x012D, {4});
  add("WmfObjectsInTheLowestFreeSlot", std::move(objects),
      {SelectPen{{PenStyle::Dot, 4, 0x0000FF}},
       SelectBrush{{BrushStyle::Hatched, 0x123456, Hatch::DiagonalCross}}, SelectFont{kFont}});
  // The text colour's words 0x0304 and 0x0102 join to 0x01020304, whose top byte is dropped.
  // Mapping mode 0 gives no record.
  add("WmfStateValues",
      std::move(WmfWriter()
                    .record(0x0102, {2})
                    .record(0x0103, {7})
                    .record(0x0103, {0})  // no such mapping mode
                    .record(0x0106, {1})
                    .record(0x012E, {6})
                    .record(0x0209, {0x0304, 0x0102})
                    .record(0x0201, {0x00FF, 0})
                    .record(0x0127, {-1})
                    .record(0x001E, {})),
      {SetBkMode{BkMode::Opaque}, SetMapMode{MapMode::Isotropic},
       SetPolyFillMode{FillMode::Alternate}, SetTextAlign{6}, SetTextColor{0x020304},
       SetBkColor{0xFF}, RestoreDC{-1}, SaveDC{}});
  // The last three records change the viewport, and for WMF they must leave no trace in the
  // result.
  add("WmfWindowButNotViewport",
      std::move(WmfWriter()
                    .record(0x020B, {-6, 5})  // y, then x
                    .record(0x020C, {30, 40})
                    .record(0x020F, {2, 1})
                    .record(0x020D, {9, 9})
                    .record(0x020E, {9, 9})
                    .record(0x0211, {9, 9})),
      {SetWindowOrg{{5, -6}}, SetWindowExt{{40, 30}}, OffsetWindowOrg{{1, 2}}});
  // The expected shapes are those of EmfShapes, so both formats must reach the same neutral
  // records despite the reversed words. Here the pie comes before the chord.
  add("WmfShapes",
      std::move(WmfWriter()
                    .record(0x041B, {4, 3, 2, 1})  // bottom, right, top, left
                    .record(0x0418, {8, 7, 6, 5})
                    .record(0x061C, {5, 6, 40, 30, 2, 1})      // corner height, width, then box
                    .record(0x0817, {7, 6, 5, 4, 3, 2, 1, 0})  // end y, x, start y, x, box
                    .record(0x081A, {8, 7, 6, 5, 4, 3, 2, 1})
                    .record(0x0830, {9, 8, 7, 6, 5, 4, 3, 2})),
      {Rectangle{{1, 2, 3, 4}}, Ellipse{{5, 6, 7, 8}}, RoundRect{{1, 2, 30, 40}, {6, 5}},
       Arc{ArcKind::Arc, {0, 1, 2, 3}, {4, 5}, {6, 7}},
       Arc{ArcKind::Pie, {1, 2, 3, 4}, {5, 6}, {7, 8}},
       Arc{ArcKind::Chord, {2, 3, 4, 5}, {6, 7}, {8, 9}}});
  // Point lists are the exception to the reversed order: a count comes first, then x, y pairs. The
  // last record lists 2 polygons, their counts 1 and 2, then the three points.
  add("WmfLinesPolygonsAndPixel",
      std::move(WmfWriter()
                    .record(0x0214, {2, 1})
                    .record(0x0213, {4, 3})
                    .record(0x041F, {0x3456, 0xAB12, 6, 5})  // colour, then y, x
                    .record(0x0324, {2, 1, 2, -3, 4})
                    .record(0x0325, {1, 5, 6})
                    .record(0x0538, {2, 1, 2, 1, 1, 2, 2, 3, 3})),
      {MoveTo{{1, 2}}, LineTo{{3, 4}}, SetPixel{{5, 6}, 0x123456}, Polygon{{{1, 2}, {-3, 4}}},
       Polyline{{{5, 6}}}, PolyPolygon{{{{1, 1}}, {{2, 2}, {3, 3}}}}});
  // The words 0x0021 and 0x00F0 form the operation 0x00F00021. Height precedes width, so the box
  // ends at 10 + 40 and 20 + 30, which is 50 both ways.
  add("WmfPatternBlits",
      std::move(WmfWriter()
                    .record(0x061D, {0x0021, 0x00F0, 30, 40, 20, 10})  // rop, h, w, y, x
                    .record(0x061D, {0x0042, 0x0000, 30, 40, 20, 10})
                    .record(0x061D, {0x0062, 0x00FF, 30, 40, 20, 10})
                    .record(0x061D, {0x0020, 0x00CC, 30, 40, 20, 10})),
      {FillRect{{10, 20, 50, 50}, FillSource::Brush}, FillRect{{10, 20, 50, 50}, FillSource::Black},
       FillRect{{10, 20, 50, 50}, FillSource::White}});
  // Text is packed two characters to a word, the first in the low byte. A length of 1 must drop
  // the padding byte after 'c', option 4 puts four rectangle words before the text, and a length
  // of 0 gives no record.
  add("WmfText",
      std::move(WmfWriter()
                    .textOut(7, 8, "odd")
                    .record(0x0A32, {2, 1, 2, 0, 'a' | 'b' << 8})   // y, x, length, options
                    .record(0x0A32, {4, 3, 1, 4, 0, 0, 9, 9, 'c'})  // clipped: a rectangle first
                    .record(0x0A32, {6, 5, 0, 0})),
      {TextOut{{7, 8}, u"odd"}, TextOut{{1, 2}, u"ab"}, TextOut{{3, 4}, u"c"}});
  return cases;
}

std::string caseName(const testing::TestParamInfo<RecordCase>& info) {
  return info.param.name;
}

// Separate instantiations put Emf or Wmf at the front of the test names, so either format can be
// run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Emf, MetafileRecordTable, testing::ValuesIn(emfCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Wmf, MetafileRecordTable, testing::ValuesIn(wmfCases()), caseName);

}  // namespace
}  // namespace vorrelind
