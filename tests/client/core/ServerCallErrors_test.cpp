// How failed server calls are reported: the log entry and, for a lost
// connection, the drop and the reconnection question.
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ClientRegistrations_Unit.h"
#include "Exception_Unit.h"
#include "MessageBoxAnswers.h"
#include "ServerCallErrors_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TCOMClient_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"

namespace {

// Collects every log call as an entry so a test can check what was reported; the mutex lets
// several threads report into the same log at once.
class TRecordingLog : public TBaseLogManager {
 public:
  // Appends under the lock and returns the new number of entries, so the first entry gets 1; the
  // trailing int is ignored.
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    std::lock_guard locker(Lock);
    Entries.push_back({Operation, Message, Kind});
    return static_cast<int>(Entries.size());
  }
  struct Entry {
    QString Operation, Message;
    TCmdResultCode Kind;
  };
  std::mutex Lock;
  std::vector<Entry> Entries;
};

// One parameter row: Raise throws the failure, Operation and Message are the single log entry
// expected, and Lost says whether the controller must drop to disconnected and ask one box titled
// "Connection Lost".
struct ErrorCase {
  std::function<void()> Raise;
  const char* Operation;
  const char* Message;
  bool Lost;
};

// The classes and type library are set up once for the suite, while each test gets its own threads
// manager, freed in TearDown, so runnables queued by one test cannot reach the next.
class CallErrorsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterClientClasses();
    ASSERT_EQ(COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE)), S_OK);
  }
  void SetUp() override { TThreadsManager::CreateThreadsManager(); }
  void TearDown() override { TThreadsManager::FreeThreadsManager(); }
};

class ServerCallErrors : public CallErrorsSuite, public ::testing::WithParamInterface<ErrorCase> {};

// The error is thrown and caught so that ReportServerCallError receives a live
// std::current_exception, as it would at a real call site.
TEST_P(ServerCallErrors, EntryAndFollowUp) {
  const ErrorCase& c = GetParam();
  TRecordingLog log;
  TCOMOstrik controller;
  controller.SetState(SERVER_STATE_CONNECTED);
  // Every box is answered "No" and recorded in boxes.Boxes, which the lost-connection branch
  // inspects.
  clienttest::TBoxAnswers boxes(QStringLiteral("No"));
  try {
    c.Raise();
  } catch (...) {
    ReportServerCallError(QStringLiteral("Refresh"), std::current_exception(), &log, &controller);
  }
  ASSERT_EQ(log.Entries.size(), 1u);
  EXPECT_EQ(log.Entries[0].Kind, crcError);
  EXPECT_EQ(log.Entries[0].Operation, QString::fromLatin1(c.Operation));
  EXPECT_EQ(log.Entries[0].Message, QString::fromUtf8(c.Message));
  if (c.Lost) {
    EXPECT_EQ(controller.GetState(), SERVER_STATE_DISCONNECTED);
    // The question arrives through the event loop rather than inside ReportServerCallError, so
    // events are pumped in 10 ms slices until a box is recorded or 20 s pass.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (boxes.Boxes.empty() && std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Connection Lost"));
  } else {
    EXPECT_EQ(controller.GetState(), SERVER_STATE_CONNECTED);
  }
}

// Wraps the message and HRESULT in an EOleSysError, the error type a failed COM call raises here.
void RaiseOle(HRESULT Code, const char* Message) { throw EOleSysError(QString::fromLatin1(Message), Code); }

