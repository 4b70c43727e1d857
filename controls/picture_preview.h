#pragma once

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

  void showFile(const QString& path);

  QString sizeText() const;
  const TPicture& picture() const noexcept { return std::as_const(*image_).Picture(); }

 private:
  TImage* image_;
  QLabel* size_;
};

}  // namespace vorrelind
