// Network enumeration against real directory servers and the simulated
// network's browse list.
#include <QThread>

#include <map>

#include "EnumFixture.h"
#include "TNetworkScanner_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "win/Logon.h"

using namespace enum_test;

namespace {

// Each row passes one input through one of the scanner's static name helpers. The first row traces
// the GUID layout: the first 4 bytes (00 11 22 33) come out reversed as 33221100, the next two
// pairs are also swapped (5544, 7766), and the last 8 bytes stay in order. Lowercase hex comes out
// in uppercase. Input that is too short or has a non-hex digit comes back unchanged.
TEST(NetworkScannerNames, EdgeCases) {
  // A plain function pointer, so every helper tested here must take a QString and return one.
  struct Case {
    QString (*Function)(const QString&);
    const char* In;
    const char* Out;
  } Cases[] = {
      {TNetworkScanner::GUIDHexToString, "00112233445566778899AABBCCDDEEFF", "{33221100-5544-7766-8899-AABBCCDDEEFF}"},
      {TNetworkScanner::GUIDHexToString, "00112233445566778899aabbccddeeff", "{33221100-5544-7766-8899-AABBCCDDEEFF}"},
      {TNetworkScanner::GUIDHexToString, "00112233445566778899AABBCCDDEEF", "00112233445566778899AABBCCDDEEF"},
      {TNetworkScanner::GUIDHexToString, "0011223344556677889XAABBCCDDEEFF", "0011223344556677889XAABBCCDDEEFF"},
      {TNetworkScanner::DNToDNSName, "DC=a,DC=b", "a.b"},
      {TNetworkScanner::DNToDNSName, "DC=child,DC=corp,DC=test", "child.corp.test"},
      {TNetworkScanner::DNToDNSName, "DC=a", "a"},
      {TNetworkScanner::FirstRDNValue, "DC=a,DC=b", "a"},
      {TNetworkScanner::FirstRDNValue, "DC=a", ""},
      {TNetworkScanner::DNSSuffix, "dc1.corp.test", "corp.test"},
      {TNetworkScanner::DNSSuffix, "dc1", ""},
  };
  // The input is streamed into the failure message so a failing row shows which case it was.
  for (const Case& C : Cases) EXPECT_EQ(C.Function(C.In), C.Out) << C.In;
  EXPECT_EQ(TNetworkScanner::OctetStringToGUID(GuidBytes(0)), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
  // Two bytes are too few for a GUID, so the result is just their hex digits.
  EXPECT_EQ(TNetworkScanner::OctetStringToGUID("\x01\x02"), "0102");
  // Stamps are counted per call, so two calls in a row differ by exactly one.
  const std::int32_t First = TNetworkScanner::NextEnumerationStamp();
  EXPECT_EQ(TNetworkScanner::NextEnumerationStamp(), First + 1);
}

// Every entry below the network root: path -> kind.
std::map<std::string, int> Tree(TNetworkManager* Manager) {
  // The map is keyed by path, so two entries with the same path count once, and the kind of the
  // later one wins.
  std::map<std::string, int> Result;
  TEntriesNetworkModel* Model = Manager->GetEntriesModel();
  // The model is locked for the whole walk so nodes and parents cannot change while paths are
  // built. Unlock must be reached, so nothing between these calls may return early.
  Model->Lock();
  for (int i = 0; i < Model->GetNodeCount(); ++i) {
    auto* Entry = static_cast<TAbstractNetEntry*>(Model->GetNode(i));
    if (Entry->GetEntryType() == netNetwork) continue;
    std::string Path;
    // The path is built by climbing parents up to, but not including, the network root and putting
    // each name in front, e.g. PC21 → Sales/PC21 → CORP/Sales/PC21.
    for (TAbstractNetEntry* E = Entry; E && E->GetEntryType() != netNetwork; E = E->GetParentEntry())
      Path = E->GetName().toStdString() + (Path.empty() ? "" : "/" + Path);
    Result[Path] = Entry->GetEntryType();
  }
  Model->Unlock();
  return Result;
}

// Adds helpers for running the scanner's steps directly on the fixture's ADMIN inventory.
class Enumeration : public EnumerationTest {
 protected:
  // What "Enumerate Network" does for the groups it is given (all groups:
  // the browse list's and the server's own), the browse list read when it
  // is used or names the groups.
  std::map<QString, std::pair<int, QString>> EnumerateNetwork(int Type, QStringList Names = {}) {
    TNetResourcesList Browse;
    const bool AllGroups = Names.isEmpty();
    // The browse list is skipped only for type 0 with named groups. In that case every group's
    // browse resource comes from an empty list.
    if (AllGroups || Type != 0) {
      EXPECT_EQ(TNetworkScanner::EnumerateBrowseDomains(Browse), 0u);
    }
    // With no names given, the browse list supplies the group names. This is why the browse list
    // is read whenever AllGroups is true.
    if (AllGroups) TNetworkScanner::GetBrowseDomainNames(Browse, Names);
    QList<TAbstractNetEntry*> Groups;
    TNetworkScanner::CollectDomains(Names, AllGroups, Groups);
    std::map<QString, std::pair<int, QString>> Outcomes;
    for (TAbstractNetEntry* Group : Groups) {
      QString Message;
      // Each group gets its own outcome and message, keyed by name. A second group with the same
      // name would overwrite the first.
      const int R = TNetworkScanner::EnumerateGroup(Group, Type, Message, Browse.FindByName(Group->GetName()));
      Outcomes[Group->GetName()] = {R, Message};
    }
    return Outcomes;
  }

  // The column name is spliced into the SQL text, so it must be a literal column of
  // network_entries. The first value found is returned as text.
  std::string Column(const char* Column, TAbstractNetEntry* Entry) {
    return Databases->GetDataDatabase()
        ->Database()
        .SelectValue(QStringLiteral("SELECT %1 FROM network_entries WHERE id=%2").arg(Column).arg(Entry->GetID()))
        .toString()
        .toStdString();
  }

  TAbstractNetEntry* Find(const char* Path) {
    TAbstractNetEntry* E = Manager->GetNetworkRootEntry();
    for (const QString& Part : QString(Path).split('/')) {
      E = E ? E->FindChildByName(Part, E == Manager->GetNetworkRootEntry() ? netGroup : netMachine, 0) : nullptr;
      if (!E) {
        // An organisational unit or a sub-domain.
        return nullptr;
      }
    }
    return E;
  }
};

// The directory's failure for a workgroup. With type 0 the advice is appended to it. With type 2
// it comes back alone, as a warning.
const QString kWorkgroupAD =
    "The 'WORKGROUP' Group could not be enumerated via Active Directory. The specified domain either does not "
    "exist or could not be contacted. Error Code: 0x8007054B.";
const QString kAdvice =
    " It might be a workgroup, and to scan it as workgroup, you should select 'Use both Active Directory and "
    "Computer Browser service' enumeration type on the 'Enumeration Options' preference page.";

// Type 0 with hierarchy and structure kept. The whole tree is compared, so any missing or extra
// entry fails the test.
TEST_F(Enumeration, TheWholeNetworkInItsStructure) {
  SetEnumeration(0);
  auto Outcomes = EnumerateNetwork(0);

  std::map<std::string, int> Expected = {
      {"CORP", netGroup},
      {"CORP/Sales", netOrgUnit},
      {"CORP/Sales/PC21", netMachine},
      {"CORP/Sales/Laptops", netOrgUnit},
      {"CORP/Sales/Laptops/PC23", netMachine},
      {"CORP/Computers", netOrgUnit},
      {"CORP/Computers/PC24", netMachine},
      {"CORP/Computers/ADMIN", netMachine},
      {"CORP/Bulk", netOrgUnit},
      {"CORP/CHILD", netGroup},
      {"CORP/CHILD/PC31", netMachine},
      {"LOST", netGroup},
      {"WORKGROUP", netGroup},
  };
  // Zero-padded to three digits, e.g. i = 7 gives BULK007, which matches the 250 Bulk machines the
  // directory holds.
  for (int i = 1; i <= 250; ++i) Expected[QString("CORP/Bulk/BULK%1").arg(i, 3, 10, QChar('0')).toStdString()] = netMachine;
  EXPECT_EQ(Tree(Manager), Expected);

  TAbstractNetEntry* Corp = Manager->GetNetworkRootEntry()->FindChildByName("CORP", netGroup, 0);
  ASSERT_NE(Corp, nullptr);
  EXPECT_EQ(Corp->GetDNSName(), "corp.test");
  // Checks the GUID as stored in the database row, not only in memory.
  EXPECT_EQ(Column("object_guid", Corp), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
  TAbstractNetEntry* Child = Corp->FindChildByName("CHILD", netGroup, 0);
  ASSERT_NE(Child, nullptr);
  EXPECT_EQ(Child->GetDNSName(), "child.corp.test");
  // A third argument of NetTypes(netOrgUnit) lets the search pass through organisational units.
  // PC21 sits in Sales, not directly under CORP.
  TAbstractNetEntry* PC21 = Corp->FindChildByName("PC21", netMachine, NetTypes(netOrgUnit));
  ASSERT_NE(PC21, nullptr);
  EXPECT_EQ(PC21->GetDNSName(), "pc21.corp.test");
  EXPECT_EQ(PC21->GetObjectGUID(), "{03020021-0504-0706-0809-0A0B0C0D0E0F}");
  // Every entry is in the machine tree too.
  EXPECT_NE(PC21->FindLink(lvMachineTree), nullptr);

  EXPECT_EQ(Outcomes["CORP"].first, egrDone);
  EXPECT_EQ(Outcomes["CHILD"].first, egrDone);
  // LOST fails to enumerate, yet it stays in the tree as a root group. The log entry below says
  // so, recorded as kind 1.
  EXPECT_EQ(Outcomes["LOST"].first, egrFailed);
  EXPECT_EQ(Outcomes["WORKGROUP"], std::make_pair(egrFailed, kWorkgroupAD + kAdvice));
  EXPECT_TRUE(TEnumRecordingLog::Entries.contains(
      "1|Build Domains Hierarchy|'LOST' Domain parent cannot be found in Active Directory forest. It is added as a "
      "root domain to the Network Browser."))
      << TEnumRecordingLog::Entries.join('\n').toStdString();

  // A second run finds the same entries again.
  EnumerateNetwork(0);
  // A second run over the same directories must update entries in place and not add duplicates.
  EXPECT_EQ(Tree(Manager), Expected);
}

TEST_F(Enumeration, WithoutTheStructureMachinesGoDirectlyUnderTheirDomains) {
  // With structure off but hierarchy on, the organisational-unit levels vanish while CHILD still
  // nests under CORP.
  SetEnumeration(0, true, false);
  EnumerateNetwork(0);
  auto Found = Tree(Manager);
  std::map<std::string, int> Expected = {{"CORP", netGroup},       {"CORP/PC21", netMachine}, {"CORP/PC23", netMachine},
                                         {"CORP/PC24", netMachine}, {"CORP/ADMIN", netMachine}, {"CORP/CHILD", netGroup},  {"CORP/CHILD/PC31", netMachine},
                                         {"LOST", netGroup},        {"WORKGROUP", netGroup}};
  for (int i = 1; i <= 250; ++i) Expected[QString("CORP/BULK%1").arg(i, 3, 10, QChar('0')).toStdString()] = netMachine;
  EXPECT_EQ(Found, Expected);
}

TEST_F(Enumeration, WorkgroupsAndUnknownNamesByEnumerationType) {
  SetEnumeration(2);
  // Type 2 tries both the directory and the browse list. The two named groups are not in the
  // directory.
  auto Outcomes = EnumerateNetwork(2, {"WORKGROUP", "NOWHERE"});
  // Only the browse list gives the workgroup's machines (those that are on).
  TNetResourcesList Browse;
  ASSERT_EQ(TNetworkScanner::EnumerateBrowseDomains(Browse), 0u);
  QList<TAbstractNetEntry*> Groups;
  TNetworkScanner::CollectDomains({"WORKGROUP"}, false, Groups);
  ASSERT_EQ(Groups.size(), 1);
  QString Message;
  // FindByName matches without regard to case. A group the directory does not know, but the browse
  // list does, ends as a warning rather than a failure.
  EXPECT_EQ(TNetworkScanner::EnumerateGroup(Groups[0], 2, Message, Browse.FindByName("workgroup")), egrWarning);
  EXPECT_EQ(Message, kWorkgroupAD);
  auto Found = Tree(Manager);
  // NOWHERE is still entered as a group even though both methods failed for it.
  EXPECT_EQ(Found, (std::map<std::string, int>{{"WORKGROUP", netGroup},
                                               {"WORKGROUP/PC1", netMachine},
                                               {"WORKGROUP/PC2", netMachine},
                                               {"NOWHERE", netGroup}}));
  EXPECT_EQ(Outcomes["NOWHERE"],
            std::make_pair(egrFailed,
                           QString("The 'NOWHERE' Group could not be enumerated via both Active Directory and Computer "
                                   "Browser. Active Directory method: The specified domain either does not exist or "
                                   "could not be contacted. Error Code: 0x8007054B. Computer Browser method: The "
                                   "network name cannot be found. Error Code: 67.")));

  // The browse list alone.
  Message.clear();
  // Type 1 with no browse resource fails with the browse-only message.
  EXPECT_EQ(TNetworkScanner::EnumerateGroup(Groups[0], 1, Message, nullptr), egrFailed);
  EXPECT_EQ(Message,
            "The 'WORKGROUP' Group could not be enumerated via Computer Browser. The network name cannot be found. "
            "Error Code: 67.");
  // The browse-list step on its own returns this code when given no resource.
  EXPECT_EQ(TNetworkScanner::EnumerateGroupViaBrowseList(Groups[0], nullptr, 1), 6118u);
}

TEST_F(Enumeration, BothWaysLeaveTheDirectorysMachinesAsTheDirectoryEnteredThem) {
  // ADMIN is in the directory (CN=Computers) and in CORP's browse list.
  SetEnumeration(2);
  // ADMIN is both a directory machine and a browse-list member of CORP. The assertions below check
  // that it is entered once, where the directory put it.
  auto Outcomes = EnumerateNetwork(2, {"CORP"});
  EXPECT_EQ(Outcomes["CORP"].first, egrDone) << Outcomes["CORP"].second.toStdString();
  auto Found = Tree(Manager);
  EXPECT_EQ(Found.count("CORP/Computers/ADMIN"), 1u);
  EXPECT_EQ(Found.count("CORP/ADMIN"), 0u);
  TAbstractNetEntry* Corp = Manager->GetNetworkRootEntry()->FindChildByName("CORP", netGroup, 0);
  TAbstractNetEntry* Admin = Corp->FindChildByName("ADMIN", netMachine, NetTypes(netOrgUnit));
  ASSERT_NE(Admin, nullptr);
  EXPECT_EQ(Admin->GetDNSName(), "admin.corp.test");
  EXPECT_FALSE(Admin->GetObjectGUID().isEmpty());

  // A machine the directory did not find this time is the browse list's:
  // entered or updated without DNS name and GUID, directly in its group.
  SetEnumeration(1);
  QString Message;
  TNetResourcesList Browse;
  ASSERT_EQ(TNetworkScanner::EnumerateBrowseDomains(Browse), 0u);
  // A browse-only run over CORP is expected to finish as done.
  EXPECT_EQ(TNetworkScanner::EnumerateGroup(Corp, 1, Message, Browse.FindByName("CORP")), egrDone);
  EXPECT_EQ(Tree(Manager).count("CORP/ADMIN"), 1u);
  // The same entry that Admin points to was updated, so its DNS name is now empty.
  EXPECT_EQ(Admin->GetDNSName(), "");
}

TEST_F(Enumeration, TheBrowseListNamesAndItsFailure) {
  TNetResourcesList Browse;
  ASSERT_EQ(TNetworkScanner::EnumerateBrowseDomains(Browse), 0u);
  QStringList Names;
  TNetworkScanner::GetBrowseDomainNames(Browse, Names);
  EXPECT_EQ(Names, (QStringList{"CORP", "WORKGROUP"}));
  ASSERT_NE(Browse.FindByName("corp"), nullptr);
  EXPECT_EQ(Browse.FindByName("corp")->DisplayType, RESOURCEDISPLAYTYPE_DOMAIN);

  // The server's own group is named even when the list misses it.
  test::WriteFile(Admin() / "machine.ini", OriginalIni + "\n[Fail]\nWNetOpenEnumW = 6118\n");
  TNetResourcesList Failed;
  EXPECT_EQ(TNetworkScanner::EnumerateBrowseDomains(Failed), 6118u);
  Names.clear();
  TNetworkScanner::GetBrowseDomainNames(Failed, Names);
  // Only the server's own group is left, so a failed browse list still yields CORP.
  EXPECT_EQ(Names, QStringList{"CORP"});
}

// Answers every question with the next scripted password.
class TScriptedRequester : public TInterface, public ICredentialsRequester {
 public:
  TINTERFACE_IMPLEMENTS(ICredentialsRequester)
  bool AskCredentials(const QString& EntryName, QString& UserName, bool& Save, QString& Password) override {
    // Every question is recorded, including the ones it refuses, so tests can count the prompts.
    Asked.append(EntryName);
    // Questions beyond the scripted passwords are refused. Question n gets password n-1.
    if (Asked.size() > Passwords.size()) return false;
    UserName = "admin";
    Password = Passwords[Asked.size() - 1];
    Save = SaveAnswer;
    return true;
  }
  QStringList Passwords;
  bool SaveAnswer = false;
  QStringList Asked;
};

class Credentials : public Enumeration {
 protected:
  // The base SetUp must run first, because UseAuthenticatingCorp rewrites the machine.ini that
  // SetUp has just saved. The fixture's TearDown clears the requester source before this member
  // Requester is destroyed.
  void SetUp() override {
    Enumeration::SetUp();
    UseAuthenticatingCorp();
    SetEnumeration(0);
    SetCredentialsRequesterSource([this](ComPtr<ICredentialsRequester>& Out) {
      Out = &Requester;
      return true;
    });
  }
  TScriptedRequester Requester;
};

TEST_F(Credentials, ThreeWrongAnswersEndTheRetries) {
  // Four passwords are scripted, but the retry stops after three. A fourth attempt would use
  // "secret".
  Requester.Passwords = {"wrong1", "wrong2", "wrong3", "secret"};
  TAbstractNetEntry* Corp = TNetworkScanner::GetOrAddGroup("CORP", true, true);
  // The question names the group by its DNS name, as Asked shows, so it is set here.
  Corp->SetDNSName("corp.test");
  int Attempts = 0;
  QStringList Seen;
  HRESULT Result = TNetworkScanner::RunWithCredentialRetry(Corp, [&]() -> HRESULT {
    ++Attempts;
    std::unique_ptr<IADs> Root;
    return ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &Root);
  });
  // The result is the step's last failure, after exactly three attempts and three questions.
  EXPECT_EQ(Result, static_cast<HRESULT>(0x8007052Eu));
  EXPECT_EQ(Attempts, 3);
  EXPECT_EQ(Requester.Asked, (QStringList{"corp.test", "corp.test", "corp.test"}));
  QString User, Password;
  EXPECT_FALSE(Corp->GetCredentials(User, Password));
  // The thread impersonates nobody afterwards.
  std::unique_ptr<IADs> Root;
  // Opening without credentials now fails with a different code than the retry gave.
  EXPECT_EQ(ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, 0, &Root), static_cast<HRESULT>(0x80072020u));
}

TEST_F(Credentials, TheRightAnswerServesTheWholeRunAndIsSaved) {
  Requester.Passwords = {"secret"};
  Requester.SaveAnswer = true;
  // The save is run as a command on the operations manager, which needs a runnable executer. So
  // both are set up before enumerating.
  RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  TOperationsManager::CreateInstance();
  auto Outcomes = EnumerateNetwork(0, {"CORP"});
  EXPECT_EQ(Requester.Asked, QStringList{"corp.test"});
  EXPECT_EQ(Outcomes["CORP"].first, egrDone);
  TAbstractNetEntry* Corp = Manager->GetNetworkRootEntry()->FindChildByName("CORP", netGroup, 0);
  ASSERT_NE(Corp, nullptr);
  EXPECT_NE(Corp->FindChildByName("PC21", netMachine, NetTypes(netOrgUnit)), nullptr);
  // The save command runs on the operations manager.
  for (int i = 0; i < 500 && Corp->GetStoredUserName().isEmpty(); ++i) QThread::msleep(10);
  EXPECT_EQ(Corp->GetStoredUserName(), "admin");
  EXPECT_EQ(Corp->GetStoredPassword(), "secret");
  TOperationsManager::DestroyInstance();

  // A step that succeeds asks nobody.
  int Attempts = 0;
  // The comma expression counts the call and then returns S_OK.
  EXPECT_EQ(TNetworkScanner::RunWithCredentialRetry(Corp, [&] { return ++Attempts, S_OK; }), S_OK);
  EXPECT_EQ(Attempts, 1);
  EXPECT_EQ(Requester.Asked.size(), 1);
  // Nor does an unreachable server.
  EXPECT_EQ(TNetworkScanner::RunWithCredentialRetry(Corp, [] { return static_cast<HRESULT>(0x8007203Au); }),
            static_cast<HRESULT>(0x8007203Au));
  EXPECT_EQ(Requester.Asked.size(), 1);
}

TEST_F(Enumeration, AServerPartWithOtherCharactersIsRefusedBeforeAnyConnection) {
  SetEnumeration(0);
  QStringList Processed;
  TADForestInfo Forest;
  // The name holds characters that would change an LDAP filter.
  TAbstractNetEntry* Odd = TNetworkScanner::GetOrAddGroup("CORP)(cn=*", false, true);
  // CollectGroupInfo refuses the name with this code before any connection is made, yet the name
  // is still recorded in Processed.
  EXPECT_EQ(TNetworkScanner::CollectGroupInfo(Odd, Processed, Forest), static_cast<HRESULT>(0x80005000u));
  EXPECT_EQ(Processed, QStringList{"CORP)(cn=*"});
}

}  // namespace
