#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <cstring>
#include <string>

#include "controls/color.h"
#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/tiff/tiff_io.h"
#include "projection/exact/fisheye.h"
#include "tests/window/window_fixture.h"

namespace vorrelind {
namespace {

using namespace testing_support;

// The texture is chosen in the real dialog, driven as a user would drive it.
class TextureChoice : public WindowTest {
 protected:
  void SetUp() override {
    writeStartFiles();
    QDir().mkdir("pics");
    patternBitmap(40, 20)->SaveToFile("pics/sky.bmp");
    open();
    form->Edit1->setText("16");
    sky = folder.file("pics/sky.bmp");
  }

  // Clicks "Texture" and accepts the named file, or cancels when the name is empty.
  void choose(const std::string& name) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
      QFileDialog* open = form->OpenPictureDialog1->openDialog();
      opened = open != nullptr;
      if (!open) return;
      if (name.empty()) {
        open->reject();
        return;
      }
      open->selectFile(QString::fromStdString(name));
      pressOpen(*open);
      if (open->isVisible()) open->reject();
    });
    form->Button2->click();
    EXPECT_TRUE(opened);
  }

  std::string sky;
};

TEST_F(TextureChoice, AnAcceptedFileBecomesTheTextureAndNamesTheResult) {
  choose(sky);
  EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
  ASSERT_NE(texture(), nullptr);
  EXPECT_TRUE(samePixels(*readBitmap("pics/sky.bmp"), *texture()));
  EXPECT_EQ(form->OpenPictureDialog1->FileName(), sky);
  EXPECT_TRUE(samePixels(*readBitmap("2048.bmp"), *canvas())) << "the canvas is not touched";
  EXPECT_EQ(shownPixel(*form->Ima_cyl, 511, 255), toRgb32(texture()->pixel(39, 19)));

  form->Button1->click();
  EXPECT_TRUE(exists("pics/skyFE.bmp"));
  EXPECT_FALSE(exists("FE.bmp"));
  EXPECT_TRUE(samePixels(*projectFiles("pics/sky.bmp", "2048.bmp", 16).canvas,
                         *readBitmap("pics/skyFE.bmp")));
}

TEST_F(TextureChoice, CancelOnFirstUseKeepsEverything) {
  const TBitmap* before = texture();
  choose("");
  EXPECT_EQ(texture(), before);
  EXPECT_EQ(form->OpenPictureDialog1->FileName(), "");
  form->Button1->click();
  EXPECT_TRUE(exists("FE.bmp"));
  EXPECT_TRUE(errors.messages().empty());
}

// A 16-bit TIFF texture: held with its samples, shown in 8 bits, projected into the BMP canvas
// and saved beside it under the usual name, as a BMP.
TEST_F(TextureChoice, ADeepPictureFileIsATextureToo) {
  TBitmap deep(40, 20, SampleFormat{3, SampleType::U16});
  for (int y = 0; y < deep.Height(); ++y) {
    std::uint8_t* row = deep.scanLine(y);
    for (int i = 0; i < 6 * deep.Width(); ++i)
      row[i] = static_cast<std::uint8_t>((i * 167 + y * 91) >> 1);
  }
  writePictureFile(deep, &kTiffFormat, "pics/deep.tif");
  choose(folder.file("pics/deep.tif"));
  ASSERT_TRUE(errors.messages().empty()) << errors.messages()[0];
  ASSERT_NE(texture(), nullptr);
  ASSERT_EQ(texture()->sampleFormat(), deep.sampleFormat());
  for (int y = 0; y < deep.Height(); ++y) {
    ASSERT_EQ(std::memcmp(texture()->scanLine(y), deep.scanLine(y), 6 * 40), 0) << "row " << y;
  }
  EXPECT_EQ(shownPixel(*form->Ima_cyl, 511, 255), toRgb32(deep.pixel(39, 19)));

  form->Button1->click();
  ASSERT_TRUE(errors.messages().empty()) << errors.messages()[0];
  ASSERT_TRUE(exists("pics/deepFE.bmp"));
  const auto expected = readBitmap("2048.bmp");
  ProjectFisheye([&]() -> TBitmap& { return deep; }, [&]() -> TBitmap& { return *expected; }, 16,
                 40, {});
  const auto saved = readBitmap("pics/deepFE.bmp");
  EXPECT_EQ(saved->bitsPerPixel(), 24);
  EXPECT_TRUE(samePixels(*expected, *saved));
}

