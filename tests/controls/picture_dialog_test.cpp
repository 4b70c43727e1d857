/*
 * These tests run the picture opening dialog and its preview pane on real files. The dialog tests
 * go through executeDriven, whose callback works on the open QFileDialog: it selects or types a
 * name, reads the preview or the file list, and presses Open or rejects. The fixture's OnCanClose
 * handler records the file name it sees and answers with allowClose, so the tests can check both
 * the order of events and the outcome. The later tests use the preview pane alone, where a large
 * picture is read on a thread and the test must wait until reading() turns false.
 */
#include "controls/picture_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "controls/dialog_filter.h"
#include "controls/form.h"
#include "controls/picture_preview.h"
#include "imaging/picture_formats.h"
#include "imaging/picture_preview_read.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "tests/controls/gui_test_support.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

using testing_support::CurrentFolder;
using testing_support::ErrorRecorder;
using testing_support::executeDriven;
using testing_support::pressOpen;

class PictureDialog : public testing::Test {
 protected:
  PictureDialog() {
    dialog.setFilter("Bitmaps (*.bmp)|*.bmp");
    testing_support::patternBitmap(40, 20)->SaveToFile(folder.file("sky.bmp"));
    // The name is recorded before the answer is given, so a refused attempt is counted in seen as
    // well. The flag has to arrive as true, which means a handler that leaves it alone lets the
    // dialog close.
    dialog.OnCanClose = [this](QObject* sender, bool& canClose) {
      EXPECT_NE(sender, nullptr);
      EXPECT_TRUE(canClose);
      seen.push_back(dialog.FileName());
      canClose = allowClose;
    };
  }

  // Members are destroyed in reverse order: dialog goes before the owner it was given, and folder
  // outlives everything that may still use its files.
  CurrentFolder folder;
  ErrorRecorder errors;
  TForm owner;
  TOpenPictureDialog dialog{&owner};
  std::vector<std::string> seen;
  bool allowClose = true;
};

