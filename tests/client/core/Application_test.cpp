// The application object: command line, downloaded update files, window
// positions and the delayed close with its "Exiting Application" window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "Exception_Unit.h"
#include "FileUtils_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TApplicationUpdater_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TCloseAppBlock_Form.h"
#include "TDusklaneApplication_Unit.h"
#include "TFormStateSerializer_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TestFolders.h"
#include "WindowUtils_Unit.h"

namespace fs = std::filesystem;

namespace {

// Polls the condition and pumps the Qt event loop for up to 10 ms between checks, so that queued
// signals, timers and modal windows keep running while the test waits. It returns true as soon as
// the condition holds, at once if it already does, and false once the deadline passes with it
// still false.
bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The parent folders are created first, so a name such as "Skins/Brindle.dll" can be written into
// a fresh temporary folder. The stream truncates an existing file, so the text becomes its whole
// content.
void Touch(const fs::path& File, const std::string& Text) {
  fs::create_directories(File.parent_path());
  std::ofstream(File) << Text;
}

// Returns the whole file as one string. A missing file reads as empty, so it fails the equality
// checks below instead of throwing.
std::string Read(const fs::path& File) {
  std::ifstream in(File);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each downloaded file holds its own name as text, so each read below shows which source landed
// where. A "x64-" or "x86-" prefix puts the file under "Wendral/x64" or "Wendral/x86". A plain
// ".ex_" replaces the exe beside it, and a plain ".dl_" goes into "Skins". The extension ends in
// "e" or "l" again.
TEST(InstallDownloadedFiles, OnlyDownloadedFilesMoveIntoThePlacesOfTheFolder) {
  test::StartClientProcess({.Apartment = false});
  test::TempFolder folder;
  for (const char* name : {"Tarnhub.ex_", "x64-Nimbrel.ex_", "x86-Wendral.messages.dl_", "Quillet.dl_"})
    Touch(folder / name, name);
  // The stale exe shows that an existing file is overwritten. Brindle.dll has no downloaded
  // counterpart and must keep its "installed" text.
  Touch(folder / "Tarnhub.exe", "old");
  Touch(folder / "Skins/Brindle.dll", "installed");
  // Another current folder changes nothing of where the files go.
  test::TempFolder elsewhere;
  // The current path is saved and put back around the call so later tests in the process start
  // where they did. The final check that "elsewhere" is still empty then shows no relative path
  // was used.
  const fs::path current = fs::current_path();
  fs::current_path(elsewhere.path());
  TDusklaneApplication::InstallDownloadedFiles(QString::fromStdString(folder.path().string()));
  fs::current_path(current);
  EXPECT_EQ(Read(folder / "Tarnhub.exe"), "Tarnhub.ex_");
  EXPECT_EQ(Read(folder / "Wendral/x64/Nimbrel.exe"), "x64-Nimbrel.ex_");
  EXPECT_EQ(Read(folder / "Wendral/x86/Wendral.messages.dll"), "x86-Wendral.messages.dl_");
  EXPECT_EQ(Read(folder / "Skins/Quillet.dll"), "Quillet.dl_");
  EXPECT_EQ(Read(folder / "Skins/Brindle.dll"), "installed");
  for (const char* gone : {"Tarnhub.ex_", "x64-Nimbrel.ex_", "x86-Wendral.messages.dl_", "Quillet.dl_"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  // Folders are made even where no file went, as "Setup" and "Help" show.
  for (const char* made : {"Wendral/x86", "Wendral/x64", "Setup", "Skins", "Help"})
    EXPECT_TRUE(fs::is_directory(folder / made)) << made;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// "-REPAIR" matching "repair" shows that case is ignored, and "/?" matching "?" shows that both
// prefixes count. A name that is absent ("h") is not found.
TEST(CommandLine, SwitchesAreFoundWithEitherPrefixInAnyCase) {
  const QStringList line{QStringLiteral("Dusklane.exe"), QStringLiteral("-REPAIR"), QStringLiteral("/?")};
  EXPECT_TRUE(TDusklaneApplication::FindCmdLineSwitch(line, QStringLiteral("repair")));
  EXPECT_TRUE(TDusklaneApplication::FindCmdLineSwitch(line, QStringLiteral("?")));
  EXPECT_FALSE(TDusklaneApplication::FindCmdLineSwitch(line, QStringLiteral("h")));
  // The program's own name is no switch.
  EXPECT_FALSE(TDusklaneApplication::FindCmdLineSwitch({QStringLiteral("/h")}, QStringLiteral("h")));
}

// Store needs a native window, so it returns false before show(). Afterwards the geometry and
// state go under a key built from the object name.
TEST(FormState, StoredPositionComesBackAndAMissingKeyKeepsTheDesignedOne) {
  test::StartClientProcess({.Apartment = false});
  TApplicationRegistry settings;
  TFormStateSerializer serializer(&settings, nullptr);
  QWidget form;
  form.setObjectName(QStringLiteral("ShutdownMainForm5"));
  form.setGeometry(40, 50, 640, 480);
  EXPECT_FALSE(serializer.Store(&form));  // no window yet
  form.show();
  ASSERT_TRUE(serializer.Store(&form));
  std::int32_t value = 0;
  const QString key = QStringLiteral("Application\\Appearance\\Forms\\ShutdownMainForm5");
  for (const auto& [name, expected] : std::vector<std::pair<const char*, int>>{
           {"Left", 40}, {"Top", 50}, {"Width", 640}, {"Height", 480}, {"State", 0}}) {
    // ReadInteger reports through its return value whether the value was there, and rrrRead is
    // required for each of the five names.
    ASSERT_EQ(settings.ReadInteger(key, QString::fromLatin1(name), value), rrrRead) << name;
    EXPECT_EQ(value, expected) << name;
  }
  settings.WriteInteger(key, QStringLiteral("State"), 2);
  QWidget again;
  again.setObjectName(QStringLiteral("ShutdownMainForm5"));
  again.setGeometry(0, 0, 300, 200);
  // A widget with the same object name gets the stored 40,50,640,480 in place of its 0,0,300,200.
  // The State of 2 written just above comes back as a maximized window.
  serializer.Restore(&again);
  EXPECT_EQ(again.geometry(), QRect(40, 50, 640, 480));
  EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
  // With no key for "Other", the widget keeps the geometry set on it.
  QWidget other;
  other.setObjectName(QStringLiteral("Other"));
  other.setGeometry(1, 2, 300, 200);
  serializer.Restore(&other);
  EXPECT_EQ(other.geometry(), QRect(1, 2, 300, 200));
}

// A stored place that a damaged or hand-edited settings file gives, or one
// from a screen that is gone, comes back on the screen; a place that shows
// on the screen stays as it was.
TEST(FormState, AStoredPlaceOffEveryScreenComesOntoTheScreen) {
  // The screen must be at least 700 by 500 so that the 640 by 480 cases fit wholly and their
  // expected rectangles hold.
  test::StartClientProcess({.Apartment = false});
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GE(screen.width(), 700);
  ASSERT_GE(screen.height(), 500);
  // The 64-bit fields carry the raw stored values, the 32-bit extremes included, next to the
  // rectangle OntoScreen must return.
  struct TCase {
    const char* Name;
    std::int64_t Left, Top, Width, Height;
    QRect Expected;
  };
  // Worked example, "far to the right": on a screen 1920 wide starting at x 0, right() is 1919, so
  // left 100000 becomes 1920 - 640 = 1280 and top 50 is kept. "No size": width 0 and height -5
  // fall back to the first size, 200 by 100, at the stored place. "Partly off the left edge" still
  // overlaps the screen and is kept as stored.
  const TCase cases[] = {
      {"on the screen", 40, 50, 640, 480, QRect(40, 50, 640, 480)},
      {"partly off the left edge", -100, 50, 640, 480, QRect(-100, 50, 640, 480)},
      {"the extremes of a 32-bit value", INT_MIN, INT_MIN, INT_MAX, INT_MAX, screen},
      {"far to the right", 100000, 50, 640, 480, QRect(screen.right() + 1 - 640, 50, 640, 480)},
      {"far below", 40, 100000, 640, 480, QRect(40, screen.bottom() + 1 - 480, 640, 480)},
      {"larger than the screen", 0, 0, 100000, 100000, screen},
      {"no size", 40, 50, 0, -5, QRect(40, 50, 200, 100)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // After the stored place come the size used when the stored one is empty and then the designed
    // size. The designed size only matters for the windows larger than the screen further down.
    const QRect place =
        TFormStateSerializer::OntoScreen(c.Left, c.Top, c.Width, c.Height, QSize(200, 100), QSize(300, 200));
    EXPECT_EQ(place, c.Expected);
    // Every result must overlap the available area, which is what all the cases are there to show.
    EXPECT_TRUE(screen.intersects(place));
  }
  // A window designed larger than the screen keeps a stored size up to its
  // designed one, as a start without a stored place shows it.
  const QSize designed(screen.width() + 200, screen.height() + 100);
  // A stored size equal to a designed size larger than the screen is kept at 40,50 even though it
  // spills over. With the extremes, the window moves to the screen's top left but keeps the
  // designed size, not the screen's.
  EXPECT_EQ(TFormStateSerializer::OntoScreen(40, 50, designed.width(), designed.height(), QSize(200, 100), designed),
            QRect(QPoint(40, 50), designed));
  EXPECT_EQ(TFormStateSerializer::OntoScreen(INT_MIN, INT_MIN, INT_MAX, INT_MAX, QSize(200, 100), designed),
            QRect(screen.topLeft(), designed));
}

// A command that runs until released; one that ignores cancellation too.
class TBlockingCommand : public TAbstractCommand {
 public:
  // Release is held by reference, so the flag must outlive the command. In the fixture it is the
  // member release, which TearDown sets so that no command is left running.
  TBlockingCommand(std::atomic<bool>& Release, bool IgnoreCancel)
      : TAbstractCommand(QStringLiteral("Test Command")), FRelease(Release), FIgnoreCancel(IgnoreCancel) {}
  bool UsesLimitedExecuter() override { return false; }
  // Checks every 10 ms. It ends when released or, unless told to ignore it, when IsCanceled
  // reports a cancel. Either way it reports success.
  TCMDResult* DoExecute() override {
    while (!FRelease && (FIgnoreCancel || !IsCanceled())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CmdResultSuccess;
  }

 private:
  std::atomic<bool>& FRelease;
  bool FIgnoreCancel;
};

class TTestApplication : public TDusklaneApplication {
 public:
  // Each argument is recorded before anything else, so a test sees the attempt even when
  // FailFinish throws before the base class runs. In Finished, true marks a restart.
  void FinishClose(bool Restart) override {
    Finished.push_back(Restart);
    if (FailFinish) throw Exception(QStringLiteral("cannot finish"));
    TDusklaneApplication::FinishClose(Restart);
  }
  // The test program is not started again.
  void RestartAfterExit() override { ++Restarts; }
  int Restarts = 0;
  std::vector<bool> Finished;
  bool FailFinish = false;
};

class DelayedClose : public ::testing::Test {
 protected:
  // The order is process, then machine root, then application, which must initialize. ForceLimit 1
  // keeps the force test within seconds, and TearDown puts back 15.
  void SetUp() override {
    test::StartClientProcess({.Apartment = false});
    machine.emplace();
    app = CreateApplication<TTestApplication>();
    ASSERT_TRUE(app->Initialize());
    TCloseAppBlockForm::ForceLimit = 1;
  }
  // Any blocking command is released first, and the test waits until the manager is idle and no
  // close is in progress. Only then is the application freed, before the machine root, the reverse
  // of SetUp.
  void TearDown() override {
    release = true;
    WaitUntil([&] { return !TOperationsManager::Instance()->IsBusy() && !app->IsClosing(); });
    FreeApplication();
    machine.reset();
    TCloseAppBlockForm::ForceLimit = 15;
  }
  void StartCommand(bool IgnoreCancel = false) {
    // Waiting for IsBusy makes sure the close a test starts next finds a running operation.
    TOperationsManager::Instance()->ExecuteOperation(new TBlockingCommand(release, IgnoreCancel), false);
    ASSERT_TRUE(WaitUntil([] { return TOperationsManager::Instance()->IsBusy(); }));
  }
  // Each time "Exiting Application" comes up: its description, then Act.
  void OnBlockWindow(std::function<void(TCloseAppBlockForm*)> Act) {
    // The timer has no parent and is owned by timers, so clearing that vector stops and deletes
    // it. It looks every 20 ms for a visible block window.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, Act] {
      TCloseAppBlockForm* form = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* block = qobject_cast<TCloseAppBlockForm*>(window); block && block->isVisible()) form = block;
      // lastForm is a QPointer and turns null when its window is destroyed. So Act runs once per
      // window, and a later window at the same address still counts as new.
      if (!form || form == lastForm) return;
      lastForm = form;
      // One entry per window, so the size of shown counts how many windows came up.
      shown.push_back(form->findChild<QLabel*>(QStringLiteral("lblDescription"))->text());
      Act(form);
      (void)timer;
    });
    timer->start(20);
    timers.emplace_back(timer);
  }

  // Kept optional so it can be built in SetUp and dropped in TearDown after the application is
  // freed.
  std::optional<test::ScopedMachineRoot> machine;
  TTestApplication* app = nullptr;
  std::atomic<bool> release{false};
  std::vector<QString> shown;
  QPointer<TCloseAppBlockForm> lastForm;
  std::vector<std::unique_ptr<QTimer>> timers;
};

TEST_F(DelayedClose, WithoutOperationsNothingShows) {
  // With no running operation, the close reaches FinishClose with false and no window shows.
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty(); }));
  EXPECT_EQ(app->Finished, std::vector<bool>{false});
  EXPECT_TRUE(shown.empty());
}

TEST_F(DelayedClose, CancelKeepsTheClientAndTheCommandsEndClosesTheWindow) {
  StartCommand();
  // Pressing Cancel abandons the close: FinishClose never runs, the manager still accepts work and
  // IsClosing turns false.
  OnBlockWindow([](TCloseAppBlockForm* Form) { Form->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return shown.size() == 1 && !app->IsClosing(); }));
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The following tasks are preventing Dusklane from exiting.")));
  EXPECT_TRUE(app->Finished.empty());
  EXPECT_TRUE(TOperationsManager::Instance()->IsAccepting());
  // Asked again: the window again; the command ends and the window goes by
  // itself; a restart asked meanwhile makes the close a restart.
  timers.clear();
  // Inside the window, a restart is asked from another thread and the command is released 200 ms
  // later. The window then goes by itself, FinishClose gets true and RestartAfterExit runs once.
  OnBlockWindow([this](TCloseAppBlockForm*) {
    std::thread([this] { app->RestartApplication(false); }).detach();
    QTimer::singleShot(200, [this] { release = true; });
  });
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty(); }));
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(app->Finished, std::vector<bool>{true});
  EXPECT_EQ(app->Restarts, 1);
}