struct FailingChoice {
  const char* name;
  const char* file;
  const char* contents;  // null: the file does not exist

  friend void PrintTo(const FailingChoice& row, std::ostream* out) { *out << row.name; }
};

class FailingTexture : public TextureChoice, public testing::WithParamInterface<FailingChoice> {};

// A file that does not load is reported, the dialog closes, and the texture and the remembered
// path both stay the last good ones: the next result is named after the texture it holds.
TEST_P(FailingTexture, KeepsThePreviousTextureAndPath) {
  choose(sky);
  const TBitmap* before = texture();
  if (GetParam().contents) writeFile(GetParam().file, GetParam().contents);
  choose(folder.file(GetParam().file));
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_NE(errors.messages()[0].find(GetParam().file), std::string::npos) << errors.messages()[0];
  EXPECT_EQ(form->OpenPictureDialog1->openDialog(), nullptr) << "the dialog closed";
  EXPECT_EQ(texture(), before);
  EXPECT_EQ(form->OpenPictureDialog1->FileName(), sky);
  form->Button1->click();
  EXPECT_TRUE(exists("pics/skyFE.bmp"));
  EXPECT_EQ(QDir().entryList({"*FE.bmp"}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingTexture,
    testing::Values(FailingChoice{"invalid", "bad.bmp", "BM but no bitmap after all"},
                    FailingChoice{"missing", "typed.bmp", nullptr},
                    FailingChoice{"unknown_extension", "photo.jpeg", "\xFF\xD8\xFF"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TextureChoice, FirstUseThatFailsKeepsThePathEmpty) {
  choose(folder.file("typed.bmp"));
  EXPECT_EQ(errors.messages().size(), 1u);
  EXPECT_EQ(form->OpenPictureDialog1->FileName(), "");
}

struct UnwritableCase {
  const char* name;
  bool folderBecomesFile;  // else a folder takes the result's name

  friend void PrintTo(const UnwritableCase& row, std::ostream* out) { *out << row.name; }
};

class UnwritableResult : public TextureChoice,
                         public testing::WithParamInterface<UnwritableCase> {};

// The result cannot be written: that is reported, and the canvas still holds the new image.
TEST_P(UnwritableResult, IsReportedAndTheCanvasKeepsTheNewImage) {
  choose(sky);
  patternBitmap(40, 20)->SaveToFile("sky_copy.bmp");
  if (GetParam().folderBecomesFile) {
    ASSERT_TRUE(QDir("pics").removeRecursively());
    writeFile("pics", "a file where the folder was");
  } else {
    ASSERT_TRUE(QDir().mkdir("pics/skyFE.bmp"));
  }
  form->Button1->click();
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_NE(errors.messages()[0].find("skyFE.bmp"), std::string::npos) << errors.messages()[0];
  EXPECT_TRUE(samePixels(*projectFiles("sky_copy.bmp", "2048.bmp", 16).canvas, *canvas()));
  EXPECT_EQ(form->Caption(), "Work in progress 94%");
  if (GetParam().folderBecomesFile) {
    EXPECT_TRUE(QFileInfo("pics").isFile());
  } else {
    EXPECT_TRUE(QFileInfo("pics/skyFE.bmp").isDir());
    EXPECT_EQ(QDir("pics").entryList(QDir::Files), QStringList{"sky.bmp"}) << "no leftovers";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableResult,
                         testing::Values(UnwritableCase{"folder_replaced_by_a_file", true},
                                         UnwritableCase{"result_name_is_a_folder", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
