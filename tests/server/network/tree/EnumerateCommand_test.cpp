// "Enumerate Network" and its group commands on the operations manager:
// the groups are found before anything is cleared, named groups keep their
// sub-domains, and the data collection follows a group's scan.
#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "EnumFixture.h"
#include "TEnumerateNetworkCommand_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TTestRunnableExecuter.h"

using namespace enum_test;

namespace {

class TIdleCounter : public IOperationsStateListener {
 public:
  void OperationsStateChanged(bool Busy) override {
    if (!Busy) ++Idle;
  }
  std::atomic<int> Idle{0};
};

class EnumerateCommand : public EnumerationTest {
 protected:
  void SetUp() override {
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    EnumerationTest::SetUp();
    MAC(false);
    TOperationsManager::CreateInstance()->AddOperationsStateListener(&Counter);
    TProgressManager::CreateProgressManager();
  }
  void TearDown() override {
    WaitFor([] { return !TOperationsManager::Instance()->IsBusy(); });
    TOperationsManager::Instance()->RemoveOperationsStateListener(&Counter);
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    EnumerationTest::TearDown();
  }

  void MAC(bool On) {
    TBasePreferenceGroup* Group = Preferences->GetGroup("MAC Retrieving Methods");
    for (int i = 0; i < Group->GetParameterCount(); ++i) Group->GetParameterByIndex(i)->SetAsBoolean(On);
  }