TEST_F(PictureDialog, AcceptingStoresTheFullPathBeforeOnCanCloseRuns) {
  const std::string sky = folder.file("sky.bmp");
  const bool accepted = executeDriven(dialog, [&](QFileDialog& open) {
    // Joining the lists into one string makes a mismatch print as readable text.
    EXPECT_EQ(open.nameFilters().join(u'|').toStdString(),
              pictureDialogFilters(dialog.Filter()).join(u'|').toStdString());
    EXPECT_EQ(open.selectedNameFilter().toStdString(), "Bitmaps (*.bmp)");
    EXPECT_TRUE(open.testOption(QFileDialog::DontUseNativeDialog));
    open.setDirectory(folder.path());
    open.selectFile("sky.bmp");
    // While the dialog is open FileName() follows the selection, before anything has been
    // accepted; the handler relies on this to see the new path.
    EXPECT_EQ(dialog.FileName(), sky) << "reads as the current selection while open";
    pressOpen(open);
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(seen, std::vector<std::string>{sky});
  EXPECT_EQ(dialog.FileName(), sky);
  EXPECT_EQ(QDir::currentPath(), folder.path()) << "the current directory is left alone";
}

TEST_F(PictureDialog, CancellingKeepsTheLastAcceptedPath) {
  dialog.setFileName(folder.file("sky.bmp"));
  const bool accepted = executeDriven(dialog, [&](QFileDialog& open) {
    EXPECT_EQ(open.selectedFiles().value(0).toStdString(), folder.file("sky.bmp"))
        << "opens on the remembered path";
    // The selection moves away from sky.bmp before the rejection, so the last check fails if the
    // open dialog's selection leaks into FileName().
    open.selectFile(folder.path() + "/other.bmp");
    open.reject();
  });
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dialog.FileName(), folder.file("sky.bmp"));
}

TEST_F(PictureDialog, ANameThatDoesNotExistIsAcceptedToo) {
  EXPECT_TRUE(executeDriven(dialog, [&](QFileDialog& open) {
    // The file is never created, and its extension does not match the *.bmp filter either. The
    // name must still reach the handler exactly as given, with no other extension added.
    open.selectFile(QString::fromStdString(folder.file("typed.jpeg")));
    pressOpen(open);
  }));
  EXPECT_EQ(seen, std::vector<std::string>{folder.file("typed.jpeg")});
}

TEST_F(PictureDialog, AHandlerThatRefusesKeepsTheDialogOpen) {
  allowClose = false;
  bool stayedOpen = false;
  executeDriven(dialog, [&](QFileDialog& open) {
    open.selectFile(QString::fromStdString(folder.file("sky.bmp")));
    pressOpen(open);
    // Visibility has to be read here, right after Open is pressed, because the dialog's run is
    // over once executeDriven returns.
    stayedOpen = open.isVisible();
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PictureDialog, AFailingHandlerIsReportedAndTheDialogStillCloses) {
  // This replaces the fixture's handler, so nothing is added to seen. The exception leaves
  // canClose untouched, and its text must turn up in the error recorder while the dialog is still
  // accepted.
  dialog.OnCanClose = [](QObject*, bool&) { throw std::runtime_error("sky.bmp is not valid"); };
  EXPECT_TRUE(executeDriven(dialog, [&](QFileDialog& open) {
    open.selectFile(QString::fromStdString(folder.file("sky.bmp")));
    pressOpen(open);
  }));
  EXPECT_EQ(errors.messages(), std::vector<std::string>{"sky.bmp is not valid"});
}

TEST_F(PictureDialog, ThePreviewShowsTheSelectedPictureAndItsSize) {
  dialog.setFileName(folder.file("sky.bmp"));
  QString size;
  int width = 0;
  executeDriven(dialog, [&](QFileDialog& open) {
    auto* preview = dynamic_cast<PicturePreview*>(open.findChild<QWidget*>("picturePreview"));
    // A failed ASSERT returns from this callback only, not from the test. The values are therefore
    // copied out and checked after the run, where an untouched empty size fails too.
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    size = preview->sizeText();
    width = preview->picture().Width();
  });
  EXPECT_EQ(size, QStringLiteral("40 x 20"));
  EXPECT_EQ(width, 40);
}

// A picture whose reading is more than the preview does at once (checked), so the preview reads
// it on its own thread: 3000 x 2000 pixels, each telling where it is.
std::string largePicture(const CurrentFolder& folder) {
  const std::string path = folder.file("large.png");
  TBitmap picture(3000, 2000, 24);
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* row = picture.scanLine(y);
    for (int x = 0; x < picture.Width(); ++x, row += 3) {
      // The low bytes of x and y fill two channels and the third holds both high parts, so no two
      // pixels are alike. Pixel (700, 300) becomes 188, 44 and 2 * 16 + 1 = 33. The largest third
      // value is 11 * 16 + 7 = 183, which fits a byte.
      row[0] = static_cast<std::uint8_t>(x);
      row[1] = static_cast<std::uint8_t>(y);
      row[2] = static_cast<std::uint8_t>(x / 256 * 16 + y / 256);
    }
  }
  writePictureFile(picture, &kPngFormat, path);
  // The tests that expect reading() to be true depend on this: at or below the limit the picture
  // would be read at once and they would no longer exercise the thread.
  EXPECT_GT(openReducedPicture(&kPngFormat, path, 160, 160)->workBytes(),
            PicturePreview::kReadAtOnceBytes);
  return path;
}

// The preview's picture is the file's, reduced to the pane.
testing::AssertionResult showsLargePicture(const PicturePreview& preview, const std::string& path) {
  // The text gives the size of the file's picture, not that of the reduced copy the pane holds.
  if (preview.sizeText() != QStringLiteral("3000 x 2000")) {
    return testing::AssertionFailure() << "size text " << preview.sizeText().toStdString();
  }
  const auto* shown = dynamic_cast<const TBitmap*>(preview.picture().Graphic());
  if (!shown) return testing::AssertionFailure() << "no bitmap shown";
  const std::unique_ptr<TBitmap> whole = readPictureFile(&kPngFormat, path);
  // The 160 pixel limit applies to the width, and 2000 * 160 / 3000 = 106.67 is cut to 106. The
  // preview's reduced read must equal, pixel for pixel, reading the whole file and reducing it
  // afterwards.
  return testing_support::samePixels(*reduceBitmap(*whole, {160, 106}), *shown);
}

// The dialog opens on a large picture without waiting for it; the preview shows it once read.
TEST_F(PictureDialog, ThePreviewShowsALargePictureOnceItIsRead) {
  const std::string large = largePicture(folder);
  dialog.setFileName(large);
  executeDriven(dialog, [&](QFileDialog& open) {
    auto* preview = dynamic_cast<PicturePreview*>(open.findChild<QWidget*>("picturePreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    // qWaitFor keeps processing events while it waits, so results handed over from the reading
    // thread can arrive. The limit is a minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->reading(); }, 60'000));
    EXPECT_TRUE(showsLargePicture(*preview, large));
  });
}

struct ListedCase {
  const char* name;
  int filter;  // the index of the name filter chosen; -1 for the one the dialog opens with
  // Names must be given in the byte order std::sort produces, because the lists are compared as
  // they stand.
  std::vector<std::string> listed;

  friend void PrintTo(const ListedCase& row, std::ostream* out) { *out << row.name; }
};

class ListedFiles : public PictureDialog, public testing::WithParamInterface<ListedCase> {};

// The bitmap filter is the one the dialog opens with; the others list every picture, or the
// pictures of one format, whatever the case of their extensions.
TEST_P(ListedFiles, AreThoseTheChosenFilterNames) {
  // The files stay empty, as filters go by name alone. No row expects k.txt or l.gif, and sky.bmp
  // in the expected lists comes from the fixture.
  for (const char* name : {"b.JPG", "c.jpeg", "d.png", "e.tif", "f.TIFF", "g.exr", "h.ico", "i.wmf",
                           "j.EMF", "k.txt", "l.gif", "m.BMP"}) {
    QFile file(folder.path() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  std::vector<std::string> listed;
  executeDriven(dialog, [&](QFileDialog& open) {
    open.setDirectory(folder.path());
    if (GetParam().filter >= 0) {
      // Guards the index on the next line in case the dialog offers fewer filters than the table
      // assumes.
      ASSERT_LT(GetParam().filter, open.nameFilters().size());
      open.selectNameFilter(open.nameFilters()[GetParam().filter]);
    }
    auto* list = open.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The folder is read in the background.
    const auto rows = [&] {
      std::vector<std::string> names;
      const QModelIndex root = list->rootIndex();
      for (int row = 0; row < list->model()->rowCount(root); ++row)
        names.push_back(list->model()->index(row, 0, root).data().toString().toStdString());
      std::sort(names.begin(), names.end());
      return names;
    };
    // The result is dropped on purpose: if the wait times out, the comparison after the run fails
    // and prints the names that were really listed.
    static_cast<void>(QTest::qWaitFor([&] { return rows() == GetParam().listed; }));
    listed = rows();
  });
  EXPECT_EQ(listed, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Table, ListedFiles,
                         testing::Values(ListedCase{"opening", -1, {"m.BMP", "sky.bmp"}},
                                         ListedCase{"all_pictures",
                                                    1,
                                                    {"b.JPG", "c.jpeg", "d.png", "e.tif", "f.TIFF",
                                                     "g.exr", "h.ico", "i.wmf", "j.EMF", "m.BMP",
                                                     "sky.bmp"}},
                                         ListedCase{"jpeg", 2, {"b.JPG", "c.jpeg"}},
                                         ListedCase{"tiff", 4, {"e.tif", "f.TIFF"}},
                                         ListedCase{"metafiles", 7, {"i.wmf", "j.EMF"}}),
                         [](const auto& row) { return std::string(row.param.name); });

struct TypedCase {
  const char* name;
  const char* typed;  // into the name box, over the selected sky.bmp
  const char* size;   // the preview's size text; empty for none
  bool opens;         // Open accepts the typed name (a folder is opened instead)

  friend void PrintTo(const TypedCase& row, std::ostream* out) { *out << row.name; }
};

class TypedName : public PictureDialog, public testing::WithParamInterface<TypedCase> {};

// Whatever the name box holds, the preview shows the file Open opens, or nothing.
TEST_P(TypedName, ThePreviewFollowsWhatOpenWouldOpen) {
  const TypedCase& c = GetParam();
  // The three bitmaps differ in size (40 x 20, 30 x 10 and 7 x 9), so the size text alone tells
  // which file the preview shows.
  testing_support::patternBitmap(30, 10)->SaveToFile(folder.file("other.bmp"));
  QDir(folder.path()).mkdir("sub");
  testing_support::patternBitmap(7, 9)->SaveToFile(folder.file("sub/deep.bmp"));
  dialog.setFileName(folder.file("sky.bmp"));
  QString before, after;
  executeDriven(dialog, [&](QFileDialog& open) {
    auto* preview = dynamic_cast<PicturePreview*>(open.findChild<QWidget*>("picturePreview"));
    auto* name = open.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(name, nullptr);
    before = preview->sizeText();
    QApplication::setActiveWindow(&open);
    // Keyboard focus takes effect only in an active window, so typing before this point could miss
    // the name box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&open));
    name->setFocus();
    // With the old name selected, the first key replaces it; otherwise the typed text would be
    // added to sky.bmp.
    name->selectAll();
    QTest::keyClicks(name, QString::fromUtf8(c.typed));
    // Read before Open is pressed, since opening a folder changes what the dialog shows. For "oth"
    // the text must be empty although other.bmp begins that way: a partial name is not completed.
    after = preview->sizeText();
    pressOpen(open);
  });
  EXPECT_EQ(before, QStringLiteral("40 x 20"));
  EXPECT_EQ(after, QString::fromUtf8(c.size));
  // A folder is entered rather than accepted, so the handler does not run and seen stays empty. A
  // missing file is accepted under its typed name even though the preview was blank.
  EXPECT_EQ(seen,
            c.opens ? std::vector<std::string>{folder.file(c.typed)} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, TypedName,
                         testing::Values(TypedCase{"another_file", "other.bmp", "30 x 10", true},
                                         TypedCase{"in_a_subfolder", "sub/deep.bmp", "7 x 9", true},
                                         TypedCase{"missing_file", "nothing.bmp", "", true},
                                         TypedCase{"part_of_a_name", "oth", "", true},
                                         TypedCase{"folder", "sub", "", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The file list has the room its columns need: sizes are not cut short, and the type column is
// in view beside them.
TEST_F(PictureDialog, TheFileListShowsSizesAndTypesWhole) {
  // The first size is one byte short of 1 MiB (1,048,575 bytes), the second well above it, so the
  // size column has to fit numbers on both sides of that step. Resizing sets the length without
  // writing the contents.
  for (const auto& [file, bytes] :
       {std::pair{"kib.bmp", (1 << 20) - 1}, std::pair{"mib.bmp", 12'900'000}}) {
    QFile sparse(folder.path() + '/' + file);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(bytes));
  }
  dialog.setFileName(folder.file("sky.bmp"));
  executeDriven(dialog, [&](QFileDialog& open) {
    auto* list = open.findChild<QTreeView*>("treeView");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible()) << "the detail view is the first one shown";
    // QTreeView makes sizeHintForColumn protected while its base class keeps it public, so the
    // call goes through a base reference and still reaches the tree's own version.
    const QAbstractItemView& view = *list;
    const QHeaderView& header = *list->header();
    // The folder is read in the background: its rows, then their sizes and types.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const QModelIndex root = list->rootIndex();
      // The three rows are sky.bmp from the fixture and the two files made above. An empty type in
      // column 2 means that row's details have not arrived yet.
      if (list->model()->rowCount(root) != 3) return false;
      for (int row = 0; row < 3; ++row) {
        if (list->model()->index(row, 2, root).data().toString().isEmpty()) return false;
      }
      return true;
    }));
    // The Type column widens as the folder's types become known.
    EXPECT_TRUE(QTest::qWaitFor([&] { return header.sectionSize(2) >= view.sizeHintForColumn(2); }))
        << "types cut short";
    EXPECT_GE(header.sectionSize(1), view.sizeHintForColumn(1)) << "sizes cut short";
    // The section's position in the viewport plus its width is its right edge, which must not pass
    // the viewport's; a column that needs scrolling to be seen fails.
    EXPECT_LE(header.sectionViewportPosition(2) + header.sectionSize(2), list->viewport()->width())
        << "the type column is out of view";
  });
}

struct PreviewCase {
  const char* name;
  const char* file;
  const char* size;

  friend void PrintTo(const PreviewCase& row, std::ostream* out) { *out << row.name; }
};

class PreviewPane : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewPane, ShowsWhatLoadsAndStaysBlankOtherwise) {
  CurrentFolder folder;
  testing_support::patternBitmap(40, 20)->SaveToFile(folder.file("sky.bmp"));
  QFile bad(folder.path() + "/bad.bmp");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The content starts with a bitmap's signature, so it takes more than the first two bytes to
  // turn it down.
  bad.write("BM not a bitmap");
  // Closing writes out the buffered bytes, so the preview finds the full content when it reads the
  // file.
  bad.close();
  // A directory named like a picture: a matching extension must not be enough for the preview to
  // show something.
  QDir(folder.path()).mkdir("folder.bmp");
  const auto write = [&](const char* name, const fixtures::Bytes& bytes) {
    QFile file(folder.path() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  };
  write("sky.ico", fixtures::iconFile({fixtures::dibIconImage(20, 10, 24)}));
  // 200 x 100 units at 96 a inch.
  write("sky.wmf", fixtures::sampleWmfDrawing().file(true, {0, 0, 200, 100}, 96));
  PicturePreview preview(nullptr);
  // A good picture is shown first, so the rows expecting a blank pane prove that the old picture
  // and its size text are cleared. A pane that ignored the second call would still say 40 x 20.
  preview.showFile(folder.path() + "/sky.bmp");
  preview.showFile(folder.path() + '/' + GetParam().file);
  EXPECT_EQ(preview.sizeText(), QString::fromUtf8(GetParam().size));
  EXPECT_EQ(preview.picture().Empty(), QString::fromUtf8(GetParam().size).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewPane,
                         testing::Values(PreviewCase{"bitmap", "sky.bmp", "40 x 20"},
                                         PreviewCase{"icon", "sky.ico", "20 x 10"},
                                         PreviewCase{"metafile", "sky.wmf", "200 x 100"},
                                         PreviewCase{"invalid", "bad.bmp", ""},
                                         PreviewCase{"missing", "none.bmp", ""},
                                         PreviewCase{"folder", "folder.bmp", ""},
                                         PreviewCase{"other_kind", "sky.txt", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PreviewPaneReading, ALargePictureAppearsOnceReadOnThePreviewsThread) {
  CurrentFolder folder;
  const std::string large = largePicture(folder);
  PicturePreview preview(nullptr);
  preview.showFile(QString::fromStdString(large));
  EXPECT_TRUE(preview.reading());
  EXPECT_TRUE(preview.sizeText().isEmpty()) << "nothing is shown before it is read";
  // ASSERT stops the test on a timeout, as comparing pixels makes no sense while the picture is
  // still missing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.reading(); }, 60'000));
  EXPECT_TRUE(showsLargePicture(preview, large));
}

// Choosing a file while another is read shows the new one at once, and the thread takes the
// next read.
TEST(PreviewPaneReading, ANewChoiceReplacesTheReadUnderWay) {
  CurrentFolder folder;
  const std::string large = largePicture(folder);
  testing_support::patternBitmap(40, 20)->SaveToFile(folder.file("sky.bmp"));
  PicturePreview preview(nullptr);
  preview.showFile(QString::fromStdString(large));
  preview.showFile(QString::fromStdString(folder.file("sky.bmp")));
  // The small bitmap is read at once, so reading() must be false even if the thread is still busy
  // with the large picture that was given up.
  EXPECT_FALSE(preview.reading());
  EXPECT_EQ(preview.sizeText(), QStringLiteral("40 x 20"));
  // The large picture again: read anew, after whatever the first read left behind.
  preview.showFile(QString::fromStdString(large));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.reading(); }, 60'000));
  EXPECT_TRUE(showsLargePicture(preview, large));
}

// A preview closed while its thread reads waits for the thread, which hands nothing to it.
TEST(PreviewPaneReading, ClosingWhileReadingLeavesNothingBehind) {
  CurrentFolder folder;
  const std::string large = largePicture(folder);
  {
    PicturePreview preview(nullptr);
    preview.showFile(QString::fromStdString(large));
    EXPECT_TRUE(preview.reading());
  }
  // The block above has already destroyed the preview, possibly in the middle of a read. Running
  // the event queue now gives a late hand-over from the thread its chance to happen; no
  // expectation follows, so trouble would show as a crash or a hang.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace vorrelind
