// The schedule notificator of the server object: reminder changes to every
// client, and the question whether a past task may run, asked of one client
// after another without holding anything a closing connection needs.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TSrvScheduleManager_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "WaitFor.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

namespace {

// Events reach the clients on their connections' threads: checks wait.
using servertest::WaitFor;

// One QCoreApplication for the whole process, made on the first call and never freed; argc and
// argv are static because Qt keeps referring to them for the application's lifetime.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "schedule_notificator_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

// How a sink answers the run question: Allow and Deny answer 1 and 0, Fail returns E_FAIL, and
// Block waits until Unblock and then allows.
enum class TAnswer { Allow, Deny, Fail, Block };

// One object serves both as a connection's sink and as its schedule event sink, and records what
// it hears: vectors under Lock, counts in atomics so that another thread can poll them without the
// lock.
class TScheduleSinks : public TInterfacedObjectEx, public IConnectionEvents, public ISrvScheduleManagerEvents {
 public:
  explicit TScheduleSinks(TAnswer Answer) : TInterfacedObjectEx(true), Answer(Answer) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IConnectionEvents, ISrvScheduleManagerEvents)
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // The failing-client test waits for this to reach 1, since the close arrives on another thread.
  HRESULT OnConnectionClosed() override {
    ++Closed;
    return S_OK;
  }
  HRESULT OnReminderChanged(LONG AEventSrvID, LONG AActive) override {
    std::lock_guard guard(Lock);
    Reminders.push_back({AEventSrvID, AActive});
    return S_OK;
  }
  // The name is recorded and the guard released before AskedCount rises, so a thread that sees the
  // count above 0 finds the name in Asked.
  HRESULT AskUserPermissionsToRun(const QString& ATaskName, LONG* isAllowed) override {
    {
      std::lock_guard guard(Lock);
      Asked.push_back(ATaskName);
    }
    AskedCount.fetch_add(1);
    switch (Answer) {
      case TAnswer::Fail: return E_FAIL;
      case TAnswer::Block: {
        // Taking Lock again works only because the guard above has gone out of scope; wait
        // releases it while blocked so that Unblock can take it.
        std::unique_lock lock(Lock);
        Released.wait(lock, [&] { return Unblocked; });
        *isAllowed = 1;
        return S_OK;
      }
      default: *isAllowed = Answer == TAnswer::Allow ? 1 : 0; return S_OK;
    }
  }
  // The flag is set under Lock and checked by the waiting predicate, so an Unblock made before the
  // sink starts waiting is not lost.
  void Unblock() {
    std::lock_guard guard(Lock);
    Unblocked = true;
    Released.notify_all();
  }

  const TAnswer Answer;
  std::mutex Lock;
  std::condition_variable Released;
  bool Unblocked = false;
  std::vector<QString> Asked;
  std::vector<std::pair<LONG, LONG>> Reminders;
  std::atomic<int> AskedCount{0};
  std::atomic<int> Closed{0};
};

// Each test starts the application, the server classes and the client connections manager before
// it creates the server and takes its schedule notificator.
class ScheduleNotificator : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    RegisterServerClasses();
    CreateClientConnectionsManager();
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(QString::fromStdString(ProgramFilePath().string()), REGKIND_NONE, &library), S_OK);
    TDusklaneServerFactory factory(library.Get());
    server = factory.CreateInstance();
    schedule = static_cast<TSrvScheduleManager*>(
        static_cast<TDusklaneServer*>(server.Get())->GetScheduleNotificator());
  }
  void TearDown() override {
    FreeClientConnectionsManager();
    // Callback threads that deliver events to the sinks are expected to end within 20000 ms,
    // before the server is released.
    EXPECT_TRUE(TCallbackQueue::WaitForThreads(20000));
    server.Reset();
  }
  // A client connection whose schedule sink answers as told.
  LONG Client(TScheduleSinks* Sinks) {
    // Opens a connection with Sinks as its connection sink, then connects the same object to the
    // schedule by the event interface's identifier text, and returns the connection id.
    LONG id = 0;
    EXPECT_EQ(static_cast<TDusklaneServer*>(server.Get())->OpenConnection(Sinks, &id), S_OK);
    schedule->Connect(id, GuidToString(ISrvScheduleManagerEvents::Iid),
                      static_cast<ISrvScheduleManagerEvents*>(Sinks));
    return id;
  }
  ComPtr<TScheduleSinks> Sinks(TAnswer Answer) { return ComPtr<TScheduleSinks>(NewInterfacedObject<TScheduleSinks>(Answer)); }

  ComPtr<IDusklaneServer> server;
  TSrvScheduleManager* schedule = nullptr;
};

