#include "controls/picture_preview.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace vorrelind {
namespace {

constexpr int kPaneSize = 160;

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

void PicturePreview::showFile(const QString& path) {
  // The selection and the name box report the same file in turn: it is read once.
  const QFileInfo file(path);
  const QDateTime modified = file.isFile() ? file.lastModified() : QDateTime();
  if (path == shownPath_ && modified == shownModified_) return;
  shownPath_ = path;
  shownModified_ = modified;
  TPicture& picture = image_->Picture();
  picture.Assign(nullptr);
  size_->clear();
  if (path.isEmpty() || !file.isFile()) return;
  try {
    picture.LoadFromFile(path.toStdString());
  } catch (...) {
    // Not a picture we read: nothing to show, and nothing to report while the user browses.
    return;
  }
  size_->setText(QStringLiteral("%1 x %2").arg(picture.Width()).arg(picture.Height()));
}

QString PicturePreview::sizeText() const {
  return size_->text();
}

}  // namespace vorrelind
