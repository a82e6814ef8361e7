// The proxies of the server's operations in the "Server" progress scope,
// fed with hand-made record streams through the progress sink, and the
// cancel requests the client progress manager sends for them.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SinkTestProcess.h"
#include "TCOMClient_Unit.h"
#include "TClientProgressManager_Unit.h"
#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressVisualizerSink_Unit.h"
#include "TServerMonitorsGarbageCollector_Unit.h"
#include "TServerProgressMonitor_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

namespace {

using sinktest::StartProcess;

using sinktest::WaitUntil;

// Progress records as the server writes them.
struct TRecords {
  // Records build up in S in the order the builders are called, and each builder returns *this so
  // a whole stream can be written as one chained expression; Value() hands the stream over as the
  // QVariant the sink receives.
  TOleSerializationStream S;
  // An added record is five fields in this order: ID, parent ID, percent, caption, text. The tests
  // pass -1 as the parent of a top-level operation, and Text defaults to an empty string.
  TRecords& Added(int ID, int Parent, int Percent, const QString& Caption, const QString& Text = QString()) {
    S.WriteInteger(ID);
    S.WriteInteger(Parent);
    S.WriteInteger(Percent);
    S.WriteWideString(Caption);
    S.WriteWideString(Text);
    return *this;
  }
  // A modified record carries no parent or caption, only ID, percent and text. This is why a
  // stream holding just an ID fails in ARecordCutShortFailsTheCallAndKeepsWhatCameBefore.
  TRecords& Modified(int ID, int Percent, const QString& Text) {
    S.WriteInteger(ID);
    S.WriteInteger(Percent);
    S.WriteWideString(Text);
    return *this;
  }
  // A removed record is the ID alone.
  TRecords& Removed(int ID) {
    S.WriteInteger(ID);
    return *this;
  }
  // An empty TRecords still yields the variant of an empty stream, and Update uses that for the
  // lists a test leaves out.
  QVariant Value() const {
    QVariant value;
    S.SaveToVariant(value);
    return value;
  }
};

// Reads integers until the position reaches the size, so a request written as three integers comes
// back as a three-element vector in the order sent.
std::vector<int> IntegersOf(const QVariant& Value) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(Value);
  std::vector<int> result;
  while (stream.GetPosition() < stream.GetSize()) result.push_back(stream.ReadInteger());
  return result;
}

using sinktest::TFakeVisualizer;

// The client progress manager with the server's CancelTasks and the
// failure report played here.
class TTestProgressManager : public TClientProgressManager {
 public:
  // These are static because the manager is built through the factory installed in SetUp, so the
  // tests can only reach what it records through the class. SetUp clears them, since they outlive
  // each test. Each successful CallCancelTasks adds one vector.
  static inline std::vector<std::vector<int>> Requests;
  static inline std::vector<std::string> Reports;
  // While Fail is true, CallCancelTasks throws an EOleSysError instead of recording, and the
  // manager's failure path runs.
  static inline bool Fail = false;

 protected:
  void CallCancelTasks(const QVariant& IDs) override {
    if (Fail) throw EOleSysError(QStringLiteral("The server refused."), static_cast<HRESULT>(0x80040301), -1);
    Requests.push_back(IntegersOf(IDs));
  }
  // Rethrows the captured failure to read its message. A std::exception is stored with the "Cancel
  // Tasks: " prefix, which the failing-cancel test checks for at position 0.
  void ReportCancelFailure(std::exception_ptr Failure) override {
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& e) {
      Reports.push_back(std::string("Cancel Tasks: ") + e.what());
    }
  }
};

class ServerProgress : public ::testing::Test {
 protected:
  // Started once for the suite: the Qt application, COM, the client registrations and the type
  // library.
  static void SetUpTestSuite() { StartProcess(); }

  // The collector's pause is cut to 20 so that WaitUntil sees frees quickly. The factory must be
  // installed before the manager is looked up or created, so that the manager is a
  // TTestProgressManager.
  void SetUp() override {
    TServerMonitorsGarbageCollector::SleepInterval = 20;
    TTestProgressManager::Requests.clear();
    TTestProgressManager::Reports.clear();
    TTestProgressManager::Fail = false;
    SetProgressManagerClass([]() -> std::unique_ptr<TProgressManager> { return std::make_unique<TTestProgressManager>(); });
    manager = ClientProgressManager();
    // If no client manager exists yet, one is created. The dynamic_cast gives null when the result
    // is not a client manager, and the assertion that follows catches that.
    if (!manager) manager = dynamic_cast<TClientProgressManager*>(TProgressManager::CreateProgressManager());
    ASSERT_NE(manager, nullptr);
    server = NewInterfacedObject<TFakeVisualizer>();
    sink = NewInterfacedObject<TProgressVisualizerSink>();
  }
  // The sink is finalized and disconnected while the manager still exists. Only then are the
  // manager, the factory and the collector's pause of 3000 put back.
  void TearDown() override {
    if (sink) {
      sink->Finalize();
      sink->Disconnect(true);
      sink.Reset();
    }
    TProgressManager::FreeProgressManager();
    SetProgressManagerClass(nullptr);
    TServerMonitorsGarbageCollector::SleepInterval = 3000;
  }