// With no client the result is false, and allowed is reset even though it started true.
TEST_F(ScheduleNotificator, NobodyToAskIsNoAnswer) {
  bool allowed = true;
  EXPECT_FALSE(schedule->AskUserPermissionsToRun(QStringLiteral("Past"), allowed));
  EXPECT_FALSE(allowed);
}

// The return tells whether anyone answered and allowed holds what was answered: a Deny from the
// first client ends the question, so the second is never asked.
TEST_F(ScheduleNotificator, OnlyTheFirstClientIsAskedWhenItAnswers) {
  auto first = Sinks(TAnswer::Deny);
  auto second = Sinks(TAnswer::Allow);
  Client(first.Get());
  Client(second.Get());
  bool allowed = true;
  EXPECT_TRUE(schedule->AskUserPermissionsToRun(QStringLiteral("Past"), allowed));
  EXPECT_FALSE(allowed);
  EXPECT_EQ(first->Asked, std::vector<QString>{QStringLiteral("Past")});
  EXPECT_EQ(second->AskedCount.load(), 0);
}

// E_FAIL from the first client makes it lose its connection and passes the question to the second,
// whose Allow becomes the answer.
TEST_F(ScheduleNotificator, AFailingClientLosesItsConnectionAndTheNextIsAsked) {
  auto first = Sinks(TAnswer::Fail);
  auto second = Sinks(TAnswer::Allow);
  Client(first.Get());
  Client(second.Get());
  bool allowed = false;
  EXPECT_TRUE(schedule->AskUserPermissionsToRun(QStringLiteral("Past"), allowed));
  EXPECT_TRUE(allowed);
  EXPECT_TRUE(WaitFor([&] { return first->Closed.load() == 1; }));
  EXPECT_EQ(second->Closed.load(), 0);
  // The failed client is gone: the next question goes to the second only.
  EXPECT_TRUE(schedule->AskUserPermissionsToRun(QStringLiteral("Again"), allowed));
  // 1 and 2: the first client was asked only the first time.
  EXPECT_EQ(first->AskedCount.load(), 1);
  EXPECT_EQ(second->AskedCount.load(), 2);
}

// The question runs on its own thread. The main thread polls every 5 ms until the blocking sink is
// inside the call, then closes that connection.
TEST_F(ScheduleNotificator, AClientThatClosesWhileAskedEndsItsQuestion) {
  auto blocking = Sinks(TAnswer::Block);
  auto next = Sinks(TAnswer::Deny);
  const LONG id = Client(blocking.Get());
  std::atomic<bool> done{false};
  bool answered = true, allowed = true;
  std::thread asking([&] {
    answered = schedule->AskUserPermissionsToRun(QStringLiteral("Past"), allowed);
    done = true;
  });
  while (blocking->AskedCount.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Still false: the question is waiting on the sink.
  EXPECT_FALSE(done.load());
  GetClientConnectionsManager()->CloseConnection(id, false);
  asking.join();
  // The close ended the question with no answer while the sink was still blocked; Unblock comes
  // only after join.
  EXPECT_FALSE(answered);
  EXPECT_FALSE(allowed);
  // Lets the sink's own call return; the question has already ended without it.
  blocking->Unblock();

  // With a second client, the close passes the question on.
  auto blocking2 = Sinks(TAnswer::Block);
  const LONG id2 = Client(blocking2.Get());
  Client(next.Get());
  // answered is written on the second thread and read only after join.
  std::thread asking2([&] { answered = schedule->AskUserPermissionsToRun(QStringLiteral("Past"), allowed); });
  while (blocking2->AskedCount.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  GetClientConnectionsManager()->CloseAllConnections();
  asking2.join();
  blocking2->Unblock();
  // The server's stop closes every connection: nobody is left to answer.
  EXPECT_FALSE(answered);
  EXPECT_EQ(next->AskedCount.load(), 0);
  (void)id2;
}

// Both changes reach both clients in order, with true and false arriving as 1 and 0. Each sink is
// waited for separately because delivery happens on connection threads, and Reminders is read
// under Lock.
TEST_F(ScheduleNotificator, ReminderChangesReachEveryClient) {
  auto first = Sinks(TAnswer::Allow);
  auto second = Sinks(TAnswer::Allow);
  Client(first.Get());
  Client(second.Get());
  schedule->ReminderChanged(7, true);
  schedule->ReminderChanged(7, false);
  const std::vector<std::pair<LONG, LONG>> expected{{7, 1}, {7, 0}};
  for (TScheduleSinks* sinks : {first.Get(), second.Get()}) {
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard guard(sinks->Lock);
      return sinks->Reminders.size() == expected.size();
    }));
    std::lock_guard guard(sinks->Lock);
    EXPECT_EQ(sinks->Reminders, expected);
  }
}

}  // namespace
