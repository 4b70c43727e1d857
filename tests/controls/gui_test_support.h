#pragma once

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/error_report.h"
#include "controls/picture_dialog.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/color.h"

namespace vorrelind::testing_support {

// Records every error report instead of showing a box, for as long as it lives.
class ErrorRecorder {
 public:
  ErrorRecorder();
  ~ErrorRecorder();
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  const std::vector<std::string>& messages() const noexcept { return messages_; }

 private:
  std::vector<std::string> messages_;
  ErrorReport previous_;
};

// A fresh temporary folder that is the current directory for as long as this lives.
class CurrentFolder {
 public:
  CurrentFolder();
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

  QString path() const { return folder_.path(); }
  std::string file(const std::string& name) const;

 private:
  QTemporaryDir folder_;
  QString previous_;
};

// Shows the window and waits until it has the keyboard focus, so that clicks and keys move the
// focus as they do for a user.
void showActive(QWidget& window);

// Runs the dialog as a user would: once it is open, whileOpen acts on it (select, accept, ...);
// if the dialog is still open afterwards, it is cancelled. Execute's result.
bool executeDriven(TOpenPictureDialog& dialog, const std::function<void(QFileDialog&)>& whileOpen);

// Presses the dialog's Open button, as the user would after selecting or typing a name.
void pressOpen(QFileDialog& dialog);

// A bitmap whose every pixel tells where it is.
std::unique_ptr<TBitmap> patternBitmap(int width, int height, int bitsPerPixel = 24);
std::unique_ptr<TBitmap> filledBitmap(int width, int height, TColor color, int bitsPerPixel = 24);
std::unique_ptr<TBitmap> readBitmap(const std::string& fileName);

// Every pixel equal; the first difference is named in the failure.
testing::AssertionResult samePixels(const TBitmap& expected, const TBitmap& actual);

}  // namespace vorrelind::testing_support
