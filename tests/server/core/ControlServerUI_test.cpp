// The diagnostic window of desktop mode, offscreen, in one process with the
// server running on a private bus: its layout, the connected clients, the
// database edits and their buttons, the operations buttons, and a close
// that waits for the server's stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeClientProcess.h"
#include "FolderDialogAnswer.h"
#include "ServerTestSupport.h"
#include "TAbstractCommand_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TControlServerUI_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TUIServerThread_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "TestApplication.h"
#include "com/ComBus.h"
#include "widgets/ButtonEdit.h"
#include "win/KnownFolders.h"

using fakeclient::TFakeClientProcess;
using servertest::WaitFor;

namespace {

template <typename F>
bool PumpUntil(F&& Done, int Milliseconds = 60000) {
  return WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return Done();
      },
      Milliseconds);
}

// Counts the turns of the operations manager to busy.
class TBusyWatch : public IOperationsStateListener {
 public:
  void OperationsStateChanged(bool Busy) override {
    if (Busy) ++turnedBusy;
  }
  std::atomic<int> turnedBusy{0};
};

std::atomic<bool> g_commandStarted{false};
std::atomic<bool> g_commandEnded{false};
QString g_commandResult;

// Waits for its cancel (or ignores it for IgnoreMs) and keeps its result's text.
class TWaitingCommand : public TAbstractCommand {
 public:
  explicit TWaitingCommand(int IgnoreMs = 0) : TAbstractCommand(QStringLiteral("Waiting")), FIgnoreMs(IgnoreMs) {
    VisibleProgress = true;
  }
  ~TWaitingCommand() override {
    g_commandResult = Result.Message;
    g_commandEnded = true;
  }
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override {
    g_commandStarted = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(FIgnoreMs ? FIgnoreMs : 20000);
    while (std::chrono::steady_clock::now() < end && (FIgnoreMs || !IsCanceled()))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return IsCanceled() ? CmdResultCanceled : CmdResultSuccess;
  }

 private:
  int FIgnoreMs;
};

// One server for the whole program, as in the program itself: its thread
// runs from the first test until the last one closes the window.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test::App();
    Root = std::make_unique<test::ScopedMachineRoot>();
    ASSERT_TRUE(Bus.Start(Root->path()));
    RegisterServerClasses();
    Application = CreateApplication<TDusklaneServerApplication>();
    ASSERT_TRUE(Application->Initialize());
    Application->UIMode = true;
    if (!DatabaseManager()) {
      RegisterServerDatabaseManager();
      CreateDatabaseManager();
    }
    TThreadsManager::Instance()->DestroyTimeout = 2000;
    Thread = new TUIServerThread;
    SetUIServerThread(Thread);
    ASSERT_TRUE(PumpUntil([&] { return Thread->State() != ussStarting; }));
    ASSERT_EQ(Thread->State(), ussRunning);
  }
  void TearDown() override {
    if (Thread) {
      Thread->Terminate();
      PumpUntil([&] { return Thread->State() == ussStopped; }, 60000);
    }
    // The program ends its process here without freeing the server. A test
    // program returns from main instead, and managers left to static
    // destruction would close their databases after the database engine's
    // own statics are gone; so, once the stop is over, the server is freed.
    if (Thread && Thread->State() == ussStopped) FreeApplication();
    Bus.Stop();
  }
  static inline std::unique_ptr<test::ScopedMachineRoot> Root;
  static inline ComBus Bus;
  static inline TDusklaneServerApplication* Application = nullptr;
  static inline TUIServerThread* Thread = nullptr;
};
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class DiagnosticWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ServerEnvironment::Thread->State(), ussRunning);
    form = new TControlServerUI;
    form->show();
    g_commandStarted = false;
    g_commandEnded = false;
    g_commandResult.clear();
  }
  void TearDown() override {
    clients.clear();
    // Only the last test closes the window, which stops the server.
    delete form;
  }

  TFakeClientProcess& Client() {
    clients.push_back(std::make_unique<TFakeClientProcess>(
        FAKE_CLIENT, root / ("client" + std::to_string(clients.size() + 1) + ".out")));
    clients.back()->Send("connect\n");
    EXPECT_TRUE(clients.back()->WaitFor("connection ")) << clients.back()->Output();
    return *clients.back();
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < form->tlConnectedClients->topLevelItemCount(); ++i)
      rows << form->tlConnectedClients->topLevelItem(i)->text(0);
    return rows;
  }
  // The open data database's name, or "" while none is open.
  static QString DataDatabaseName() {
    TAbstractAppDataBase* data = DatabaseManager()->GetDataDatabase();
    return data && data->IsOpen() ? data->GetDatabaseName() : QString();
  }
  // No command or runnable of the window is left running: only the
  // operations manager's two dispatchers remain.
  static bool CommandsEnded() { return TThreadsManager::Instance()->GetExecuterCount() <= 2; }
  static bool SystemDatabaseOpen() {
    TAbstractAppDataBase* system = DatabaseManager()->GetSystemDatabase();
    return system && system->IsOpen();
  }

  const std::filesystem::path& root = ServerEnvironment::Root->path();
  TControlServerUI* form = nullptr;
  std::vector<std::unique_ptr<TFakeClientProcess>> clients;
};

