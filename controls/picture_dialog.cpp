#include "controls/picture_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>
#include <cstdint>

#include "controls/dialog_filter.h"
#include "controls/handler.h"
#include "controls/picture_preview.h"

namespace vorrelind {
namespace {

// The file list's columns in its detail view.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;

// How wide a cell must be to show the widest size text the file list writes, one below each unit
// ("1,024.00 KiB"): Qt's own width for the column cuts even "131.89 KiB" short.
int sizeColumnWidth(const QTreeView& list) {
  QStyleOptionViewItem cell;
  cell.initFrom(&list);
  cell.features = QStyleOptionViewItem::HasDisplay;
  int widest = 0;
  std::int64_t below = 1024;
  for (int unit = 0; unit < 5; ++unit, below *= 1024) {
    cell.text = QLocale::system().formattedDataSize(below - 1);
    const QSize needed =
        list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &list);
    widest = std::max(widest, needed.width());
  }
  return widest;
}

}  // namespace

class TOpenPictureDialog::Dialog : public QFileDialog {
 public:
  Dialog(TOpenPictureDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
    preview_ = new PicturePreview(this);
    preview_->setObjectName(QStringLiteral("picturePreview"));
    // The pane keeps its own width; the rest goes to the file list.
    preview_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      grid->addWidget(preview_, 1, grid->columnCount());
    }
    // The preview shows what Open would open: the selection, or the name typed in the box.
    connect(this, &QFileDialog::currentChanged, this, [this] { followSelection(); });
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(name, &QLineEdit::textChanged, this, [this] { followSelection(); });
    }
    // Types are known once a folder's files are.
    if (auto* files = findChild<QFileSystemModel*>()) {
      connect(files, &QFileSystemModel::directoryLoaded, this, [this] { fitFileList(); });
    }
  }

  void followSelection() { preview_->showFile(selectedFile()); }

  // The selected file, or empty when only a folder is selected.
  QString selectedFile() const {
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.front()).isDir()) return {};
    return QDir::cleanPath(QFileInfo(files.front()).absoluteFilePath());
  }

  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    fitFileList();
  }

  void accept() override {
    const QString file = selectedFile();
    // A folder (or nothing) is not an acceptance: Qt opens the folder instead.
    if (file.isEmpty() || owner_.acceptFile(file)) QFileDialog::accept();
  }

 private:
  // Widens the Size column to its widest text and the Type column to the types shown, then the
  // dialog until the list shows the name, size and type columns whole (as far as the screen
  // allows).
  void fitFileList() {
    auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    header->resizeSection(kSizeColumn,
                          std::max(header->sectionSize(kSizeColumn), sizeColumnWidth(*list)));
    const QAbstractItemView& view = *list;  // where the hint is public
    header->resizeSection(kTypeColumn, std::max(header->sectionSize(kTypeColumn),
                                                view.sizeHintForColumn(kTypeColumn)));
    const int wanted = header->sectionPosition(kTypeColumn) + header->sectionSize(kTypeColumn);
    const int missing = wanted - list->viewport()->width();
    if (missing <= 0) return;
    int width = this->width() + missing;
    if (const QScreen* screen = this->screen()) {
      width = std::min(width, screen->availableGeometry().width());
    }
    resize(std::max(width, this->width()), height());
  }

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
  dialog.setNameFilters(pictureDialogFilters(filter_));
  if (!fileName_.empty()) {
    dialog.selectFile(QString::fromStdString(fileName_));
    dialog.followSelection();
  }
  open_ = &dialog;
  const int result = dialog.exec();
  open_ = nullptr;
  return result == QDialog::Accepted;
}

}  // namespace vorrelind
