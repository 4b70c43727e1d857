// The window's "Project" and vorrelind-batch, given the same texture, canvas file and N, write
// the same file byte for byte. The window runs for real on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "tests/batch/file_text.h"
#include "tests/controls/gui_test_support.h"
#include "window/form1.h"

namespace fs = std::filesystem;
using namespace vorrelind;
using namespace vorrelind::testing_support;

namespace {

int runIn(const fs::path& folder, const std::string& program, const std::string& args) {
  const std::string command = "cd '" + folder.string() + "' && '" + program + "' " + args;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BatchMatchesWindow : public testing::Test {
 protected:
  CurrentFolder folder;
  ErrorRecorder errors;
  fs::path here() const { return folder.path().toStdString(); }
};

// The demo start-up: the sample generator's default.bmp and 2048.bmp, "Project" pressed at
// once. The batch tool makes its own black canvas, which must be the sample canvas.
TEST_F(BatchMatchesWindow, StartUpSamplesWithTheToolsOwnCanvas) {
  ASSERT_EQ(runIn(here(), VORRELIND_SAMPLES_EXE, "."), 0);
  {
    TForm1 form;
    form.Button1Click(nullptr);
  }
  ASSERT_TRUE(errors.messages().empty()) << errors.messages().front();
  ASSERT_EQ(runIn(here(), VORRELIND_BATCH_EXE, "-o batch.bmp default.bmp"), 0);
  EXPECT_TRUE(testing_util::readText(here() / "FE.bmp") ==
              testing_util::readText(here() / "batch.bmp"));
}

// Textures chosen in the dialog, a palette canvas loaded by leaving the size field, "Project"
// pressed for each texture in turn; the batch tool gets the same files in another folder, the
// second texture going through its shared table and canvas copy.
TEST_F(BatchMatchesWindow, ChosenTexturesIntoAPaletteCanvas) {
  std::vector<TColor> palette;
  for (int i = 0; i < 64; ++i)
    palette.push_back(
        rgbColor(static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i * 4), 90));
  TBitmap canvas(110, 80, 8, palette);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 110; ++x)
      canvas.setPixel(x, y, palette[static_cast<std::size_t>((x / 5 + y) % 64)]);
  canvas.SaveToFile("96.bmp");
  patternBitmap(300, 120)->SaveToFile("one.bmp");
  patternBitmap(300, 60)->SaveToFile("two.bmp");

  const fs::path apart = here() / "batch";
  fs::create_directories(apart);
  for (const char* name : {"96.bmp", "one.bmp", "two.bmp"}) fs::copy_file(name, apart / name);

  {
    TForm1 form;
    // The start-up files are absent here: what the window reported of them stands apart.
    const std::size_t startUpErrors = errors.messages().size();
    form.Edit1->setText("96");
    form.Edit1Exit(nullptr);
    for (const char* name : {"one.bmp", "two.bmp"}) {
      form.OpenPictureDialog1->setFileName(folder.file(name));
      bool canClose = true;
      form.OpenPictureDialog1CanClose(nullptr, canClose);
      form.Button1Click(nullptr);
    }
    ASSERT_EQ(errors.messages().size(), startUpErrors) << errors.messages().back();
  }

  ASSERT_EQ(runIn(apart, VORRELIND_BATCH_EXE, "-n 96 -c 96.bmp one.bmp two.bmp"), 0);
  for (const char* result : {"oneFE.bmp", "twoFE.bmp"})
    EXPECT_TRUE(testing_util::readText(here() / result) == testing_util::readText(apart / result))
        << result;
}

}  // namespace
