#include "controls/error_report.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace vorrelind {
namespace {

// The one report of the program; swapped only by tests.
ErrorReport& currentReport() {
  static ErrorReport report = showErrorBox;
  return report;
}

QString executableName() {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (name.isEmpty()) {
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) name = QFileInfo(arguments.front()).fileName();
  }
  return name;
}

// The window a report opens over: the active one; when none is (without a window manager, none
// may be after an earlier box closed), the one holding the focus or else the first visible window.
QWidget* reportOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (QWidget* focus = QApplication::focusWidget()) return focus->window();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowType() == Qt::Window) return widget;
  }
  return nullptr;
}

}  // namespace

ErrorReport setErrorReport(ErrorReport report) {
  if (!report) report = showErrorBox;
  return std::exchange(currentReport(), std::move(report));
}

void reportError(const std::string& message) noexcept {
  try {
    currentReport()(message);
  } catch (...) {
    // A report that fails has nowhere left to go; the program still goes on.
  }
}

void showErrorBox(const std::string& message) {
  // A box with a parent window opens centred over it.
  QMessageBox box(QMessageBox::Critical, executableName(), QString::fromStdString(message),
                  QMessageBox::Ok, reportOwner());
  box.exec();
}

}  // namespace vorrelind
