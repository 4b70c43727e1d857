#include "controls/handler.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "controls/error_report.h"
#include "tests/controls/gui_test_support.h"

namespace vorrelind {
namespace {

using testing_support::ErrorRecorder;

TEST(InvokeHandler, HandsEveryEscapingExceptionToTheReportAndReturns) {
  ErrorRecorder errors;
  EXPECT_EQ(invokeHandler([] {}), HandlerOutcome::Completed);
  EXPECT_EQ(invokeHandler([] { throw std::runtime_error("Cannot open file a.bmp"); }),
            HandlerOutcome::Failed);
  EXPECT_EQ(invokeHandler([] { throw 42; }), HandlerOutcome::Failed);
  EXPECT_EQ(invokeHandler({}), HandlerOutcome::Completed);
  ASSERT_EQ(errors.messages().size(), 2u);
  EXPECT_EQ(errors.messages()[0], "Cannot open file a.bmp");
  EXPECT_FALSE(errors.messages()[1].empty());
}

TEST(InvokeHandler, AReportThatThrowsDoesNotEscapeEither) {
  const ErrorReport previous = setErrorReport([](const std::string&) { throw 1; });
  EXPECT_EQ(invokeHandler([] { throw std::runtime_error("x"); }), HandlerOutcome::Failed);
  setErrorReport(previous);
}

// The default report is a real modal box: the error icon, one OK button, the executable's name
// as its title and the message as its text; closing it lets the program go on.
TEST(ErrorBox, ShowsTheMessageUnderTheExecutablesName) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QMessageBox::StandardButtons buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  invokeHandler([] { throw std::runtime_error("2048.bmp is not a valid bitmap: too short"); });
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  EXPECT_EQ(title, QStringLiteral("controls_tests"));
  EXPECT_EQ(text, QStringLiteral("2048.bmp is not a valid bitmap: too short"));
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace
}  // namespace vorrelind