  // Advised and initialized, with Running as the server's running operations.
  void Start(const TRecords& Running = {}) {
    // Running must be set before Initialize, because the fake's GetInitData answers from it.
    server->Running = Running.Value();
    // The fake is cast to its ISrvProgressVisualizer base, so Connect receives that interface
    // rather than the object's other bases.
    ASSERT_EQ(sink->Connect(1, static_cast<ISrvProgressVisualizer*>(server.Get())), S_OK);
    ASSERT_NO_THROW(sink->Initialize());
  }
  HRESULT Update(const TRecords& Added, const TRecords& Modified = {}, const TRecords& Removed = {}) {
    return sink->UpdatePrMonitors(Added.Value(), Modified.Value(), Removed.Value());
  }
  // The root monitor of the server scope is the parent of every top-level proxy and of every
  // orphan.
  TAbstractProgressMonitor* ScopeRoot() { return manager->FindScope(ServerScopeName)->GetRootMonitor(); }
  // Returns nullptr for an ID the sink does not list, either never added or already removed.
  TServerProgressMonitor* Find(int ID) { return sink->FindMonitor(ID); }

  TClientProgressManager* manager = nullptr;
  ComPtr<TFakeVisualizer> server;
  ComPtr<TProgressVisualizerSink> sink;
};

TEST_F(ServerProgress, RunningOperationsComeWithTheInitialDataAndAChildBeforeItsParentIsLinked) {
  // The server hands its records newest first: a sub-step before its operation.
  Start(TRecords().Added(2, 1, 40, QStringLiteral("Test Command N1"), QStringLiteral("Step #40"))
            .Added(1, -1, 20, QStringLiteral("Server Test Command"), QStringLiteral("Running...")));
  ASSERT_NE(Find(1), nullptr);
  ASSERT_NE(Find(2), nullptr);
  // Child 2 arrived before parent 1 in the same list, yet it is linked under 1 once the whole list
  // is read.
  EXPECT_EQ(Find(2)->GetParent(), Find(1));
  EXPECT_EQ(Find(1)->GetParent(), ScopeRoot());
  EXPECT_TRUE(Find(1)->Registered && Find(2)->Registered);
  TProgressData data;
  Find(2)->GetProgressData(data);
  EXPECT_EQ(data.Caption, QStringLiteral("Test Command N1"));
  EXPECT_EQ(data.Text, QStringLiteral("Step #40"));
  EXPECT_EQ(data.Percent, 40);
  // Linking leaves the parent at the server's percent.
  EXPECT_EQ(Find(1)->GetPercent(), 20);
}

// Without Start, Initialize has not run: the call still answers S_OK, but no proxy is created.
TEST_F(ServerProgress, UpdatesBeforeTheInitialDataAreIgnored) {
  EXPECT_EQ(Update(TRecords().Added(1, -1, 0, QStringLiteral("early"))), S_OK);
  EXPECT_TRUE(sink->GetMonitors().empty());
}

// Parent 99 is unknown when 5 arrives, so 5 goes under the scope root. When 99 arrives in a later
// call, 5 is not moved under it.
TEST_F(ServerProgress, ALateParentOrAnUnknownOneLeavesTheChildAtTheTopOfTheScope) {
  Start();
  ASSERT_EQ(Update(TRecords().Added(5, 99, 0, QStringLiteral("orphan"))), S_OK);
  EXPECT_EQ(Find(5)->GetParent(), ScopeRoot());
  // Linking happens only for the monitors of the same list.
  ASSERT_EQ(Update(TRecords().Added(99, -1, 0, QStringLiteral("late parent"))), S_OK);
  EXPECT_EQ(Find(5)->GetParent(), ScopeRoot());
  EXPECT_EQ(Find(99)->GetChildrenCount(), 0);
}

// Modified 7 and removed 8 name no proxy. They are skipped without failing the call, and record 1
// in the same stream still applies, taking it from 10 to 30.
TEST_F(ServerProgress, RecordsForUnknownIdsAreSkipped) {
  Start(TRecords().Added(1, -1, 10, QStringLiteral("op"), QStringLiteral("Step #1")));
  EXPECT_EQ(Update({}, TRecords().Modified(7, 50, QStringLiteral("nobody")).Modified(1, 30, QStringLiteral("Step #3")),
                   TRecords().Removed(8)),
            S_OK);
  EXPECT_EQ(Find(1)->GetPercent(), 30);
  EXPECT_EQ(Find(1)->GetText(), QStringLiteral("Step #3"));
  EXPECT_EQ(sink->GetMonitors().size(), 1u);
}

