/*
 * Checks the metafile reader on whole files: the size and starting state taken from the header,
 * the decoded records, saving, refusals, and loading through a picture. Writers from the fixtures
 * build the bytes, decodeMetafile turns them into a metafile, and recordsOf picks out one record
 * type for comparison. The malformed cases start from good files or writers and alter a size, a
 * count or the length, so their offsets and expected numbers depend on the layout of the sample
 * drawings. The tests share no state, and those that write files use a temporary folder of their
 * own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "imaging/errors.h"
#include "imaging/metafile/metafile.h"
#include "imaging/picture.h"
#include "tests/imaging/malformed_files.h"
#include "tests/imaging/temp_folder_util.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::EmfWriter;
using fixtures::WmfWriter;
using testing_util::Malformed;

// Copies out the records of one type, keeping their order in the file, so an index means the n-th
// of that type. T has to be one of the alternatives of Record, or std::get_if does not compile.
template <typename T>
std::vector<T> recordsOf(const TMetafile& metafile) {
  std::vector<T> found;
  for (const meta::Record& r : metafile.records()) {
    if (const T* t = std::get_if<T>(&r)) found.push_back(*t);
  }
  return found;
}

// The placeable header gives the size: 1440 units an inch, 3000 x 1500 units, is 200 x 100
// pixels at 96 dots per inch; the records come out in order with their objects resolved.
TEST(Wmf, PlaceableFileGivesSizeAndRecords) {
  const Bytes file = fixtures::sampleWmfDrawing().file(true, {-1500, 0, 1500, 1500}, 1440);
  const auto wmf = decodeMetafile(file, "w.wmf");
  EXPECT_EQ(wmf->Kind(), GraphicKind::Metafile);
  EXPECT_EQ(wmf->Width(), 200);
  EXPECT_EQ(wmf->Height(), 100);
  // Playback starts with the window set to the header's box, including its negative left edge, and
  // the device frame set to the pixel size. The drawing's own extent of 200 x 100 is still
  // delivered as a record below.
  EXPECT_EQ(wmf->playStart().windowOrg, (meta::Point{-1500, 0}));
  EXPECT_EQ(wmf->playStart().windowExt, (meta::Point{3000, 1500}));
  EXPECT_EQ(wmf->playStart().deviceFrame, (meta::Rect{0, 0, 200, 100}));

  const auto rects = recordsOf<meta::Rectangle>(*wmf);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].box, (meta::Rect{10, 10, 90, 90}));
  // at(0) throws if there is no such record, which fails the test, so no size check is needed
  // first.
  EXPECT_EQ(recordsOf<meta::Ellipse>(*wmf).at(0).box, (meta::Rect{110, 10, 190, 90}));
  EXPECT_EQ(recordsOf<meta::LineTo>(*wmf).at(0).to, (meta::Point{199, 99}));
  EXPECT_EQ(recordsOf<meta::SetWindowExt>(*wmf).at(0).extent, (meta::Point{200, 100}));

  // Slot 0 held the red brush, was freed and then took the blue one; slot 2 is the pen.
  const auto brushes = recordsOf<meta::SelectBrush>(*wmf);
  ASSERT_EQ(brushes.size(), 2u);
  // Colours hold red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
  EXPECT_EQ(brushes[0].brush.color, 0x0000FF);
  EXPECT_EQ(brushes[1].brush.color, 0xFF0000);
  const auto pens = recordsOf<meta::SelectPen>(*wmf);
  ASSERT_EQ(pens.size(), 2u);
  EXPECT_EQ(pens[0].pen.style, meta::PenStyle::Null);
  EXPECT_EQ(pens[1].pen.width, 3);
  EXPECT_EQ(pens[1].pen.color, 0x00FFFF);
  const auto fonts = recordsOf<meta::SelectFont>(*wmf);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].font.height, -20);
  EXPECT_EQ(fonts[0].font.face, u"Arial");
  const auto texts = recordsOf<meta::TextOut>(*wmf);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"Hi");
  EXPECT_EQ(texts[0].at, (meta::Point{100, 40}));
}

// The same drawing without the header takes its size from its 200 x 100 window extent record, one
// pixel per unit.
TEST(Wmf, WithoutPlaceableHeaderTheWindowExtentIsTheSize) {
  const auto wmf = decodeMetafile(fixtures::sampleWmfDrawing().file(false), "w.wmf");
  EXPECT_EQ(wmf->Width(), 200);
  EXPECT_EQ(wmf->Height(), 100);
}

// The frame (hundredths of a millimetre) gives the size at 96 dots per inch; an empty frame
// falls back on the pixel bounds.
TEST(Emf, FrameGivesSizeAndRecordsDecode) {
  const EmfWriter drawing = fixtures::sampleEmfDrawing();
  // 5292 hundredths of a millimetre are 52.92 / 25.4 * 96, or 200.01 pixels, rounded to 200; 2646
  // gives 100.
  const auto emf = decodeMetafile(drawing.file({0, 0, 199, 99}, {0, 0, 5292, 2646}), "e.emf");
  EXPECT_EQ(emf->Width(), 200);
  EXPECT_EQ(emf->Height(), 100);
  EXPECT_EQ(emf->playStart().deviceFrame, (meta::Rect{0, 0, 200, 100}));
  EXPECT_EQ(emf->playStart().mapMode, meta::MapMode::Text);

  // Bounds include their last pixel, so 0 to 63 is a width of 64 and 0 to 31 a height of 32.
  const auto fromBounds = decodeMetafile(drawing.file({0, 0, 63, 31}, {0, 0, 0, 0}), "e.emf");
  EXPECT_EQ(fromBounds->Width(), 64);
  EXPECT_EQ(fromBounds->Height(), 32);

  EXPECT_EQ(recordsOf<meta::Rectangle>(*emf).at(0).box, (meta::Rect{0, 0, 100, 100}));
  const auto polygons = recordsOf<meta::Polygon>(*emf);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].points, (std::vector<meta::Point>{{120, 10}, {190, 10}, {155, 90}}));
  const auto brushes = recordsOf<meta::SelectBrush>(*emf);
  ASSERT_EQ(brushes.size(), 2u);
  EXPECT_EQ(brushes[0].brush.color, 0x00FF00);
  EXPECT_EQ(brushes[1].brush.color, 0x00FFFF);
  const auto pens = recordsOf<meta::SelectPen>(*emf);
  ASSERT_EQ(pens.size(), 2u);
  EXPECT_EQ(pens[0].pen.style, meta::PenStyle::Null);  // the stock null pen
  EXPECT_EQ(pens[1].pen.color, clBlack);
  EXPECT_EQ(recordsOf<meta::SelectFont>(*emf).at(0).font.weight, 700);
  const auto texts = recordsOf<meta::TextOut>(*emf);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"EMF");
  EXPECT_EQ(texts[0].at, (meta::Point{20, 40}));
}

// Records holding several figures split their points by the counts they list, in 16-bit and
// 32-bit coordinates alike.
TEST(Emf, PolyRecordsSplitTheirPoints) {
  // After four words of bounds come the number of figures, the total of points, and one count per
  // figure. In the 16-bit form y is the high half, so (2u << 16) | 1 is the point (1, 2).
  EmfWriter e;
  e.record(91, {0, 0, 0, 0, 2, 5, 3, 2,  // 16-bit polypolygon: 3 and 2 points
                (2u << 16) | 1, (4u << 16) | 3, (6u << 16) | 5, (8u << 16) | 7, (10u << 16) | 9})
      .record(7, {0, 0, 0, 0, 2, 3, 1, 2, 11, 12, 13, 14, 15, 16})          // 32-bit polypolyline
      .record(89, {0, 0, 0, 0, 2, (22u << 16) | 21, (0xFFFFu << 16) | 23})  // 16-bit lines to
      .eof();
  const auto emf = decodeMetafile(e.file({0, 0, 9, 9}, {0, 0, 0, 0}), "p.emf");
  // A polypolygon stays one record, since its polygons are filled together.
  const auto polys = recordsOf<meta::PolyPolygon>(*emf);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].polygons,
            (std::vector<std::vector<meta::Point>>{{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 10}}}));
  // A polypolyline is broken up into a Polyline for each figure, here with 1 and 2 points.
  const auto lines = recordsOf<meta::Polyline>(*emf);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points, (std::vector<meta::Point>{{11, 12}}));
  EXPECT_EQ(lines[1].points, (std::vector<meta::Point>{{13, 14}, {15, 16}}));
  const auto linesTo = recordsOf<meta::LineTo>(*emf);
  ASSERT_EQ(linesTo.size(), 2u);
  EXPECT_EQ(linesTo[0].to, (meta::Point{21, 22}));
  // The high half 0xFFFF is a signed 16-bit y of -1, not 65535.
  EXPECT_EQ(linesTo[1].to, (meta::Point{23, -1}));
}

// The copy must match byte for byte, header included, so bytes the decoder does not turn into
// records have to survive as well.
TEST(Metafile, SavingWritesTheOriginalBytes) {
  const testing_util::TempFolder dir;
  const Bytes file = fixtures::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646});
  const auto emf = decodeMetafile(file, "e.emf");
  emf->SaveToFile(dir / "copy.emf");
  EXPECT_EQ(testing_util::readBytes(dir / "copy.emf"), file);
}

// Works on a copy, so one good file can serve many cases. The low byte goes first, and at() throws
// on an offset outside the file instead of writing there.
Bytes with16(Bytes b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
  return b;
}
Bytes with32(Bytes b, std::size_t at, std::uint32_t v) {
  fixtures::set32(b, at, v);
  return b;
}
// The size must be below the current one; a larger one would append zeros instead of cutting.
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

std::vector<Malformed> malformedMetafiles() {
  // The changed cases leave the placeable header's checksum as it was, so the expected reason has
  // to be reached even though the checksum no longer matches.
  const Bytes wmf = fixtures::sampleWmfDrawing().file(true, {0, 0, 200, 100}, 96);
  // The 22-byte placeable header is followed by the 18-byte standard one. In the placeable header
  // the box's left edge is at 6, its right edge at 10 and the units per inch at 14.
  constexpr std::size_t kFirstRecord = 22 + 18;
  const Bytes emf = fixtures::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646});
  // The first record follows the 88-byte header. Within the header, the inclusive right and bottom
  // bounds are at 16 and 20, the frame's right edge at 32 and the reference device's size in
  // millimetres at 80.
  constexpr std::size_t kFirstEmfRecord = 88;
  // These two wrap a writer's records in a valid header, so the record is the only thing wrong in
  // the file.
  const auto wmfWith = [](WmfWriter w) { return w.file(true, {0, 0, 100, 100}, 96); };
  const auto emfWith = [](EmfWriter e) { return e.file({0, 0, 99, 99}, {0, 0, 2646, 2646}); };
  // The numbers in the reasons are worked out from the records. WMF sizes count words, so 2 is 4
  // bytes, and a polygon of 50 points needs 2 + 50 * 4 = 202. An EMF polyline of 1000 needs 28 +
  // 8000 = 8028 bytes, and 100 UTF-16 characters at byte 76 need 276. Cutting 6 or 20 bytes takes
  // away exactly the end record. The largest sizes would wrap if doubled or added in 32 bits, yet
  // must be reported as past the end.
  return {
      {"empty file", {}, "too few for a metafile header"},
      {"a bitmap",
       {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "neither a Windows metafile header nor an enhanced"},
      {"placeable header alone", cut(wmf, 16), "placeable header is cut short"},
      {"zero units per inch", with16(wmf, 14, 0), "0 units per inch"},
      {"empty bounding box", with16(wmf, 10, 0), "width of 0 pixels"},
      {"absurd bounding box", with16(with16(wmf, 6, 0x8000), 14, 1), "width of"},
      {"bad header size", with16(wmf, 22 + 2, 12), "neither a Windows metafile header"},
      {"bad version", with16(wmf, 22 + 4, 0x0200), "neither a Windows metafile header"},
      {"no end-of-file record", cut(wmf, wmf.size() - 6), "without an end-of-file record"},
      {"record shorter than 3 words", with32(wmf, kFirstRecord, 2), "claims 4 bytes"},
      {"record past the end", with32(wmf, kFirstRecord, 0x7FFFFFFF), "past the end"},
      {"record size wrapping", with32(wmf, kFirstRecord, 0xFFFFFFFF), "past the end"},
      {"rectangle missing a word", wmfWith(std::move(WmfWriter().record(0x041B, {1, 2, 3}).eof())),
       "needs 8"},
      {"polygon counting past its record",
       wmfWith(std::move(WmfWriter().record(0x0324, {50, 1, 2}).eof())), "needs 202"},
      {"polygon with a negative count", wmfWith(std::move(WmfWriter().record(0x0324, {-1}).eof())),
       "negative point count"},
      {"text longer than its record",
       wmfWith(std::move(WmfWriter().record(0x0521, {40, 0x4141}).eof())), "needs"},
      {"no size at all", WmfWriter().record(0x041B, {1, 2, 3, 4}).eof().file(false),
       "neither a placeable header nor a window extent"},
      {"emf header cut short", cut(emf, 60), "within the 60-byte file"},
      {"emf signature cut short", cut(emf, 40),
       "neither a Windows metafile header nor an enhanced"},
      {"emf header size too small", with32(emf, 4, 80), "at least 88"},
      {"emf header size past the end", with32(emf, 4, 0x10000000), "within the"},
      {"emf no reference device", with32(emf, 80, 0), "reference device"},
      {"emf empty frame and bounds",
       with32(with32(with32(emf, 32, 0), 16, 0xFFFFFFFF), 20, 0xFFFFFFFF), "width of"},
      {"emf absurd frame", with32(emf, 32, 0x7FFFFFFF), "width of"},
      {"emf no end-of-file record", cut(emf, emf.size() - 20), "without an end-of-file record"},
      {"emf record of 4 bytes", with32(emf, kFirstEmfRecord + 4, 4), "at least 8"},
      {"emf record size not aligned", with32(emf, kFirstEmfRecord + 4, 22), "multiple of 4"},
      {"emf record past the end", with32(emf, kFirstEmfRecord + 4, 0xFFFFFFF0), "past the end"},
      {"emf second header", emfWith(std::move(EmfWriter().record(1, {0, 0}).eof())),
       "second header"},
      {"emf polyline counting past its record",
       emfWith(std::move(EmfWriter().record(4, {0, 0, 0, 0, 1000, 1, 1}).eof())), "needs 8028"},
      {"emf polypolygon counts not adding up",
       emfWith(std::move(EmfWriter().record(8, {0, 0, 0, 0, 1, 5, 3, 1, 1, 2, 2, 3, 3}).eof())),
       "do not add up"},
      {"emf text past its record",
       emfWith(std::move(
           EmfWriter().record(84, {0, 0, 0, 0, 1, 0, 0, 5, 5, 100, 76, 0, 0, 0, 0, 0, 0}).eof())),
       "needs 276"},
  };
}

TEST(MetafileMalformed, EachIsRefusedWithItsReason) {
  // One file name serves both formats, so the EMF rows also show that the reader goes by the bytes
  // and not by the extension.
  testing_util::expectEachRefused(
      malformedMetafiles(), "bad.wmf", "metafile",
      [](const Bytes& file, const std::string& name) { decodeMetafile(file, name); });
}

// Files the fuzzer once crashed or stalled on: each is refused or read, never more.
TEST(MetafileMalformed, FuzzFindingsAreHandled) {
  // The macro has to be set by the build to the fixtures folder, as a string.
  const fs::path folder = fs::path(VORRELIND_FIXTURES_DIR) / "metafiles";
  // Stops here with the path if the folder is missing; otherwise directory_iterator would throw a
  // less clear error.
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const Bytes bytes = testing_util::readBytes(entry.path().string());
    try {
      const auto metafile = decodeMetafile(bytes, entry.path().filename().string());
      // A file that is accepted must still have a usable size. InvalidImage is the one exception
      // allowed; another type escapes the catch and fails the test.
      EXPECT_GT(metafile->Width(), 0);
    } catch (const InvalidImage&) {
    }
  }
}

TEST(MetafilePicture, FailedLoadKeepsThePictureAndPixelsAreRefused) {
  const testing_util::TempFolder dir;
  // Writes the bytes and returns the path, so a file can be made inside the call that loads it.
  const auto write = [&dir](const char* name, const Bytes& bytes) {
    testing_util::writeBytes(dir / name, bytes);
    return dir / name;
  };
  TPicture picture;
  // The capital extension checks that the format is found whatever the letter case.
  picture.LoadFromFile(
      write("a.EMF", fixtures::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646})));
  EXPECT_EQ(picture.Width(), 200);
  // Loading over the first picture must replace it; the width of 300 differs from the first 200 to
  // prove it.
  picture.LoadFromFile(
      write("b.wmf", fixtures::sampleWmfDrawing().file(true, {0, 0, 300, 150}, 96)));
  ASSERT_EQ(picture.Graphic()->Kind(), GraphicKind::Metafile);
  EXPECT_EQ(picture.Width(), 300);
  EXPECT_EQ(picture.Height(), 150);

  // The missing end record causes the refusal. The 10 x 10 extent would show as a width of 10 if
  // the failed load had replaced anything.
  const Bytes noEnd = fixtures::WmfWriter().record(0x020C, {10, 10}).file(false);
  EXPECT_THROW(picture.LoadFromFile(write("c.wmf", noEnd)), InvalidImage);
  EXPECT_EQ(picture.Width(), 300);

  try {
    // A metafile has records and no pixels, so the request must throw and not quietly turn the
    // picture into a bitmap. The message has to say both what the picture is and what it is not.
    picture.BitmapForPixels(10, 10);
    ADD_FAILURE() << "a metafile gave pixel access";
  } catch (const NoPixelAccess& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("metafile"), std::string::npos) << message;
    EXPECT_NE(message.find("not a bitmap"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace vorrelind
