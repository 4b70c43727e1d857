#include "controls/picture_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "controls/form.h"
#include "controls/picture_preview.h"
#include "tests/controls/gui_test_support.h"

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
    dialog.OnCanClose = [this](QObject* sender, bool& canClose) {
      EXPECT_NE(sender, nullptr);
      EXPECT_TRUE(canClose);
      seen.push_back(dialog.FileName());
      canClose = allowClose;
    };
  }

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
    EXPECT_EQ(open.nameFilters(), QStringList{"Bitmaps (*.bmp)"});
    EXPECT_TRUE(open.testOption(QFileDialog::DontUseNativeDialog));
    open.setDirectory(folder.path());
    open.selectFile("sky.bmp");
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
    open.selectFile(folder.path() + "/other.bmp");
    open.reject();
  });
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dialog.FileName(), folder.file("sky.bmp"));
}

TEST_F(PictureDialog, ANameThatDoesNotExistIsAcceptedToo) {
  EXPECT_TRUE(executeDriven(dialog, [&](QFileDialog& open) {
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
    stayedOpen = open.isVisible();
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PictureDialog, AFailingHandlerIsReportedAndTheDialogStillCloses) {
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
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    size = preview->sizeText();
    width = preview->picture().Width();
  });
  EXPECT_EQ(size, QStringLiteral("40 x 20"));
  EXPECT_EQ(width, 40);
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
  bad.write("BM not a bitmap");
  bad.close();
  QDir(folder.path()).mkdir("folder.bmp");
  PicturePreview preview(nullptr);
  preview.showFile(folder.path() + "/sky.bmp");
  preview.showFile(folder.path() + '/' + GetParam().file);
  EXPECT_EQ(preview.sizeText(), QString::fromUtf8(GetParam().size));
  EXPECT_EQ(preview.picture().Empty(), QString::fromUtf8(GetParam().size).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewPane,
                         testing::Values(PreviewCase{"bitmap", "sky.bmp", "40 x 20"},
                                         PreviewCase{"invalid", "bad.bmp", ""},
                                         PreviewCase{"missing", "none.bmp", ""},
                                         PreviewCase{"folder", "folder.bmp", ""},
                                         PreviewCase{"other_kind", "sky.txt", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