// Proxy 1 is complete and registered before the broken second record is read. The failure does not
// undo it, and proxy 2 is never created.
TEST_F(ServerProgress, ARecordCutShortFailsTheCallAndKeepsWhatCameBefore) {
  Start();
  TRecords added;
  added.Added(1, -1, 0, QStringLiteral("whole"));
  // Only the ID and parent of a second added record are written; percent, caption and text are
  // missing.
  added.S.WriteInteger(2);
  added.S.WriteInteger(-1);
  EXPECT_TRUE(FAILED(Update(added)));
  ASSERT_NE(Find(1), nullptr);
  EXPECT_TRUE(Find(1)->Registered);
  EXPECT_EQ(Find(2), nullptr);
  TRecords modified;
  modified.S.WriteInteger(1);
  EXPECT_TRUE(FAILED(Update({}, modified)));
}

// Child 2 reaching 90 leaves parent 1 at its own 10. Only a Modified record for 1 moves it, here
// to 55.
TEST_F(ServerProgress, AChildsProgressLeavesTheServerParentsPercent) {
  Start(TRecords().Added(1, -1, 10, QStringLiteral("op")).Added(2, 1, 0, QStringLiteral("step")));
  ASSERT_EQ(Update({}, TRecords().Modified(2, 90, QStringLiteral("Step #90"))), S_OK);
  EXPECT_EQ(Find(2)->GetPercent(), 90);
  EXPECT_EQ(Find(1)->GetPercent(), 10);
  ASSERT_EQ(Update({}, TRecords().Modified(1, 55, QStringLiteral("half"))), S_OK);
  EXPECT_EQ(Find(1)->GetPercent(), 55);
}

// Removing a parent while its child is still listed releases both: the
// child's later records find nothing, and nothing touches freed memory
// once the collector has freed the parent with its child.
TEST_F(ServerProgress, RemovingAParentReleasesItsListedDescendants) {
  // A chain of three: 3 under 2, and 2 under 1.
  Start(TRecords().Added(1, -1, 0, QStringLiteral("op")).Added(2, 1, 0, QStringLiteral("step")).Added(3, 2, 0,
                                                                                                     QStringLiteral("sub")));
  // The pointer is taken before the removal, because Find answers null afterwards.
  TServerProgressMonitor* child = Find(2);
  ASSERT_EQ(Update({}, {}, TRecords().Removed(1)), S_OK);
  EXPECT_TRUE(sink->GetMonitors().empty());
  EXPECT_FALSE(child->Registered);
  EXPECT_TRUE(child->IsFinished());
  // No view ever held them: the collector frees the operation with its sub-steps.
  ASSERT_TRUE(WaitUntil([&] { return sink->GetCollector()->PendingCount() == 0; }));
  // Late records for the freed 2 and 3 match nothing and are skipped with S_OK.
  EXPECT_EQ(Update({}, TRecords().Modified(2, 50, QStringLiteral("late")).Modified(3, 60, QStringLiteral("late")),
                   TRecords().Removed(3).Removed(2)),
            S_OK);
  EXPECT_TRUE(sink->GetMonitors().empty());
}

// Removing only child 2 drops it from the sink's list, but it stays under 1 and nothing is queued.
// Removing 1 then queues the pair, and the collector frees both.
TEST_F(ServerProgress, RemovingAChildKeepsItWithItsParentUntilTheParentGoes) {
  Start(TRecords().Added(1, -1, 0, QStringLiteral("op")).Added(2, 1, 0, QStringLiteral("step")));
  ASSERT_EQ(Update({}, {}, TRecords().Removed(2)), S_OK);
  EXPECT_EQ(Find(2), nullptr);
  EXPECT_EQ(Find(1)->GetChildrenCount(), 1);
  EXPECT_EQ(sink->GetCollector()->PendingCount(), 0);
  ASSERT_EQ(Update({}, {}, TRecords().Removed(1)), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return sink->GetCollector()->PendingCount() == 0; }));
}

