// The operations, progress and preferences objects of a server run in one
// process: the inventory over a fresh data database, the managers of the
// server, the action factory, and the server object over its type library.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <functional>
#include <mutex>

#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TSrvOperationsManager_Unit.h"
#include "TSrvProgressVisualizer_Unit.h"
#include "BalloonRecorder.h"
#include "TreeFixture.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

// QStrings in failure messages as text.
inline void PrintTo(const QString& Text, std::ostream* Stream) { *Stream << '"' << Text.toStdString() << '"'; }

namespace operations_test {

// Counts the times the operations manager has become idle.
class TIdleCounter : public IOperationsStateListener {
 public:
  void OperationsStateChanged(bool Busy) override {
    if (!Busy) ++Idle;
  }
  std::atomic<int> Idle{0};
};

// A client's connection events, ignored.
class TConnectionSink : public TInterfacedObjectEx, public IConnectionEvents {
 public:
  TConnectionSink() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IConnectionEvents)
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT OnConnectionClosed() override { return S_OK; }
};

class OperationsTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    RegisterTarnhub_TLB();
    TOperationsManager::CreateInstance()->AddOperationsStateListener(&Counter);
    TProgressManager::CreateProgressManager();
    CreateShutdownCommandFactory();
    CreateClientConnectionsManager();
    StartRecordingBalloons();
    ASSERT_EQ(LoadTypeLibEx(QString::fromStdString(ProgramFilePath().string()), REGKIND_NONE, &Library), S_OK);
    Server = TDusklaneServerFactory(Library.Get()).CreateInstance();
    ComPtr<ISrvOperationsManager> Ops;
    Server->GetOperationsManager(&Ops);
    Operations = static_cast<TSrvOperationsManager*>(Ops.Get());
    Load();
  }
  void TearDown() override {
    WaitIdle();
    TOperationsManager::Instance()->RemoveOperationsStateListener(&Counter);
    Server.Reset();
    StopRecordingBalloons();
    FreeClientConnectionsManager();
    // The sinks' calls end before what they use goes.
    EXPECT_TRUE(TCallbackQueue::WaitForThreads(20000));
    FreeShutdownCommandFactory();
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    TreeTest::TearDown();
  }

  // Waits, running the main thread's events, until Condition holds.
  bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 20000) {
    QDeadlineTimer Deadline(Milliseconds);
    while (!Condition()) {
      if (Deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // Runs Start, then waits until what it queued has run.
  bool RunAndWait(const std::function<void()>& Start) {
    const int Before = Counter.Idle;
    Start();
    return WaitFor([&] { return Counter.Idle > Before && !TOperationsManager::Instance()->IsBusy(); });
  }
  bool WaitIdle() {
    return WaitFor([] { return !TOperationsManager::Instance() || !TOperationsManager::Instance()->IsBusy(); });
  }

  // A new client connection's id.
  LONG OpenConnection() {
    LONG ID = 0;
    EXPECT_EQ(static_cast<TDusklaneServer*>(Server.Get())->OpenConnection(ConnectionSink.Get(), &ID), S_OK);
    return ID;
  }

  // A payload of integers.
  static QVariant Ids(std::initializer_list<int> Values) {
    TOleSerializationStream Stream;
    for (int Value : Values) Stream.WriteInteger(Value);
    QVariant Data;
    Stream.SaveToVariant(Data);
    return Data;
  }

  TIdleCounter Counter;
  ComPtr<TConnectionSink> ConnectionSink{NewInterfacedObject<TConnectionSink>()};
  ComPtr<ITypeLib> Library;
  ComPtr<IDusklaneServer> Server;
  TSrvOperationsManager* Operations = nullptr;
};

}  // namespace operations_test