// Tracing the cases: 0x80040200 and 0x8004A001 fall in the server range and give "Server Error"
// with the code, keeping the connection; 0x800401FF lies just below that range and, like
// 0x80070005 and 0x800706BA, gives "Connection Lost"; a plain Exception gives "Server Error" with
// no "Error Code" suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCallErrors,
    ::testing::Values(
        ErrorCase{[] { RaiseOle(static_cast<HRESULT>(0x80040200u), "Boom"); }, "Server Error",
                  "A Dusklane server error occurred while performing 'Refresh'. Boom. Error Code: 0x80040200.", false},
        ErrorCase{[] { RaiseOle(static_cast<HRESULT>(0x8004A001u), "Not connected"); }, "Server Error",
                  "A Dusklane server error occurred while performing 'Refresh'. Not connected. Error Code: 0x8004A001.",
                  false},
        ErrorCase{[] { RaiseOle(static_cast<HRESULT>(0x800401FFu), "Gone"); }, "Connection Lost",
                  "The connection to the Dusklane server was interrupted while performing 'Refresh'. Gone. Error Code: "
                  "0x800401FF.",
                  true},
        ErrorCase{[] { RaiseOle(static_cast<HRESULT>(0x80070005u), "Access is denied."); }, "Connection Lost",
                  "The connection to the Dusklane server was interrupted while performing 'Refresh'. Access is denied. "
                  "Error Code: 0x80070005.",
                  true},
        ErrorCase{[] { RaiseOle(static_cast<HRESULT>(0x800706BAu), "The RPC server is unavailable"); },
                  "Connection Lost",
                  "The connection to the Dusklane server was interrupted while performing 'Refresh'. The RPC server is "
                  "unavailable. Error Code: 0x800706BA.",
                  true},
        ErrorCase{[] { throw Exception(QStringLiteral("List index out of bounds")); }, "Server Error",
                  "A Dusklane server error occurred while performing 'Refresh'. List index out of bounds.", false}));

// Counts every message box that is shown, also one that a later box
// closes before anyone could answer it.
class TShownBoxes : public QObject {
 public:
  // Filtering on the application object sees every object's events; the destructor removes the
  // filter so it never outlives this object.
  TShownBoxes() { qApp->installEventFilter(this); }
  ~TShownBoxes() override { qApp->removeEventFilter(this); }
  int Count = 0;

 protected:
  // Counts only widgets carrying a true "messageBox" property at their Show event, and returns
  // false so the event still reaches the box.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show && Watched->isWidgetType() && Watched->property("messageBox").toBool()) ++Count;
    return false;
  }
};

// Calls failing on several threads at once when the server goes away: each
// is logged, the first drops the connection and only one question comes.
TEST_F(CallErrorsSuite, SeveralThreadsLosingTheConnectionAtOnceBringOneQuestion) {
  constexpr int kThreads = 8;
  TRecordingLog log;
  TCOMOstrik controller;
  controller.SetState(SERVER_STATE_CONNECTED);
  TShownBoxes shown;
  clienttest::TBoxAnswers boxes(QStringLiteral("No"));
  // Atomic because the worker threads increment it while the main thread reads it inside
  // settled().
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      try {
        RaiseOle(RPC_E_SERVER_UNAVAILABLE, "The RPC server is unavailable");
      } catch (...) {
        ReportServerCallError(QStringLiteral("Refresh"), std::current_exception(), &log, &controller);
      }
      ++done;
    });
  // The drops wait for this thread: every thread is on its way before the
  // first one is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Settled means all threads have reported, a box was recorded and the threads manager holds no
  // executer, so no box is still pending.
  auto settled = [&] {
    return done == kThreads && !boxes.Boxes.empty() && TThreadsManager::Instance()->GetExecuterCount() == 0;
  };
  while (!settled() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joined only after the loop has pumped events, since the drops wait for this thread.
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(settled());
  // A box still on its way would have kept its runnable's executer.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // shown counts boxes shown even if closed unanswered, boxes counts answered ones; both must be
  // 1.
  EXPECT_EQ(shown.Count, 1);
  EXPECT_EQ(boxes.Boxes.size(), 1u);
  // Each of the 8 threads writes its own entry, even though only one question comes.
  EXPECT_EQ(log.Entries.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(controller.GetState(), SERVER_STATE_DISCONNECTED);
}

// 0x80040200 and 0x8004FFFF are the lowest and highest codes inside the range, 0x800401FF is one
// below it, 0x80050200 is above it, and 0x80004005 is elsewhere; a failure prints the code in hex.
TEST(ServerErrorRange, Bounds) {
  for (auto [code, inside] : std::vector<std::pair<std::uint32_t, bool>>{
           {0x80040200u, true}, {0x8004FFFFu, true}, {0x800401FFu, false}, {0x80050200u, false}, {0x80004005u, false}})
    EXPECT_EQ(IsServerErrorCode(static_cast<HRESULT>(code)), inside) << std::hex << code;
}

}  // namespace

// The application lives on main's stack: one left to static destruction
// outlives Qt's own per-thread font caches, and those are never freed.
int main(int argc, char** argv) {
  // Created before any test runs, so the message boxes and processEvents calls have an application
  // and event loop.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
