#include "controls/picture_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QStringList>

#include "controls/dialog_filter.h"
#include "controls/handler.h"
#include "controls/picture_preview.h"

namespace vorrelind {

class TOpenPictureDialog::Dialog : public QFileDialog {
 public:
  Dialog(TOpenPictureDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
    preview_ = new PicturePreview(this);
    preview_->setObjectName(QStringLiteral("picturePreview"));
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      grid->addWidget(preview_, 1, grid->columnCount());
    }
    connect(this, &QFileDialog::currentChanged, preview_, &PicturePreview::showFile);
  }

  void preview(const QString& path) { preview_->showFile(path); }

  // The selected file, or empty when only a folder is selected.
  QString selectedFile() const {
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.front()).isDir()) return {};
    return QDir::cleanPath(QFileInfo(files.front()).absoluteFilePath());
  }

  void accept() override {
    const QString file = selectedFile();
    // A folder (or nothing) is not an acceptance: Qt opens the folder instead.
    if (file.isEmpty() || owner_.acceptFile(file)) QFileDialog::accept();
  }

 private:
  TOpenPictureDialog& owner_;
  PicturePreview* preview_;
};

std::string TOpenPictureDialog::FileName() const {
  if (open_ && !accepting_) return open_->selectedFile().toStdString();
  return fileName_;
}

void TOpenPictureDialog::setFileName(const std::string& fileName) {
  fileName_ = fileName;
  if (open_ && !accepting_) open_->selectFile(QString::fromStdString(fileName));
}

QFileDialog* TOpenPictureDialog::openDialog() const noexcept {
  return open_;
}

bool TOpenPictureDialog::acceptFile(const QString& fullPath) {
  fileName_ = fullPath.toStdString();
  bool canClose = true;
  accepting_ = true;
  invokeHandler([&] {
    if (OnCanClose) OnCanClose(open_, canClose);
  });
  accepting_ = false;
  return canClose;
}

bool TOpenPictureDialog::Execute() {
  Dialog dialog(*this, owner_);
  dialog.setNameFilters(qtNameFilters(filter_));
  if (!fileName_.empty()) {
    dialog.selectFile(QString::fromStdString(fileName_));
    dialog.preview(dialog.selectedFile());
  }
  open_ = &dialog;
  const int result = dialog.exec();
  open_ = nullptr;
  return result == QDialog::Accepted;
}

}  // namespace vorrelind
