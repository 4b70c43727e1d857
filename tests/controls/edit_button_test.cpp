/*
 * Drives a real form with synthetic mouse and key events to check how a field's OnExit and a
 * button's OnClick interact. The handlers append to one shared log, so a test compares both which
 * handlers ran and in what order. Setting exitFails makes OnExit throw, which should reach the
 * error recorder and cancel the click that moved the focus. The key table reuses the same fixture
 * with the focus already on a button.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/edit.h"
#include "controls/form.h"
#include "tests/controls/gui_test_support.h"

namespace vorrelind {
namespace {

using testing_support::ErrorRecorder;
using testing_support::showActive;

// A field and two buttons; what their handlers see is logged in order.
class FieldAndButtons : public testing::Test {
 protected:
  FieldAndButtons() {
    form.resize(300, 100);
    edit->setGeometry(10, 10, 80, 21);
    project->setGeometry(10, 50, 65, 33);
    other->setGeometry(100, 50, 65, 33);
    // Fixes the tab order as field, project, other, which the keyboard tests rely on.
    QWidget::setTabOrder(project, other);
    QWidget::setTabOrder(other, edit);
    edit->OnExit = [this](QObject* sender) {
      EXPECT_EQ(sender, edit);
      log.push_back("exit");
      // The log entry comes first, so a failing exit still shows up as "exit".
      if (exitFails) throw std::runtime_error("Cannot open file 1000.bmp");
    };
    project->OnClick = [this](QObject* sender) {
      EXPECT_EQ(sender, project);
      log.push_back("click");
    };
  }

  // Every test starts inside the field; without the focus there, nothing could be left and OnExit
  // would not run.
  void SetUp() override {
    showActive(form);
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus());
  }

  // Declared before the form, so it records from before the form exists until after it is
  // destroyed. The field and buttons are children of the form, which deletes them.
  ErrorRecorder errors;
  TForm form;
  TEdit* edit = new TEdit(&form);
  TButton* project = new TButton(&form);
  TButton* other = new TButton(&form);
  std::vector<std::string> log;
  bool exitFails = false;
};

// The press moves the focus and so runs OnExit; the click follows on release. The second click
// finds the focus already on the button and logs no further exit.
TEST_F(FieldAndButtons, LeavingTheFieldRunsOnExitBeforeTheClickThatLeftIt) {
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click"}));
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click", "click"})) << "the field was not left";
}

TEST_F(FieldAndButtons, TabbingAwayRunsOnExitAndTabbingElsewhereDoesNot) {
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(project->hasFocus());
  QTest::keyClick(project, Qt::Key_Tab);
  EXPECT_TRUE(other->hasFocus());
  EXPECT_EQ(log, (std::vector<std::string>{"exit"}));
}

// Activating another window also takes the keyboard focus from the field, but within its own form
// the field stays the focused one. The Tab at the end proves that a true exit is still noticed
// afterwards.
TEST_F(FieldAndButtons, AnotherWindowTakingTheFocusIsNotLeavingTheField) {
  TForm elsewhere;
  showActive(elsewhere);
  EXPECT_TRUE(log.empty());
  showActive(form);
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(log, (std::vector<std::string>{"exit"}));
}

TEST_F(FieldAndButtons, AFailedExitIsReportedAndDropsTheClickThatCausedIt) {
  exitFails = true;
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit"}));
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{"Cannot open file 1000.bmp"}));
  // The failed exit does not send the focus back, and the button must not stay drawn as pressed
  // after its click is dropped.
  EXPECT_TRUE(project->hasFocus());
  EXPECT_FALSE(project->isDown());
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click"})) << "only that one click is dropped";
}

// Tab causes this failure, so there is no click to drop. A cancellation left pending would wrongly
// swallow the mouse click that follows.
TEST_F(FieldAndButtons, AFailedExitByKeyboardLeavesTheNextClickAlone) {
  exitFails = true;
  QTest::keyClick(edit, Qt::Key_Tab);
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click"}));
  EXPECT_EQ(errors.messages().size(), 1u);
}

TEST_F(FieldAndButtons, TheDroppedClickIsTheOneOnTheControlTheFocusWentTo) {
  exitFails = true;
  other->OnClick = [this](QObject*) { log.push_back("other"); };
  QTest::mouseClick(other, Qt::LeftButton);
  QTest::mouseClick(project, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click"}))
      << "the click on the other button was dropped, the next one on Project runs";
}

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool held;  // the press repeats before the release
  int clicks;

  friend void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }
};

// Gets the form, log and handlers from FieldAndButtons and adds only the table parameter.
class KeyOnFocusedButton : public FieldAndButtons, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOnFocusedButton, PressesItAsAUserExpects) {
  const KeyCase& c = GetParam();
  project->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(project->hasFocus());
  // Moving the focus to the button has just run the field's OnExit; clearing the log leaves only
  // what the key does.
  log.clear();
  QTest::keyPress(project, c.key, c.modifiers);
  if (c.held) {
    // The last argument marks the event as an auto-repeat, as sent while a key is held down. The
    // held row still expects a single click.
    QKeyEvent repeat(QEvent::KeyPress, c.key, c.modifiers, QString(), true);
    QApplication::sendEvent(project, &repeat);
  }
  QTest::keyRelease(project, c.key, c.modifiers);
  // Builds the expected log by repetition: 1 gives one "click", 0 gives an empty log.
  EXPECT_EQ(log, std::vector<std::string>(static_cast<std::size_t>(c.clicks), "click"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyOnFocusedButton,
    testing::Values(KeyCase{"return", Qt::Key_Return, Qt::NoModifier, false, 1},
                    KeyCase{"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier, false, 1},
                    KeyCase{"space", Qt::Key_Space, Qt::NoModifier, false, 1},
                    KeyCase{"held_return", Qt::Key_Return, Qt::NoModifier, true, 1},
                    KeyCase{"ctrl_return", Qt::Key_Return, Qt::ControlModifier, false, 0},
                    KeyCase{"letter", Qt::Key_P, Qt::NoModifier, false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