// Six proxies in three trees. CancelAll sends one request with every ID in list order, marks each
// proxy canceled with the text "Cancelling...", and leaves nothing pending.
TEST_F(ServerProgress, CancellingTheScopeSendsOneRequestWithEveryId) {
  Start(TRecords()
            .Added(10, -1, 0, QStringLiteral("a"))
            .Added(11, 10, 0, QStringLiteral("a1"))
            .Added(12, 10, 0, QStringLiteral("a2"))
            .Added(20, -1, 0, QStringLiteral("b"))
            .Added(30, -1, 0, QStringLiteral("c"))
            .Added(31, 30, 0, QStringLiteral("c1")));
  manager->FindScope(ServerScopeName)->CancelAll();
  ASSERT_EQ(TTestProgressManager::Requests.size(), 1u);
  EXPECT_EQ(TTestProgressManager::Requests[0], (std::vector<int>{10, 11, 12, 20, 30, 31}));
  for (int id : {10, 11, 12, 20, 30, 31}) {
    EXPECT_TRUE(Find(id)->IsCanceled()) << id;
    EXPECT_EQ(Find(id)->GetText(), QStringLiteral("Cancelling...")) << id;
  }
  EXPECT_TRUE(manager->GetPendingCancelIDs().empty());

  // One line alone: its id and its sub-steps'.
  TTestProgressManager::Requests.clear();
  // Cancelling one top-level line sends its own ID followed by its children's, here 30 and 31.
  Find(30)->Cancel();
  ASSERT_EQ(TTestProgressManager::Requests.size(), 1u);
  EXPECT_EQ(TTestProgressManager::Requests[0], (std::vector<int>{30, 31}));
}

// The refused request for 1 and 2 is reported and its IDs are kept pending. The next cancel, of 3,
// sends 1, 2 and 3 together and empties the pending list.
TEST_F(ServerProgress, AFailedCancelIsReportedAndItsIdsGoWithTheNextRequest) {
  Start(TRecords().Added(1, -1, 0, QStringLiteral("a")).Added(2, 1, 0, QStringLiteral("a1")).Added(3, -1, 0,
                                                                                                  QStringLiteral("b")));
  TTestProgressManager::Fail = true;
  Find(1)->Cancel();
  EXPECT_TRUE(TTestProgressManager::Requests.empty());
  ASSERT_EQ(TTestProgressManager::Reports.size(), 1u);
  EXPECT_EQ(TTestProgressManager::Reports[0].rfind("Cancel Tasks: ", 0), 0u);
  EXPECT_EQ(manager->GetPendingCancelIDs(), (std::vector<int>{1, 2}));
  TTestProgressManager::Fail = false;
  Find(3)->Cancel();
  ASSERT_EQ(TTestProgressManager::Requests.size(), 1u);
  EXPECT_EQ(TTestProgressManager::Requests[0], (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(manager->GetPendingCancelIDs().empty());
}

// A proxy that the progress panel still shows is freed only once the panel
// has been told of its removal; the collector's next round frees it.
TEST_F(ServerProgress, AProxyHeldByAViewIsFreedOnlyAfterTheViewLetsGo) {
  // A pause of 100 makes the 450 ms sleep span several collector rounds while the panel still
  // holds the lines.
  TServerMonitorsGarbageCollector::SleepInterval = 100;
  TOperationsProgressFrame frame;
  frame.AttachProgressProvider(manager);
  Start(TRecords().Added(1, -1, 0, QStringLiteral("Server Test Command")).Added(2, 1, 0, QStringLiteral("N1")));
  // OnTimer passes the manager's current state to the attached panel, which then shows both lines.
  manager->OnTimer();
  ASSERT_EQ(frame.Records().size(), 2u);
  ASSERT_EQ(Update({}, {}, TRecords().Removed(1)), S_OK);
  // Several pauses go by: the panel still holds both lines.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  // One entry stays queued, the removed operation with its child, because the panel has not yet
  // been told of the removal.
  EXPECT_EQ(sink->GetCollector()->PendingCount(), 1);
  EXPECT_EQ(frame.Records().size(), 2u);
  // The next OnTimer tells the panel, which lets go of both lines, and the collector's following
  // round frees them.
  manager->OnTimer();
  EXPECT_TRUE(frame.Records().empty());
  ASSERT_TRUE(WaitUntil([&] { return sink->GetCollector()->PendingCount() == 0; }));
  // Detached before the frame goes out of scope.
  frame.DetachProgressProvider();
}

// Finalize empties the sink's list, detaches both top-level proxies from the scope root (2 goes to
// 0), and hands them to the collector to free.
TEST_F(ServerProgress, TheEndOfTheConnectionEmptiesTheScope) {
  Start(TRecords().Added(1, -1, 0, QStringLiteral("a")).Added(2, 1, 0, QStringLiteral("a1")).Added(3, -1, 0,
                                                                                                  QStringLiteral("b")));
  TProgressScope* scope = manager->FindScope(ServerScopeName);
  EXPECT_EQ(scope->GetRootMonitor()->GetChildrenCount(), 2);
  sink->Finalize();
  EXPECT_TRUE(sink->GetMonitors().empty());
  EXPECT_EQ(scope->GetRootMonitor()->GetChildrenCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return sink->GetCollector()->PendingCount() == 0; }));
}

}  // namespace