TEST_F(DelayedClose, TwoCommandsEndingWhileTheWindowShowsCloseOnce) {
  StartCommand();
  OnBlockWindow([this](TCloseAppBlockForm*) {
    // Both ends reach the window before it next looks at its events.
    const auto idle = [] {
      while (TOperationsManager::Instance()->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // With release already true, the second command ends on its first check. Both ends are queued
    // while the window is still inside this call, and the test expects one window and one close.
    release = true;
    idle();
    TOperationsManager::Instance()->ExecuteOperation(new TBlockingCommand(release, false), false);
    idle();
  });
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty(); }));
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(app->Finished, std::vector<bool>{false});
}

TEST_F(DelayedClose, ForceEndsWithinTheLimitWhenTheCommandIgnoresCancellation) {
  // The command ignores cancellation, so only the force limit ends the wait. With ForceLimit 1 the
  // close must finish within 4 seconds. The stuck command leaves the manager busy and no longer
  // accepting work until TearDown releases it.
  StartCommand(true);
  OnBlockWindow([](TCloseAppBlockForm*) {});
  const auto start = std::chrono::steady_clock::now();
  app->CloseApplication(true);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty(); }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_LT(elapsed, std::chrono::seconds(TCloseAppBlockForm::ForceLimit + 3));
  EXPECT_TRUE(TOperationsManager::Instance()->IsBusy());
  EXPECT_FALSE(TOperationsManager::Instance()->IsAccepting());
}