TEST_F(DiagnosticWindow, LaysOutItsControlsAsDesigned) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Dusklane Control Server UI"));
  EXPECT_EQ(form->size(), QSize(812, 312));
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((form->geometry().center() - desktop.center()).manhattanLength(), 2);
  EXPECT_EQ(form->GroupBox1->title(), QStringLiteral(" Database "));
  EXPECT_EQ(form->GroupBox1->geometry(), QRect(8, 8, 601, 76));
  EXPECT_EQ(form->GroupBox2->title(), QStringLiteral(" Connected Clients "));
  EXPECT_EQ(form->GroupBox2->geometry(), QRect(619, 8, 185, 246));
  EXPECT_EQ(form->Button6->text(), QStringLiteral("Run Test"));
  EXPECT_EQ(form->Button6->geometry(), QRect(8, 169, 75, 25));
  EXPECT_EQ(form->Button7->text(), QStringLiteral("Stop All Operations"));
  EXPECT_EQ(form->Button7->geometry(), QRect(89, 169, 104, 25));
  EXPECT_EQ(form->tlConnectedClients->headerItem()->text(0), QStringLiteral("Connected Clients"));
  for (TButtonEdit* edit : {form->edSystemDBPath, form->edDataDBPath}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    EXPECT_EQ(edit->x(), 61);
    EXPECT_EQ(edit->width(), 532);
    ASSERT_EQ(edit->ButtonCount(), 3);
    EXPECT_EQ(edit->Button(0)->toolTip(), QStringLiteral("Browse"));
    EXPECT_EQ(edit->Button(0)->text(), QStringLiteral("..."));
    EXPECT_EQ(edit->Button(1)->toolTip(), QStringLiteral("Open"));
    EXPECT_FALSE(edit->Button(1)->icon().isNull());
    EXPECT_EQ(edit->Button(2)->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(edit->DefaultButton(), 0);
  }
  EXPECT_EQ(form->edSystemDBPath->y(), 16);
  EXPECT_EQ(form->edDataDBPath->y(), 43);
  // Anchors: wider, the database box and its edits grow, the clients' box moves.
  form->resize(912, 312);
  EXPECT_EQ(form->GroupBox1->width(), 701);
  EXPECT_EQ(form->edDataDBPath->width(), 632);
  EXPECT_EQ(form->GroupBox2->geometry(), QRect(719, 8, 185, 246));
  EXPECT_EQ(form->Button7->geometry(), QRect(89, 169, 104, 25));
}

// The server opened both databases at start, in their default folders; the
// window shows them at its first tick.
TEST_F(DiagnosticWindow, ShowsTheDatabasesOpenedAtStart) {
  const QString data = QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data");
  ASSERT_TRUE(SystemDatabaseOpen());
  EXPECT_EQ(DatabaseManager()->GetSystemDatabase()->GetDirectory(), data);
  EXPECT_EQ(DataDatabaseName(), QStringLiteral("Default"));
  EXPECT_EQ(DatabaseManager()->GetDataDatabase()->GetDirectory(), data + QStringLiteral("\\Default"));
  EXPECT_TRUE(PumpUntil([&] {
    return form->edSystemDBPath->Text() == data && form->edDataDBPath->Text() == data + QStringLiteral("\\Default");
  })) << form->edSystemDBPath->Text().toStdString() << " / " << form->edDataDBPath->Text().toStdString();
}

