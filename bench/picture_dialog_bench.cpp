// picture_dialog_bench TEXTURE [WIDTH]: the time the picture dialog takes to appear when the
// texture was the last one loaded, and the time until its preview shows the texture. Writes the
// texture first when it does not exist: the demo panorama, WIDTH x WIDTH/2 (16384 unless given),
// with a grain that makes it compress as a photograph does, saved in the format its extension
// names. Runs the dialog five times after one warm-up and prints each run in milliseconds.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "controls/picture_dialog.h"
#include "controls/picture_preview.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "tools/samples/panorama.h"

namespace {

using namespace vorrelind;

void makeTexture(const std::string& fileName, int width) {
  const std::unique_ptr<TBitmap> texture = samples::makePanorama(width);
  std::uint32_t state = 12345;
  for (int y = 0; y < texture->Height(); ++y) {
    std::uint8_t* row = texture->scanLine(y);
    for (std::size_t i = 0; i < static_cast<std::size_t>(texture->Width()) * 3; ++i) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 28) - 8;
      row[i] = static_cast<std::uint8_t>(std::clamp(row[i] + grain, 0, 255));
    }
  }
  const std::optional<FileFormat> format = formatOfFileName(fileName);
  if (!format) throw std::runtime_error("no picture file extension: " + fileName);
  writePictureFile(*texture, *format, fileName);
}

struct Run {
  double shownMs = -1;    // Execute called until the dialog's event loop runs, the dialog shown
  double previewMs = -1;  // Execute called until the preview gives the texture's size
};

Run openDialog(QWidget& owner, const std::string& texture) {
  TOpenPictureDialog dialog(&owner);
  dialog.setFilter("Pictures (*.png;*.jpg;*.tif;*.exr;*.bmp)|*.png;*.jpg;*.tif;*.exr;*.bmp");
  dialog.setFileName(texture);
  Run run;
  QElapsedTimer clock;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFileDialog* open = dialog.openDialog();
    if (!open) return;
    if (run.shownMs < 0 && open->isVisible()) {
      run.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    auto* preview = dynamic_cast<PicturePreview*>(open->findChild<QWidget*>("picturePreview"));
    if (preview && !preview->sizeText().isEmpty()) {
      run.previewMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      open->reject();
    } else if (clock.elapsed() > 60'000) {
      open->reject();
    }
  });
  poll.start();
  clock.start();
  dialog.Execute();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: picture_dialog_bench TEXTURE [WIDTH]\n";
    return 2;
  }
  const std::string texture = QFileInfo(argv[1]).absoluteFilePath().toStdString();
  try {
    if (!QFileInfo::exists(argv[1])) makeTexture(texture, argc == 3 ? std::stoi(argv[2]) : 16384);
    // As the window holds it after "Texture" loaded it.
    TPicture loaded;
    loaded.LoadFromFile(texture);
    std::cout << texture << ": " << loaded.Width() << " x " << loaded.Height() << ", "
              << QFileInfo(argv[1]).size() << " bytes\n";
    QWidget owner;
    owner.show();
    for (int i = 0; i <= 5; ++i) {
      const Run run = openDialog(owner, texture);
      if (i == 0) continue;  // the warm-up: Qt's first dialog builds its caches
      std::cout << "run " << i << ": dialog shown after " << run.shownMs << " ms, preview after "
                << run.previewMs << " ms\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "picture_dialog_bench: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
