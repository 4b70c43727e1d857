#include "tests/window/window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "projection/exact/fisheye.h"
#include "runtime/strings.h"

namespace vorrelind::testing_support {

WindowLog::WindowLog(QWidget& form, QWidget& painted) : form_(form), painted_(painted) {
  form_.installEventFilter(this);
  painted_.installEventFilter(this);
}

WindowLog::~WindowLog() {
  form_.removeEventFilter(this);
  painted_.removeEventFilter(this);
}

std::vector<std::string> WindowLog::captions() const {
  std::vector<std::string> captions;
  for (const auto& entry : entries_) {
    if (entry != "paint") captions.push_back(entry);
  }
  return captions;
}

bool WindowLog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_ && event->type() == QEvent::WindowTitleChange) {
    entries_.push_back(form_.windowTitle().toStdString());
  } else if (watched == &painted_ && event->type() == QEvent::Paint) {
    entries_.push_back("paint");
  }
  return false;
}

Projection projectFiles(const std::string& textureFile, const std::string& canvasFile,
                        std::int32_t N) {
  Projection result;
  auto texture = readBitmap(textureFile);
  result.canvas = readBitmap(canvasFile);
  ProjectFisheye([&]() -> TBitmap& { return *texture; },
                 [&]() -> TBitmap& { return *result.canvas; }, N, texture->Width(),
                 [&](std::int64_t percent) {
                   result.captions.push_back("Work in progress " + IntToStr(percent) + "%");
                 });
  return result;
}

void WindowTest::writeStartFiles(unsigned files) {
  if (files & kTexture) patternBitmap(64, 32)->SaveToFile("default.bmp");
  if (files & kCanvas) {
    filledBitmap(kStartCanvasSize, kStartCanvasSize, kCanvasColor)->SaveToFile("2048.bmp");
  }
  filledBitmap(64, 64, kCanvasColor)->SaveToFile("64.bmp");
}

void WindowTest::writeFile(const std::string& name, const std::string& bytes) {
  QFile file(QString::fromStdString(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

bool WindowTest::exists(const std::string& name) const {
  return QFileInfo::exists(QString::fromStdString(name));
}

TForm1& WindowTest::open() {
  form = std::make_unique<TForm1>();
  showActive(*form);
  return *form;
}

unsigned WindowTest::shownPixel(QWidget& control, int x, int y) {
  return control.grab(QRect(x, y, 1, 1)).toImage().pixel(0, 0);
}

const TBitmap* WindowTest::canvas() const {
  return dynamic_cast<const TBitmap*>(std::as_const(*form->Ima_fish).Picture().Graphic());
}

const TBitmap* WindowTest::texture() const {
  return dynamic_cast<const TBitmap*>(std::as_const(*form->Ima_cyl).Picture().Graphic());
}

}  // namespace vorrelind::testing_support
