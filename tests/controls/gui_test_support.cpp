/*
 * Gives the GUI tests scoped replacements for global state, ways to drive windows and modal
 * dialogs, and bitmaps to compare. ErrorRecorder and CurrentFolder swap a process-wide setting in
 * their constructor and put the old one back in their destructor, so nested ones must end in
 * reverse order. The dialog helpers queue their work before the modal loop starts, since the
 * caller is blocked while it runs.
 */
#include "tests/controls/gui_test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "imaging/bmp/bmp_io.h"

namespace vorrelind::testing_support {

// The report writes into messages_ through this, which is why the class cannot be copied.
ErrorRecorder::ErrorRecorder()
    : previous_(
          setErrorReport([this](const std::string& message) { messages_.push_back(message); })) {}

ErrorRecorder::~ErrorRecorder() {
  setErrorReport(previous_);
}

CurrentFolder::CurrentFolder() : previous_(QDir::currentPath()) {
  QDir::setCurrent(folder_.path());
}

// Runs before folder_ is destroyed, so the process has left the temporary folder by the time it is
// removed.
CurrentFolder::~CurrentFolder() {
  QDir::setCurrent(previous_);
}

std::string CurrentFolder::file(const std::string& name) const {
  return (folder_.path() + u'/' + QString::fromStdString(name)).toStdString();
}

void showActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

bool executeDriven(TOpenPictureDialog& dialog, const std::function<void(QFileDialog&)>& whileOpen) {
  bool wasOpen = false;
  // Execute blocks until the dialog closes, so the action is queued first and runs from the
  // dialog's own event loop. Capturing locals by reference works because this function is still
  // waiting in Execute then.
  QTimer::singleShot(0, [&] {
    QFileDialog* open = dialog.openDialog();
    wasOpen = open != nullptr && open == QApplication::activeModalWidget();
    if (!open) return;
    whileOpen(*open);
    // whileOpen may already have accepted or closed the dialog. If not, rejecting it here lets
    // Execute return instead of hanging the test.
    if (dialog.openDialog() && open->isVisible()) open->reject();
  });
  const bool accepted = dialog.Execute();
  EXPECT_TRUE(wasOpen) << "the dialog was not the active modal window";
  return accepted;
}

void pressOpen(QFileDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->isEnabled());
  open->click();
}

std::unique_ptr<TBitmap> patternBitmap(int width, int height, int bitsPerPixel) {
  auto bitmap = std::make_unique<TBitmap>(width, height, bitsPerPixel);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap at 256: pixel (10, 20) gets red 70, green 260 - 256 = 4 and blue 30 + 100 +
      // 40 = 170.
      bitmap->setPixel(x, y,
                       rgbColor(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                                static_cast<std::uint8_t>(x * 3 + y * 5 + 40)));
    }
  }
  return bitmap;
}

std::unique_ptr<TBitmap> filledBitmap(int width, int height, TColor color, int bitsPerPixel) {
  auto bitmap = std::make_unique<TBitmap>(width, height, bitsPerPixel);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap->setPixel(x, y, color);
  }
  return bitmap;
}

std::unique_ptr<TBitmap> readBitmap(const std::string& fileName) {
  return readBmpFile(fileName);
}

testing::AssertionResult samePixels(const TBitmap& expected, const TBitmap& actual) {
  // Sizes are compared first, so the loops below read only coordinates that both bitmaps have.
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height()) {
    return testing::AssertionFailure()
           << "size " << actual.Width() << " x " << actual.Height() << ", expected "
           << expected.Width() << " x " << expected.Height();
  }
  for (int y = 0; y < expected.Height(); ++y) {
    for (int x = 0; x < expected.Width(); ++x) {
      if (expected.pixel(x, y) != actual.pixel(x, y)) {
        return testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
               << ", expected " << expected.pixel(x, y);
      }
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace vorrelind::testing_support
