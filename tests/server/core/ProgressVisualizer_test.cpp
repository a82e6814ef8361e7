// The progress visualizer: monitor numbers, parents, the three payloads of
// a change, the running list for a new client and cancelling by number.
#include "OperationsTestSupport.h"
#include "WaitFor.h"

using namespace operations_test;

namespace {

class TTestMonitor : public TAbstractProgressMonitor {
 public:
  // Value is a double that the payload carries as an integer: 99.9 is expected as 99 and 50.5 as
  // 50.
  TTestMonitor(QString Caption, double Value = 0) : Caption(std::move(Caption)), Value(Value) {}
  void GetProgressData(TProgressData& Data) override {
    // The base fills Data first; Caption and Percent always override it, and Text is overridden
    // only while not canceled, so a canceled monitor keeps the base's text ("Cancelling..." in
    // CancelReachesLiveMonitorsOnly).
    TAbstractProgressMonitor::GetProgressData(Data);
    Data.Caption = Caption;
    Data.Percent = Value;
    if (!IsCanceled()) Data.Text = Caption + " text";
  }
  QString Caption;
  double Value;
};

// One change as the clients get it, decoded.
struct TUpdate {
  QStringList Added;     // "ID|ParentID|Percent|Caption|Text"
  QStringList Modified;  // "ID|Percent|Text"
  QList<int> Removed;
  // Decoding a null variant and an empty one both give empty lists, so these flags keep whether
  // each payload was null.
  bool NullAdded = false, NullModified = false, NullRemoved = false;
};

// Reads records until the stream's end, each being ID, parent ID and percent as integers and then
// caption and text as wide strings, joined with '|'.
QStringList DecodeAdded(const QVariant& Data) {
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  QStringList Records;
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int ID = Stream.ReadInteger();
    const int Parent = Stream.ReadInteger();
    const int Percent = Stream.ReadInteger();
    const QString Caption = Stream.ReadWideString();
    const QString Text = Stream.ReadWideString();
    Records.append(QStringLiteral("%1|%2|%3|%4|%5").arg(ID).arg(Parent).arg(Percent).arg(Caption, Text));
  }
  return Records;
}

// Event sink for the visualizer; only UpdatePrMonitors is implemented, and the IDispatch methods
// return E_NOTIMPL.
class TProgressSink : public TInterfacedObjectEx, public ISrvProgressVisualizerEvents {
 public:
  TProgressSink() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(ISrvProgressVisualizerEvents)
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT UpdatePrMonitors(const QVariant& Added, const QVariant& Modified, const QVariant& Removed) override {
    TUpdate Update;
    Update.NullAdded = Added.isNull();
    Update.NullModified = Modified.isNull();
    Update.NullRemoved = Removed.isNull();
    Update.Added = DecodeAdded(Added);
    TOleSerializationStream Stream;
    // One stream is reused: it is loaded with Modified here and then reloaded with Removed.
    Stream.LoadFromVariant(Modified);
    while (Stream.GetPosition() < Stream.GetSize()) {
      const int ID = Stream.ReadInteger();
      const int Percent = Stream.ReadInteger();
      Update.Modified.append(QStringLiteral("%1|%2|%3").arg(ID).arg(Percent).arg(Stream.ReadWideString()));
    }
    Stream.LoadFromVariant(Removed);
    while (Stream.GetPosition() < Stream.GetSize()) Update.Removed.append(Stream.ReadInteger());
    // The lock covers only the shared vector, which At reads from the test thread.
    std::lock_guard Guard(Lock);
    Updates.push_back(Update);
    return S_OK;
  }
  // Update number Count (from 1), once it has come (the broadcasts reach
  // the sink on its connection's thread).
  TUpdate At(std::size_t Count) {
    servertest::WaitFor([&] {
      std::lock_guard Guard(Lock);
      return Updates.size() >= Count;
    });
    std::lock_guard Guard(Lock);
    // If WaitFor gave up, a default TUpdate is returned instead of indexing past the end, so the
    // caller's expectations fail cleanly.
    return Updates.size() >= Count ? Updates[Count - 1] : TUpdate();
  }
  std::mutex Lock;
  std::vector<TUpdate> Updates;
};

class ProgressVisualizer : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    Object = ComPtr<ISrvProgressVisualizer>(NewInterfacedObject<TSrvProgressVisualizer>(Library.Get()));
    // The concrete type is needed for Changed, Initialize and Connect, which the test calls
    // directly.
    Visualizer = static_cast<TSrvProgressVisualizer*>(Object.Get());
    const LONG Connection = OpenConnection();
    // Subscribes the sink on a fresh connection, so every broadcast from Changed reaches Sink.
    Visualizer->Connect(Connection, GuidToString(ISrvProgressVisualizerEvents::Iid),
                        static_cast<ISrvProgressVisualizerEvents*>(Sink.Get()));
  }

  QStringList InitData() {
    QVariant Data;
    EXPECT_EQ(Object->GetInitData(&Data), S_OK);
    return DecodeAdded(Data);
  }

  ComPtr<TProgressSink> Sink{NewInterfacedObject<TProgressSink>()};
  ComPtr<ISrvProgressVisualizer> Object;
  TSrvProgressVisualizer* Visualizer = nullptr;
};