// The update wizard, while it shows, holds the close back; the close goes
// on once it has gone.
TEST_F(DelayedClose, WaitsWhileTheUpdateWizardShows) {
  // While the updater reports running, the restart stays pending.
  app->Updater->SetRunning(true);
  app->RestartApplication(false);
  // A plain loop is used instead of WaitUntil because nothing may finish during the whole half
  // second.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(app->Finished.empty());
  EXPECT_TRUE(app->IsClosing());
  app->Updater->SetRunning(false);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty(); }));
  EXPECT_EQ(app->Finished, std::vector<bool>{true});
  EXPECT_EQ(app->Restarts, 1);
}

// A close whose last step fails leaves the client running and tells the
// log why.
TEST_F(DelayedClose, AFailedLastStepIsLogged) {
  // FinishClose records the attempt and then throws. The close must then end with IsClosing false.
  app->FailFinish = true;
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return !app->Finished.empty() && !app->IsClosing(); }));
  auto* log = dynamic_cast<TClientLogManager*>(app->LogManager.get());
  ASSERT_NE(log, nullptr);
  QFile file(QString::fromStdString(HostPath(log->GetLogFileName()).string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The log is UTF-16, so the byte count is halved to get code units. Its lines end in CR LF, as
  // the expected entry shows.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  EXPECT_TRUE(text.contains(
      QStringLiteral("-  Error  -  Operation: Close Application  -  Message: Critical Error: cannot finish\r\n")))
      << text.toStdString();
}

