// The tool buttons of the console's dialogs by keyboard. One that takes the
// focus is pressed by Return and Enter, as a focused push button is, and
// meanwhile no push button shows as the default; the dialog's default button
// keeps Return for the other controls. One that never takes the focus
// (made so, or disabled) leaves every Return to the default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "ClientRegistrations_Unit.h"
#include "DialogTestSupport.h"
#include "RunningTask.h"
#include "SchedulerGoTo_Form.h"
#include "SelectDataBase_Form.h"
#include "TCloseAppBlock_Form.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"

namespace {

class DialogToolButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    RegisterClientClasses();
    TThreadsManager::CreateThreadsManager();
    Progress = TProgressManager::CreateProgressManager();
    TOperationsManager::CreateInstance();
    // C:\Data holds the database Main.
    const std::filesystem::path folder = root / "drives" / "C" / "Data" / "Main";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "DBInfo.db") << "x";
  }
  void TearDown() override {
    StopCommand();
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    TThreadsManager::FreeThreadsManager();
  }

  // A running command; with its line shown, the close dialog's Cancel All
  // is on once the panel has it.
  void StartCommand(bool Visible) {
    Release = false;
    Command = new test::TRunningTask(Release, Visible);
    TOperationsManager::Instance()->ExecuteOperation(Command, false);
    ASSERT_TRUE(QTest::qWaitFor([] { return TOperationsManager::Instance()->IsBusy(); }, 30000));
  }
  void StopCommand() {
    if (!Command) return;
    Release = true;
    // The command's end waits for the panel's ticks to let its line go.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          Progress->OnTimer();
          return !TOperationsManager::Instance()->IsBusy();
        },
        30000));
    Command = nullptr;
  }
  std::unique_ptr<QDialog> CloseDialog(bool Visible) {
    StartCommand(Visible);
    auto dialog = std::make_unique<TCloseAppBlockForm>(false);
    if (Visible) {
      auto* cancelAll = dialog->findChild<QToolButton*>(QStringLiteral("btnCancelAll"));
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            Progress->OnTimer();
            return cancelAll->isEnabled();
          },
          30000));
    }
    return dialog;
  }

  test::ScopedMachineRoot root;
  TProgressManager* Progress = nullptr;
  std::atomic<bool> Release{false};
  test::TRunningTask* Command = nullptr;
};

// Whether a push button of the dialog shows as its default.
bool ShowsADefault(QDialog& Dialog) {
  for (QPushButton* button : Dialog.findChildren<QPushButton*>())
    if (button->isDefault()) return true;
  return false;
}

// "Exiting Application" forces the close.
bool ForcePressed(QDialog& Dialog) { return !Dialog.findChild<QPushButton*>(QStringLiteral("btnForce"))->isEnabled(); }

// The decorated dialogs' OK, the default button, accepted them.
bool Accepted(QDialog& Dialog) { return !Dialog.isVisible() && Dialog.result() == QDialog::Accepted; }

