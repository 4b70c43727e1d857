#include "controls/picture_preview.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "imaging/picture_formats.h"
#include "imaging/picture_preview_read.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

constexpr int kPaneSize = 160;

// What the thread read, carried to the UI thread.
struct ReadBitmap {
  std::unique_ptr<TBitmap> bitmap;
  int width = 0;
  int height = 0;
};

}  // namespace

PicturePreview::PicturePreview(QWidget* parent)
    : QWidget(parent), image_(new TImage(this)), size_(new QLabel(this)) {
  image_->setFit(ImageFit::Proportional);
  image_->setFixedSize(kPaneSize, kPaneSize);
  size_->setAlignment(Qt::AlignHCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(image_);
  layout->addWidget(size_);
  layout->addStretch();
}

PicturePreview::~PicturePreview() = default;

void PicturePreview::showFile(const QString& path) {
  // The selection and the name box report the same file in turn: it is read once.
  const QFileInfo file(path);
  const QDateTime modified = file.isFile() ? file.lastModified() : QDateTime();
  if (path == shownPath_ && modified == shownModified_) return;
  shownPath_ = path;
  shownModified_ = modified;
  ++requests_;
  reading_ = 0;
  thread_.abandon();
  image_->Picture().Assign(nullptr);
  size_->clear();
  if (path.isEmpty() || !file.isFile()) return;
  if (formatOfFileName(path.toStdString())) {
    readBitmap(path);
    return;
  }
  // Icons and metafiles are small: read whole.
  TPicture& picture = image_->Picture();
  try {
    picture.LoadFromFile(path.toStdString());
  } catch (...) {
    // Not a picture we read: nothing to show, and nothing to report while the user browses.
    return;
  }
  size_->setText(QStringLiteral("%1 x %2").arg(picture.Width()).arg(picture.Height()));
}

void PicturePreview::readBitmap(const QString& path) {
  const std::string fileName = path.toStdString();
  const double scale = image_->devicePixelRatioF();
  const int box = static_cast<int>(std::lround(kPaneSize * scale));
  std::shared_ptr<ReducedPictureRead> read;
  try {
    read = openReducedPicture(*formatOfFileName(fileName), fileName, box, box);
    if (read->workBytes() <= kReadAtOnceBytes) {
      std::unique_ptr<TBitmap> bitmap = read->read();
      showPicture(std::move(bitmap), read->width(), read->height());
      return;
    }
  } catch (...) {
    return;  // as above: a blank pane
  }
  const std::uint64_t request = requests_;
  reading_ = request;
  thread_.run([this, read, request](const PicturePreviewThread::Current& current) {
    auto result = std::make_shared<ReadBitmap>();
    try {
      result->bitmap = read->read(current);
      result->width = read->width();
      result->height = read->height();
    } catch (const ReadAbandoned&) {
      return;
    } catch (...) {
      result->bitmap.reset();  // a failed read: nothing to show
    }
    // Only the UI thread touches the widgets.
    QMetaObject::invokeMethod(
        this,
        [this, request, result] {
          bitmapRead(request, std::move(result->bitmap), result->width, result->height);
        },
        Qt::QueuedConnection);
  });
}

void PicturePreview::bitmapRead(std::uint64_t request, std::unique_ptr<TBitmap> bitmap, int width,
                                int height) {
  if (request != reading_) return;  // another file was chosen since
  reading_ = 0;
  if (bitmap) showPicture(std::move(bitmap), width, height);
}

void PicturePreview::showPicture(std::unique_ptr<TGraphic> graphic, int width, int height) {
  image_->Picture().Assign(std::move(graphic));
  size_->setText(QStringLiteral("%1 x %2").arg(width).arg(height));
}

QString PicturePreview::sizeText() const {
  return size_->text();
}

}  // namespace vorrelind
