#include "controls/error_report.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QStringList>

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
  QMessageBox box(QMessageBox::Critical, executableName(), QString::fromStdString(message),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace vorrelind