TEST_F(DelayedClose, TheEndOfACloseEndsTheMessageLoop) {
  QWidget form;
  SetMainForm(&form);
  form.show();
  // Posted with a zero delay, the close runs inside exec(), so its end must be what returns 0 from
  // the loop. The watchdog's 7 would fail that check rather than hang.
  QTimer::singleShot(0, [this] { app->CloseApplication(false); });
  // Should the loop never end, this ends it with another code.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  watchdog.start(20000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(app->Finished, std::vector<bool>{false});
  EXPECT_FALSE(form.isVisible());
  // Cleared before the local form is destroyed at the end of the test.
  SetMainForm(nullptr);
}

// A command that shows its progress, as the commands of the task panes do.
class TVisibleBlockingCommand : public TBlockingCommand {
 public:
  // VisibleProgress is what, per the test below, brings the command into the window's list.
  explicit TVisibleBlockingCommand(std::atomic<bool>& Release) : TBlockingCommand(Release, false) { VisibleProgress = true; }
};

TEST_F(DelayedClose, TheWindowListsTheRunningCommand) {
  TOperationsManager::Instance()->ExecuteOperation(new TVisibleBlockingCommand(release), false);
  ASSERT_TRUE(WaitUntil([] { return TOperationsManager::Instance()->IsBusy(); }));
  QStringList listed;
  // The window runs modal: it is read and closed from inside its loop, once
  // the progress refresh has brought the command in.
  OnBlockWindow([&listed](TCloseAppBlockForm* Form) {
    // Parented to the form, the poll is deleted with the window. The list is filled by a progress
    // refresh after the window appears, so each tick reads the records. Titles are only added on
    // the tick that finds some, after which polling stops, so exactly one title is expected.
    auto* poll = new QTimer(Form);
    QObject::connect(poll, &QTimer::timeout, Form, [Form, poll, &listed] {
      for (const auto& record : Form->OperationsFrame()->Records()) listed.append(record->Title);
      if (listed.isEmpty()) return;
      poll->stop();
      Form->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    poll->start(20);
  });
  app->CloseApplication(false);
  ASSERT_TRUE(WaitUntil([&] { return shown.size() == 1 && !app->IsClosing(); }));
  // "Test Command" is the title that TBlockingCommand's constructor passes to its base.
  EXPECT_EQ(listed, QStringList{QStringLiteral("Test Command")});
}

}  // namespace
