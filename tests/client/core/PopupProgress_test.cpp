// The progress pop-up of blocking commands: shown around the command's work
// on the main thread, following its progress tick by tick, refusing to be
// closed by the administrator, and gone again also when the work raises.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "ClientCoreTestSupport.h"
#include "Exception_Unit.h"
#include "PopupProgressCommand_Form.h"
#include "TDusklaneApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPopupProgressCommand_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"
#include "WindowUtils_Unit.h"
#include "win/Handles.h"

using clienttest::WaitUntil;

namespace {

// Returns the first visible progress form among the top-level windows, or null when none shows.
TPopupProgressCommandForm* ShownPopup() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* popup = qobject_cast<TPopupProgressCommandForm*>(window); popup && popup->isVisible()) return popup;
  return nullptr;
}

// Sets its progress in steps and waits after each until the test lets it
// go on; raises at the end when told to.
class TSteppedCommand : public TAbstractPopupProgressCommand {
 public:
  struct TStep {
    const char* Text;
    double Percent;
  };
  // Handshake with the test through the shared counters: after showing step i the work sets
  // Reached to i + 1, then waits until Allowed exceeds i, so the test releases step i by setting
  // Allowed to i + 1.
  TSteppedCommand(std::vector<TStep> Steps, bool Raise, std::atomic<int>& Reached, std::atomic<int>& Allowed)
      : TAbstractPopupProgressCommand(QStringLiteral("Connect To Server")),
        FSteps(std::move(Steps)),
        FRaise(Raise),
        FReached(Reached),
        FAllowed(Allowed) {}
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoPopupExecute() override {
    for (std::size_t i = 0; i < FSteps.size(); ++i) {
      SetProgress(QString::fromLatin1(FSteps[i].Text), FSteps[i].Percent);
      FReached = static_cast<int>(i) + 1;
      while (FAllowed <= static_cast<int>(i)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Raised only after the last step has been released.
    if (FRaise) throw Exception(QStringLiteral("the work failed"));
    return CmdResultSuccess;
  }

 private:
  std::vector<TStep> FSteps;
  bool FRaise;
  std::atomic<int>& FReached;
  std::atomic<int>& FAllowed;
};

// A popup command whose work waits until its thread is ended by force.
class TEndlessCommand : public TAbstractPopupProgressCommand {
 public:
  TEndlessCommand(std::atomic<bool>& Waiting, std::atomic<bool>& Ended)
      : TAbstractPopupProgressCommand(QStringLiteral("Connect To Server")), FWaiting(Waiting), FEnded(Ended) {}
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoPopupExecute() override {
    struct TEnd {
      std::atomic<bool>* Flag = nullptr;
      ~TEnd() {
        if (Flag) *Flag = true;
      }
    };
    thread_local TEnd end;  // set once the thread has unwound and ended
    // The thread-local object is built once per thread, so the flag it sets on thread end is
    // pointed at this command's counter on every call.
    end.Flag = &FEnded;
    // Set before the endless sleep, so the test knows the work is running before it ends the
    // thread.
    FWaiting = true;
    Sleep(INFINITE);
    return CmdResultSuccess;
  }

 private:
  std::atomic<bool>& FWaiting;
  std::atomic<bool>& FEnded;
};

class PopupProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    clienttest::StartClientProcess();
    // The controller's connection object reads the server's type library.
    COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
    machine.emplace();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    // The test gives the ticks itself.
    app->UITimer->StopTicking();
    mainForm = std::make_unique<QWidget>();
    mainForm->setGeometry(50, 50, 700, 500);
    mainForm->show();
    SetMainForm(mainForm.get());
  }
  // Releasing every possible step lets a stepped command still waiting finish, so the busy wait
  // ends; teardown then runs in the reverse order of SetUp.
  void TearDown() override {
    allowed = 1000;
    WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); });
    SetMainForm(nullptr);
    mainForm.reset();
    FreeApplication();
    machine.reset();
  }
  // The command runs on another thread, which is why the tests wait on reached before checking the
  // popup.
  void Start(std::vector<TSteppedCommand::TStep> Steps, bool Raise) {
    TOperationsManager::Instance()->ExecuteOperation(new TSteppedCommand(std::move(Steps), Raise, reached, allowed),
                                                     false);
  }

  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  std::unique_ptr<QWidget> mainForm;
  std::atomic<int> reached{0};
  std::atomic<int> allowed{0};
};