  bool WaitFor(const std::function<bool()>& Condition) {
    QDeadlineTimer Deadline(60000);
    while (!Condition()) {
      if (Deadline.hasExpired()) return false;
      TProgressManager::Instance()->OnTimer();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  // Runs the command to its end; the log it left.
  QStringList Run(TAbstractCommand* Command) {
    TEnumRecordingLog::Entries.clear();
    const int Before = Counter.Idle;
    TOperationsManager::Instance()->ExecuteOperation(Command, false);
    EXPECT_TRUE(WaitFor([&] { return Counter.Idle > Before && !TOperationsManager::Instance()->IsBusy(); }));
    return TEnumRecordingLog::Entries;
  }

  // The names of the entries below the network root.
  std::set<std::string> Names() {
    std::set<std::string> Result;
    TEntriesNetworkModel* Model = Manager->GetEntriesModel();
    Model->Lock();
    for (int i = 0; i < Model->GetNodeCount(); ++i) {
      auto* Entry = static_cast<TAbstractNetEntry*>(Model->GetNode(i));
      if (Entry->GetEntryType() != netNetwork) Result.insert(PathOf(Entry));
    }
    Model->Unlock();
    return Result;
  }

  void BreakBrowseList() {
    test::WriteFile(Admin() / "machine.ini", OriginalIni + "\n[Fail]\nWNetOpenEnumW = 6118\n");
  }

  TIdleCounter Counter;
};

TEST_F(EnumerateCommand, AnUnreadableBrowseListLeavesTheInventoryAsItWas) {
  SetEnumeration(1);
  TAbstractNetEntry* Workgroup =
      Manager->AddEntry("WORKGROUP", Manager->GetNetworkRootEntry(), false, false, netGroup, "", "");
  auto* Kept = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC9", Workgroup, false, false, netMachine, "", ""));
  Kept->SetMACAddress("00-1A-2B-3C-4D-09");
  BreakBrowseList();
  const QStringList Log = Run(new TEnumerateNetworkCommand());
  EXPECT_EQ(Log, QStringList{"2|Enumerate Network|The network scan could not be performed due to failure during "
                             "network groups scan. The list of servers for this workgroup is not currently "
                             "available. Error Code: 6118."});
  EXPECT_EQ(Names(), (std::set<std::string>{"WORKGROUP", "WORKGROUP/PC9"}));
  EXPECT_NE(Kept->FindLink(lvMachineTree), nullptr);
  EXPECT_EQ(Kept->GetMACAddress(), "00-1A-2B-3C-4D-09");
}

TEST_F(EnumerateCommand, BothMethodsFallBackToTheDirectoryAlone) {
  SetEnumeration(2, true, false);
  BreakBrowseList();
  const QStringList Log = Run(new TEnumerateNetworkCommand());
  ASSERT_FALSE(Log.isEmpty());
  EXPECT_EQ(Log[0], "1|Enumerate Network|Could not perform the network scan via the Computer Browser service. The "
                    "list of servers for this workgroup is not currently available. Error Code: 6118. Only Active "
                    "Directory scan will be used.");
  const std::set<std::string> Found = Names();
  EXPECT_TRUE(Found.count("CORP/PC21"));
  EXPECT_TRUE(Found.count("CORP/CHILD/PC31"));
  // The server's own domain is scanned by the directory only: no browse-list machines.
  for (const std::string& Name : Found) EXPECT_NE(Name.rfind("WORKGROUP/", 0), 0u) << Name;
  // Each group's own outcome is logged under its command.
  EXPECT_TRUE(Log.contains("0|Enumerate 'CORP' group|The operation was completed successfully.")) << Log.join('\n').toStdString();
}

TEST_F(EnumerateCommand, ANamedGroupKeepsItsSubDomains) {
  SetEnumeration(0);
  Run(new TEnumerateNetworkCommand());
  TAbstractNetEntry* Root = Manager->GetNetworkRootEntry();
  TAbstractNetEntry* Corp = Root->FindChildByName("CORP", netGroup, 0);
  ASSERT_NE(Corp, nullptr);
  TAbstractNetEntry* Child = Corp->FindChildByName("CHILD", netGroup, 0);
  ASSERT_NE(Child, nullptr);
  Manager->AddEntry("OLD", Corp, false, false, netMachine, "", "");
  Manager->AddEntry("KEEP", Child, false, false, netMachine, "", "");

  const QStringList Log = Run(new TEnumerateNetworkCommand(QStringList{"CORP"}));
  const std::set<std::string> Found = Names();
  EXPECT_FALSE(Found.count("CORP/OLD"));           // a direct link of CORP went first
  EXPECT_TRUE(Found.count("CORP/CHILD/KEEP"));     // the sub-domain was not touched
  EXPECT_TRUE(Found.count("CORP/Sales/PC21"));     // and the scan entered CORP again
  EXPECT_TRUE(Found.count("CORP/CHILD/PC31"));
  EXPECT_FALSE(Log.contains("0|Enumerate 'CHILD' group|The operation was completed successfully."));
}

// The data collection of a group's machines resolves their addresses.
TEST_F(EnumerateCommand, MACRetrievalFollowsEachGroupWhenAMethodIsOn) {
  for (const bool On : {false, true}) {
    SCOPED_TRACE(On);
    SetEnumeration(2);
    MAC(On);
    Run(new TEnumerateNetworkCommand(QStringList{"WORKGROUP"}));
    TAbstractNetEntry* Workgroup = Manager->GetNetworkRootEntry()->FindChildByName("WORKGROUP", netGroup, 0);
    ASSERT_NE(Workgroup, nullptr);
    auto* PC1 = static_cast<TMachineNetEntry*>(Workgroup->FindChildByName("PC1", netMachine, 0));
    ASSERT_NE(PC1, nullptr);
    if (On) {
      EXPECT_TRUE(WaitFor([&] { return PC1->GetIPAddress() != -1 && !PC1->NeedsDataCollection; }));
      EXPECT_TRUE(WaitFor([] { return !TOperationsManager::Instance()->IsBusy(); }));
      // The retrieval is a command of its own beside the group's scan (it
      // logs here because the machines refuse the server's account). Each
      // logs as it ends, and the scan's own end can come after the retrieval
      // it queued, so the log's order says nothing of which began first.
      const QStringList Log = TEnumRecordingLog::Entries;
      auto Logged = [&](const QString& Operation) {
        return std::any_of(Log.begin(), Log.end(),
                           [&](const QString& Line) { return Line.section('|', 1, 1) == Operation; });
      };
      EXPECT_TRUE(Logged("Enumerate 'WORKGROUP' group")) << Log.join('\n').toStdString();
      EXPECT_TRUE(Logged("Auto Retrieve MAC Addresses for 'WORKGROUP'")) << Log.join('\n').toStdString();
    } else {
      EXPECT_EQ(PC1->GetIPAddress(), -1);
      EXPECT_TRUE(PC1->NeedsDataCollection);
    }
  }
}

}  // namespace