// Open on a data folder named "Default" opens the database "Default" there;
// Close on the system database's edit closes it.
TEST_F(DiagnosticWindow, OpenAndCloseFromTheEdits) {
  // The buttons start runnables of their own.
  const auto finished = CommandsEnded;
  ASSERT_TRUE(PumpUntil(finished));

  form->edDataDBPath->SetText(QStringLiteral("C:\\Databases\\Default"));
  form->edDataDBPath->Button(1)->click();
  // The server opened its own "Default" at start: wait for the new folder
  // and for the command to end.
  ASSERT_TRUE(PumpUntil([&] {
    return finished() && DataDatabaseName() == QStringLiteral("Default") &&
           DatabaseManager()->GetDataDatabase()->GetDirectory() == QStringLiteral("C:\\Databases\\Default") &&
           std::filesystem::exists(root / "drives/C/Databases/Default/DBInfo.db");
  }));
  ASSERT_TRUE(PumpUntil(
      [&] { return form->edDataDBPath->Text() == DatabaseManager()->GetDataDatabase()->GetDirectory(); }));

  form->edSystemDBPath->SetText(QStringLiteral("C:\\Databases\\System"));
  form->edSystemDBPath->Button(1)->click();
  // Opened there, the open step has ended and has told its listeners.
  ASSERT_TRUE(PumpUntil([&] {
    return finished() && SystemDatabaseOpen() &&
           DatabaseManager()->GetSystemDatabase()->GetDirectory() == QStringLiteral("C:\\Databases\\System") &&
           std::filesystem::exists(root / "drives/C/Databases/System/DBInfo.db");
  }));
  ASSERT_TRUE(PumpUntil(
      [&] { return form->edSystemDBPath->Text() == DatabaseManager()->GetSystemDatabase()->GetDirectory(); }));
  form->edSystemDBPath->Button(2)->click();
  ASSERT_TRUE(PumpUntil([&] { return finished() && !SystemDatabaseOpen(); }));
}

std::atomic<bool> g_closeEnded{false};
QString g_closeResult;

// The data database's close as the Close button runs it, keeping its result.
class TWatchedClose : public TSrvCloseDBCommand {
 public:
  ~TWatchedClose() override {
    g_closeResult = Result.Message;
    g_closeEnded = true;
  }
};

// A close that comes while the open of a new database still runs does not
// run in its middle (it used to unload the models the open was loading and
// fail with "no such table: network_entry_links").
TEST_F(DiagnosticWindow, CloseDuringAnOpenDoesNotRunInItsMiddle) {
  const auto finished = CommandsEnded;
  int folders = 0;
  // The close comes at different points of the open of a new database
  // (the click has started the open's thread).
  for (const int delay : {0, 0, 0, 10, 10, 25, 50}) {
    SCOPED_TRACE(delay);
    ASSERT_TRUE(PumpUntil(finished));
    form->edDataDBPath->SetText(QStringLiteral("C:\\Racing\\Data%1").arg(++folders));
    form->edDataDBPath->Button(1)->click();
    // Meanwhile the main thread is busy: the open's steps that need it wait.
    Sleep(delay);
    g_closeEnded = false;
    TThreadsManager::Instance()->Execute(new TWatchedClose, false);
    ASSERT_TRUE(PumpUntil([&] { return finished() && g_closeEnded.load(); }));
    EXPECT_EQ(g_closeResult, QStringLiteral("The operation was completed successfully."));
    // One ran after the other, in the order they were asked for, whichever
    // thread started first: the database is closed, and the edit shows it
    // at the next tick.
    EXPECT_EQ(DataDatabaseName(), QString());
    ASSERT_TRUE(PumpUntil([&] { return form->edDataDBPath->Text().isEmpty(); }));
  }
}

