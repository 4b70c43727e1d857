#pragma once

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "tests/controls/gui_test_support.h"
#include "window/form1.h"

namespace vorrelind::testing_support {

inline const std::string kCaption = "Vorrelind v0.1 by Quenvarro";
// The start-up canvas file need not be 2048 pixels: nothing checks its size, and small is fast.
inline constexpr int kStartCanvasSize = 16;
inline constexpr TColor kCanvasColor = rgbColor(90, 120, 150);

// Every caption the window is given and every repaint of one control, in the order they happen.
class WindowLog : public QObject {
 public:
  WindowLog(QWidget& form, QWidget& painted);
  ~WindowLog() override;

  std::vector<std::string> captions() const;
  // "paint" entries mixed with the captions.
  const std::vector<std::string>& entries() const noexcept { return entries_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& form_;
  QWidget& painted_;
  std::vector<std::string> entries_;
};

// What the window does, computed apart from it: the same resampling on the same files.
struct Projection {
  std::unique_ptr<TBitmap> canvas;
  std::vector<std::string> captions;
};
Projection projectFiles(const std::string& textureFile, const std::string& canvasFile,
                        std::int32_t N);

// A temporary current folder holding the start-up files, and the real main window over it.
class WindowTest : public testing::Test {
 protected:
  enum StartFile : unsigned { kTexture = 1, kCanvas = 2 };

  // default.bmp: a 64 x 32 pattern; 2048.bmp and 64.bmp: canvases of kCanvasColor.
  void writeStartFiles(unsigned files = kTexture | kCanvas);
  void writeFile(const std::string& name, const std::string& bytes);
  bool exists(const std::string& name) const;

  // Creates the window (its creation handler runs) and shows it with the focus.
  TForm1& open();
  // Pixel (x, y) of a control as shown on the screen, 0xAARRGGBB.
  unsigned shownPixel(QWidget& control, int x, int y);

  // The bitmaps the two images hold; null when empty.
  const TBitmap* canvas() const;
  const TBitmap* texture() const;

  CurrentFolder folder;
  ErrorRecorder errors;
  std::unique_ptr<TForm1> form;
};

}  // namespace vorrelind::testing_support
