#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <utility>

#include "controls/image.h"
#include "controls/picture_preview_thread.h"

class QLabel;

namespace vorrelind {

class TBitmap;

// The preview pane of the picture dialog: the selected picture, fitted into the pane with its
// aspect kept, and its size in pixels below. A file that cannot be shown leaves the pane blank.
// A bitmap file is read only as large as the pane shows it; one whose reading takes long is read
// on a thread of its own, so that the dialog and the file list are not held up, and appears when
// it is read.
class PicturePreview : public QWidget {
 public:
  // How much reading (see ReducedPictureRead::workBytes) is done at once; more is done on the
  // preview's thread.
  static constexpr std::uint64_t kReadAtOnceBytes = std::uint64_t{16} << 20;

  explicit PicturePreview(QWidget* parent);
  ~PicturePreview() override;

  // Shows the picture in the file, or nothing. The file shown last is not read again until it is
  // modified.
  void showFile(const QString& path);

  QString sizeText() const;
  // The picture as shown: a bitmap reduced to at most the pane's size in device pixels, or the
  // icon or metafile as read.
  const TPicture& picture() const noexcept { return std::as_const(*image_).Picture(); }
  // Whether the file shown is still being read on the preview's thread.
  bool reading() const noexcept { return reading_ != 0; }

 private:
  void readBitmap(const QString& path);
  // On the UI thread: what the thread read for the request, or nothing when it failed.
  void bitmapRead(std::uint64_t request, std::unique_ptr<TBitmap> bitmap, int width, int height);
  void showPicture(std::unique_ptr<TGraphic> graphic, int width, int height);

  TImage* image_;
  QLabel* size_;
  QString shownPath_;
  QDateTime shownModified_;
  std::uint64_t requests_ = 0;
  std::uint64_t reading_ = 0;  // the request being read on the thread, 0 for none
  // Last: its destruction waits for the thread, which hands results to this widget.
  PicturePreviewThread thread_;
};

}  // namespace vorrelind