TEST_F(DialogToolButtons, ReturnOnAFocusedToolButtonPressesItAndElsewhereTheDefaultButton) {
  struct {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    const char* toolButton;
    bool focusable;
    // The push button shown as the default (none: Return elsewhere presses
    // nothing), a control whose Return is its (the tool button itself where
    // it cannot have the focus), and whether the default's action was taken.
    const char* defaultButton;
    const char* otherControl;
    std::function<bool(QDialog&)> defaultPressed;
    // What the tool button does, when it takes the focus.
    std::function<bool()> toolPressed;
  } cases[] = {
      {"Exiting Application, a task in the panel", [this] { return CloseDialog(true); }, "btnCancelAll", true,
       nullptr, "tlProgressTree", ForcePressed, [this] { return Command->IsCanceled(); }},
      {"Exiting Application, Cancel All off", [this] { return CloseDialog(false); }, "btnCancelAll", false, nullptr,
       "btnCancelAll", ForcePressed, nullptr},
      {"Go To Date", [] { return std::make_unique<TSchedulerGoToForm>(nullptr, TSchedulerGoToForm::NullDate, 0); },
       "btnToday", false, "btOk", "btnToday", Accepted, nullptr},
      {"Open Database",
       [] { return std::make_unique<TSelectDatabaseForm>(TSelectDatabaseForm::smOpen, QStringList{"C:\\Data\\Main"}); },
       "btnBrowse", false, "btOk", "btnBrowse", Accepted, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A tool button pressed where it should not be may open a dialog of its
    // own (the folder browser): closed, so that the checks below tell it.
    test::OnModal dismiss([](QWidget* Modal) { Modal->close(); });
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* tool = dialog->findChild<QToolButton*>(QLatin1String(c.toolButton));
    auto* byDefault = c.defaultButton ? dialog->findChild<QPushButton*>(QLatin1String(c.defaultButton)) : nullptr;
    auto* other = dialog->findChild<QWidget*>(QLatin1String(c.otherControl));
    ASSERT_TRUE(tool && other && (byDefault || !c.defaultButton));
    ASSERT_TRUE(tool->isVisible());
    QSignalSpy toolClicks(tool, &QAbstractButton::clicked);

    // Once round the Tab order: the tool button is in it if it takes the
    // focus, and while it has it no push button shows as the default.
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    bool reached = false, left = false;
    for (int step = 0; step < 100 && !(left && QApplication::focusWidget() == first); ++step) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      left |= focused != first;
      if (focused == tool) {
        reached = true;
        EXPECT_FALSE(ShowsADefault(*dialog));
      }
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, c.focusable);

    if (c.focusable) {
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        for (int step = 0; step < 100 && QApplication::focusWidget() && QApplication::focusWidget() != tool; ++step)
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), tool);
        const qsizetype before = toolClicks.count();
        QTest::keyClick(tool, key);
        EXPECT_EQ(toolClicks.count(), before + 1);
        EXPECT_TRUE(c.toolPressed());
        EXPECT_FALSE(c.defaultPressed(*dialog));
        EXPECT_TRUE(dialog->isVisible());
      }
    }

    // Return in another control, or sent straight at a tool button that
    // cannot have the focus: the default button's, shown as such again;
    // nothing where the dialog has no default button.
    if (other != tool) {
      other->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(other->hasFocus());
    } else if (!byDefault && QApplication::focusWidget()) {
      // Without a default the key would go on to the focused button.
      QApplication::focusWidget()->clearFocus();
    }
    if (byDefault) {
      EXPECT_TRUE(byDefault->isDefault());
    } else {
      EXPECT_FALSE(ShowsADefault(*dialog));
    }
    const qsizetype before = toolClicks.count();
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(c.defaultPressed(*dialog), byDefault != nullptr);
    EXPECT_EQ(dialog->isVisible(), byDefault == nullptr);
    EXPECT_EQ(toolClicks.count(), before);

    dialog.reset();
    StopCommand();
  }
}

// "Exiting Application" has no default button: Return presses Force or
// Cancel only while it has the focus.
TEST_F(DialogToolButtons, ExitingApplicationTakesReturnOnlyOnAFocusedButton) {
  struct {
    const char* button;
    std::function<bool(QDialog&)> pressed;
  } cases[] = {
      {"btnCancel", [](QDialog& Dialog) { return !Dialog.isVisible() && Dialog.result() == QDialog::Rejected; }},
      {"btnForce", ForcePressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    std::unique_ptr<QDialog> dialog = CloseDialog(true);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    EXPECT_FALSE(ShowsADefault(*dialog));
    auto* button = dialog->findChild<QPushButton*>(QLatin1String(c.button));
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_TRUE(c.pressed(*dialog));
    dialog.reset();
    StopCommand();
  }
}

}  // namespace