TEST_F(ProgressVisualizer, NumbersAreNeverReused) {
  TTestMonitor A("A"), B("B"), C("C"), D("D");
  // A gets 1; B, C and D get 2, 3 and 4. After C, the last monitor, is removed, D still gets 4,
  // not 1.
  Visualizer->Changed({&A}, {}, {});
  EXPECT_EQ(Sink->At(1).Added, QStringList{"1|-1|0|A|A text"});
  Visualizer->Changed({&B}, {}, {&A});
  Visualizer->Changed({&C}, {}, {&B});
  Visualizer->Changed({}, {}, {&C});
  const TUpdate Fourth = Sink->At(4);
  EXPECT_EQ(Fourth.Removed, QList<int>{3});
  // With nothing added and no survivor to resend, the Added and Modified payloads of update 4 are
  // null rather than empty.
  EXPECT_TRUE(Fourth.NullAdded);
  EXPECT_TRUE(Fourth.NullModified);
  Visualizer->Changed({&D}, {}, {});
  EXPECT_EQ(Sink->At(5).Added, QStringList{"4|-1|0|D|D text"});
  EXPECT_TRUE(Sink->At(5).NullRemoved);
}

TEST_F(ProgressVisualizer, ChildrenAfterTheirMasterGetItsNumber) {
  TTestMonitor Master("Master", 99.9), Child1("N1", 50.5), Child2("N2"), Early("Early");
  Child1.SetParent(&Master);
  Child2.SetParent(&Master);
  Early.SetParent(&Master);
  // Early is listed before Master, so although its parent is Master it gets parent -1; N1 and N2
  // come after Master and get its number 2.
  Visualizer->Changed({&Early, &Master, &Child1, &Child2}, {}, {});
  EXPECT_EQ(Sink->At(1).Added, (QStringList{"1|-1|0|Early|Early text", "2|-1|99|Master|Master text",
                                             "3|2|50|N1|N1 text", "4|2|0|N2|N2 text"}));
}

TEST_F(ProgressVisualizer, EveryChangeResendsTheSurvivorsLastFirst) {
  TTestMonitor A("A", 10), B("B", 20), C("C", 30);
  Visualizer->Changed({&A, &B, &C}, {}, {});
  A.Value = 11;
  // Modified lists are not read: every survivor is sent.
  Visualizer->Changed({}, {&A}, {&B});
  const TUpdate Update = Sink->At(2);
  EXPECT_EQ(Update.Modified, (QStringList{"3|30|C text", "1|11|A text"}));
  EXPECT_EQ(Update.Removed, QList<int>{2});
  EXPECT_EQ(InitData(), (QStringList{"3|-1|30|C|C text", "1|-1|11|A|A text"}));
}

TEST_F(ProgressVisualizer, MonitorsKnownAtRegistrationAreNumberedSilently) {
  TTestMonitor A("A"), B("B");
  Visualizer->Initialize({&A, &B});
  // Read without waiting, since Initialize is expected to broadcast nothing at all.
  EXPECT_TRUE(Sink->Updates.empty());
  EXPECT_EQ(InitData(), (QStringList{"2|-1|0|B|B text", "1|-1|0|A|A text"}));
}

TEST_F(ProgressVisualizer, IdleMeansNull) {
  // Preset to a non-null value, so the check proves GetInitData overwrote it with null when no
  // monitor is running.
  QVariant Data = QVariant(QByteArray("x"));
  ASSERT_EQ(Object->GetInitData(&Data), S_OK);
  EXPECT_TRUE(Data.isNull());
}

TEST_F(ProgressVisualizer, CancelReachesLiveMonitorsOnly) {
  TTestMonitor A("A"), B("B");
  Visualizer->Changed({&A, &B}, {}, {});
  Visualizer->Changed({}, {}, {&A});
  // 1 is already removed and 77 was never given out; neither makes CancelTasks fail, and only B is
  // canceled.
  ASSERT_EQ(Object->CancelTasks(Ids({1, 2, 77})), S_OK);
  EXPECT_FALSE(A.IsCanceled());
  EXPECT_TRUE(B.IsCanceled());
  EXPECT_EQ(InitData(), QStringList{"2|-1|0|B|Cancelling..."});
}

// The server's own visualizer, fed by the progress manager: a cancelled
// test operation ends canceled.
TEST_F(ProgressVisualizer, ACancelledOperationEndsCanceled) {
  // The test steps run faster for this test; the usual 100 is restored at its end.
  TSrvOperationsManager::TestStepDelay = 50;
  ComPtr<ISrvProgressVisualizer> Own;
  ASSERT_EQ(Operations->GetProgressVisualizer(&Own), S_OK);
  ASSERT_EQ(Own.Get(), static_cast<ISrvProgressVisualizer*>(Operations->GetVisualizer()));
  ASSERT_EQ(Operations->RunTest(), S_OK);
  int MasterID = -1;
  ASSERT_TRUE(WaitFor([&] {
    // Each poll drives the progress manager's timer so the visualizer gets the test operation's
    // monitors; the record whose caption field (3) is "Server Test Command" gives the master's
    // number from field 0.
    TProgressManager::Instance()->OnTimer();
    QVariant Data;
    Own->GetInitData(&Data);
    for (const QString& Record : DecodeAdded(Data))
      if (Record.section('|', 3, 3) == "Server Test Command") MasterID = Record.section('|', 0, 0).toInt();
    return MasterID > 0;
  }));
  ASSERT_EQ(Operations->CancelTasks(Ids({MasterID})), S_OK);
  // The timer is driven until the operations manager is no longer busy after the cancel.
  ASSERT_TRUE(WaitFor([] {
    TProgressManager::Instance()->OnTimer();
    return !TOperationsManager::Instance()->IsBusy();
  }));
  const QStringList Log = test::TRecordingLog::Take();
  ASSERT_FALSE(Log.isEmpty());
  // Fields 2 and 3 of the first recorded log line are checked; on failure the whole log is
  // printed.
  EXPECT_EQ(Log[0].section('|', 2, 3), "3|Server Test Command") << Log.join('\n').toStdString();
  TSrvOperationsManager::TestStepDelay = 100;
}

}  // namespace