TEST_F(PopupProgress, ShowsTheCommandAndFollowsItsProgressWithinOneTick) {
  Start({{"Connecting to the Dusklane server...", 20}, {"Checking the Dusklane server state...", 50}}, false);
  ASSERT_TRUE(WaitUntil([&] { return reached == 1 && ShownPopup(); }));
  TPopupProgressCommandForm* popup = ShownPopup();
  EXPECT_EQ(popup->windowTitle(), QStringLiteral("Connect To Server"));
  EXPECT_FALSE(popup->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(popup->isModal());
  EXPECT_EQ(popup->size(), QSize(570, 59));
  EXPECT_EQ(popup->parentWidget(), mainForm.get());
  // The popup must be centred on the main form, to within 2 pixels.
  EXPECT_LE((popup->geometry().center() - mainForm->geometry().center()).manhattanLength(), 2);
  auto* bar = popup->findChild<QProgressBar*>(QStringLiteral("pbConnectProgress"));
  auto* label = popup->findChild<QLabel*>(QStringLiteral("lblConnectProgress"));
  ASSERT_TRUE(bar && label);

  // UITimer is stopped in SetUp, so label and bar change only on Tick. Each step is checked right
  // after one tick, then released.
  for (const auto& [step, text, percent] :
       {std::tuple{1, "Connecting to the Dusklane server...", 20}, {2, "Checking the Dusklane server state...", 50}}) {
    ASSERT_TRUE(WaitUntil([&] { return reached == step; }));
    app->UITimer->Tick();
    EXPECT_EQ(label->text(), QString::fromLatin1(text));
    EXPECT_EQ(bar->value(), percent);
    allowed = step;
  }
  ASSERT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }));
  EXPECT_EQ(ShownPopup(), nullptr);
}

TEST_F(PopupProgress, TheAdministratorCannotCloseIt) {
  Start({{"Connecting to the Dusklane server...", 20}}, false);
  ASSERT_TRUE(WaitUntil([&] { return reached == 1 && ShownPopup(); }));
  TPopupProgressCommandForm* popup = ShownPopup();
  // close() returning false shows the request was refused; Alt+F4 and Escape are then tried as
  // well.
  EXPECT_FALSE(popup->close());
  QTest::keyClick(popup, Qt::Key_F4, Qt::AltModifier);
  QTest::keyClick(popup, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownPopup(), popup);
  allowed = 1;
  ASSERT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }));
  EXPECT_EQ(ShownPopup(), nullptr);
}

TEST_F(PopupProgress, AWorkThatRaisesStillClosesIt) {
  Start({{"Connecting to the Dusklane server...", 20}}, true);
  ASSERT_TRUE(WaitUntil([&] { return reached == 1 && ShownPopup(); }));
  allowed = 1;
  ASSERT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }));
  EXPECT_EQ(ShownPopup(), nullptr);
  int left = 0;
  // Counts progress forms that still exist, visible or not, so a form that is hidden but not
  // destroyed also fails the test.
  for (QWidget* window : QApplication::topLevelWidgets()) left += qobject_cast<TPopupProgressCommandForm*>(window) != nullptr;
  EXPECT_EQ(left, 0);
}

// A worker ended by force while its popup shows unwinds through the popup's
// step and ends alone.
TEST_F(PopupProgress, AWorkerEndedByForceWhileItShowsEndsAlone) {
  std::atomic<bool> waiting{false}, ended{false};
  TEndlessCommand command(waiting, ended);
  TThreadsManager* threads = TThreadsManager::Instance();
  // Noted so the check after the forced end shows the executer count is back to where it started.
  const int executers = threads->GetExecuterCount();
  threads->Execute(&command, false);
  ASSERT_TRUE(WaitUntil([&] { return waiting && ShownPopup(); }));
  threads->AbandonExecuter(command.GetExecuter(), 170);
  ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
  EXPECT_EQ(threads->GetExecuterCount(), executers);
  command.ClosePopup();  // left open by the ended thread
  EXPECT_EQ(ShownPopup(), nullptr);
}

}  // namespace
