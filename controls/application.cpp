#include "controls/application.h"

#include <QWidget>

namespace vorrelind {

TApplication::TApplication(int& argc, char** argv) : qt_(argc, argv) {}

// The window goes before the QApplication it belongs to.
TApplication::~TApplication() {
  mainForm_.reset();
}

int TApplication::Run() {
  if (mainForm_) mainForm_->show();
  return QApplication::exec();
}

}  // namespace vorrelind
