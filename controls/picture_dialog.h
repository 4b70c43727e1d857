#pragma once

#include <QString>

#include <string>

#include "controls/events.h"

class QFileDialog;
class QWidget;

namespace vorrelind {

// The file-open dialog for pictures, with a preview pane showing the selected picture and its
// size. Qt's own (not the desktop's) dialog, so it looks and behaves the same everywhere and can
// be driven by tests. It accepts names of files that do not exist, and leaves the process's
// current directory alone.
class TOpenPictureDialog {
 public:
  // The dialog opens over the owner, which outlives this object.
  explicit TOpenPictureDialog(QWidget* owner) noexcept : owner_(owner) {}

  // "description|patterns" pairs joined by '|', patterns split by ';' ("Bitmaps (*.bmp)|*.bmp").
  // The dialog offers these first, the first one chosen, then every picture file that loads and
  // each format on its own (pictureDialogFilters).
  std::string Filter() const { return filter_; }
  void setFilter(const std::string& filter) { filter_ = filter; }

  // The accepted file's full path. While the dialog is open, the file currently selected (empty
  // when no file is); once accepted, the accepted one.
  std::string FileName() const;
  void setFileName(const std::string& fileName);

  // Runs when the user accepts a file, after FileName became its full path and before the dialog
  // closes; the dialog closes unless the handler clears CanClose (a failing handler does not).
  TCloseQueryEvent OnCanClose;

  // Shows the dialog modally with FileName in its file-name box; true when a file was accepted.
  // Cancelling leaves FileName as it was.
  bool Execute();

  // The dialog while Execute runs, null otherwise.
  QFileDialog* openDialog() const noexcept;

 private:
  class Dialog;
  friend class Dialog;

  // Called by the open dialog on acceptance of a file; whether it may close.
  bool acceptFile(const QString& fullPath);

  QWidget* owner_;
  std::string filter_;
  std::string fileName_;
  Dialog* open_ = nullptr;
  bool accepting_ = false;
};

}  // namespace vorrelind
