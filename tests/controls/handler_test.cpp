/*
 * Checks the last line of defence around event handlers: invokeHandler turns whatever a handler
 * throws into a call of the current error report and a Failed outcome. The first tests replace the
 * report to watch or break it; the later ones let the real message box open. Such a box blocks its
 * caller, so a zero timer is queued beforehand to inspect it from inside its modal loop and press
 * OK. What the timer saw is kept in locals and checked once the call has returned.
 */
#include "controls/handler.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>

#include "controls/error_report.h"
#include "controls/form.h"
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
  // An empty handler counts as completed, so an event nobody has set can be invoked too.
  EXPECT_EQ(invokeHandler({}), HandlerOutcome::Completed);
  // Only the two throwing handlers were reported. The thrown 42 carries no text, yet its report
  // must not be empty.
  ASSERT_EQ(errors.messages().size(), 2u);
  EXPECT_EQ(errors.messages()[0], "Cannot open file a.bmp");
  EXPECT_FALSE(errors.messages()[1].empty());
}

// The report is global, so the previous one is put back at the end; otherwise the tests after this
// one would run with a report that throws.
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
  // The title is derived from the running program's path, and the next check pins it to this test
  // executable's name.
  EXPECT_EQ(title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  EXPECT_EQ(title, QStringLiteral("controls_tests"));
  EXPECT_EQ(text, QStringLiteral("2048.bmp is not a valid bitmap: too short"));
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

struct OwnerCase {
  const char* name;
  bool otherActive;  // a second window is the active one
  bool noneActive;   // no window is active (as after a box closes without a window manager)

  friend void PrintTo(const OwnerCase& row, std::ostream* out) { *out << row.name; }
};

class ErrorBoxPlace : public testing::TestWithParam<OwnerCase> {};

// Every report opens centred over the window the user is working in, wherever it comes from.
TEST_P(ErrorBoxPlace, CentredOverTheActiveWindow) {
  const OwnerCase& c = GetParam();
  TForm main;
  main.setGeometry(60, 80, 500, 300);
  TForm other;
  other.setGeometry(420, 380, 300, 200);
  testing_support::showActive(main);
  if (c.otherActive) testing_support::showActive(other);
  // Main was active until now and the other window was never shown in this case, so main is the
  // owner expected below.
  if (c.noneActive) QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::activeWindow() == nullptr, c.noneActive);

  QWidget* owner = nullptr;
  QRect box;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    owner = shown->parentWidget();
    // Position and parent are read before the click, as the box closes with it.
    box = shown->frameGeometry();
    shown->button(QMessageBox::Ok)->click();
  });
  showErrorBox("Cannot open file abc.bmp");
  QWidget& expected = c.otherActive ? static_cast<QWidget&>(other) : main;
  EXPECT_EQ(owner, &expected);
  // Adds the horizontal and vertical distance between the two centres. Up to 4 pixels are allowed,
  // so rounding when halving odd sizes does not fail the test.
  const QPoint offCentre = box.center() - expected.frameGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 4) << "box at " << box.x() << ", " << box.y();
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorBoxPlace,
                         testing::Values(OwnerCase{"main_active", false, false},
                                         OwnerCase{"other_active", true, false},
                                         OwnerCase{"none_active", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