TEST_F(DiagnosticWindow, ATypedPathStaysUntilTheNextDatabaseChange) {
  form->RefreshTimerTimer();
  form->edSystemDBPath->SetText(QStringLiteral("typed system"));
  form->edDataDBPath->SetText(QStringLiteral("C:\\Typed\\Data"));
  form->RefreshTimerTimer();
  EXPECT_EQ(form->edSystemDBPath->Text(), QStringLiteral("typed system"));
  EXPECT_EQ(form->edDataDBPath->Text(), QStringLiteral("C:\\Typed\\Data"));
  // Opening the typed data folder changes both edits at the next tick.
  form->aiOpenDataDB->trigger();
  ASSERT_TRUE(PumpUntil([] { return DataDatabaseName() == QStringLiteral("Data"); }));
  ASSERT_TRUE(PumpUntil([&] { return form->edSystemDBPath->Text() != QStringLiteral("typed system"); }));
  const QString system = SystemDatabaseOpen() ? DatabaseManager()->GetSystemDatabase()->GetDirectory() : QString();
  EXPECT_EQ(form->edSystemDBPath->Text(), system);
  EXPECT_EQ(form->edDataDBPath->Text(), DatabaseManager()->GetDataDatabase()->GetDirectory());
}

TEST_F(DiagnosticWindow, BrowseChoosesAFolderOrLeavesTheText) {
  const auto chosen = root / "drives/C/Chosen";
  std::filesystem::create_directories(chosen);
  // The first tick shows the databases; from then on typed text stays.
  ASSERT_TRUE(PumpUntil(CommandsEnded));
  form->RefreshTimerTimer();
  form->edSystemDBPath->SetText(QStringLiteral("before"));
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    const test::TFolderDialogSeen seen =
        test::AnswerFolderDialog([&] { form->edSystemDBPath->Button(0)->click(); }, accept ? chosen : std::filesystem::path());
    EXPECT_EQ(seen.Title, QStringLiteral("Select directory"));
    EXPECT_TRUE(seen.FoldersOnly);
    EXPECT_EQ(form->edSystemDBPath->Text(), accept ? QStringLiteral("C:\\Chosen") : QStringLiteral("before"));
  }
}

TEST_F(DiagnosticWindow, StopAllOperationsCancelsARunningCommand) {
  TOperationsManager::Instance()->ExecuteOperation(new TWaitingCommand, false);
  ASSERT_TRUE(WaitFor([] { return g_commandStarted.load(); }));
  form->Button7->click();
  ASSERT_TRUE(PumpUntil([] { return g_commandEnded.load(); }));
  EXPECT_EQ(g_commandResult, QStringLiteral("The operation was canceled by the user."));
}

TEST_F(DiagnosticWindow, ListsTheConnectedClientsAtTheNextTick) {
  // The server's first clients.
  const int first = Client().ConnectionId();
  TFakeClientProcess& second = Client();
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second.ConnectionId(), 2);
  form->RefreshTimerTimer();
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("Client Connection ID: 1"), QStringLiteral("Client Connection ID: 2")}));
  second.Send("close\n");
  ASSERT_TRUE(second.WaitFor("reply CloseConnection 0x00000000"));
  EXPECT_EQ(Rows().size(), 2);  // not before the tick
  form->RefreshTimerTimer();
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("Client Connection ID: 1")});
  clients.front()->Send("close\n");
  ASSERT_TRUE(clients.front()->WaitFor("reply CloseConnection 0x00000000"));
  // The timer itself, a second later.
  Client();
  ASSERT_TRUE(PumpUntil([&] { return Rows() == QStringList{QStringLiteral("Client Connection ID: 3")}; }));
  clients.back()->Send("close\n");
  ASSERT_TRUE(clients.back()->WaitFor("reply CloseConnection 0x00000000"));
}

// Closing waits for the stop sequence, which waits for a command that
// ignores its cancel for 3 s; meanwhile the window stays and events run.
TEST_F(DiagnosticWindow, CloseWaitsForTheServersStop) {
  TOperationsManager::Instance()->ExecuteOperation(new TWaitingCommand(3000), false);
  ASSERT_TRUE(WaitFor([] { return g_commandStarted.load(); }));
  int ticks = 0;
  bool visibleWhileRunning = true;
  QTimer timer;
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (!g_commandEnded && !form->isVisible()) visibleWhileRunning = false;
  });
  timer.start();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(form->close());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(g_commandEnded);
  EXPECT_EQ(ServerEnvironment::Thread->State(), ussStopped);
  EXPECT_TRUE(visibleWhileRunning);
  EXPECT_GT(ticks, 0);
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
