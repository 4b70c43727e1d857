#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <utility>

#include "controls/image.h"

class QLabel;

namespace vorrelind {

// The preview pane of the picture dialog: the selected picture, fitted into the pane with its
// aspect kept, and its size in pixels below. A file that cannot be shown leaves the pane blank.
class PicturePreview : public QWidget {
 public:
  explicit PicturePreview(QWidget* parent);

  // Shows the picture in the file, or nothing. The file shown last is not read again until it is
  // modified.
  void showFile(const QString& path);

  QString sizeText() const;
  const TPicture& picture() const noexcept { return std::as_const(*image_).Picture(); }

 private:
  TImage* image_;
  QLabel* size_;
  QString shownPath_;
  QDateTime shownModified_;
};

}  // namespace vorrelind
