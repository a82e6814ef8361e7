// The inventory's trees over the bus: fake clients mirror the controllers
// of inventory-probe's server object, reach nodes behind ids, switch their
// machine-queue view and answer credential questions.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <set>

#include "BusTestSupport.h"

namespace {

using bus_test::BusTest;
using bus_test::Lines;
using bus_test::TClient;

// Payload bytes as the fake client prints them.
std::string Int(int Value) {
  // Each of the four bytes is appended low byte first and the whole is printed as upper-case hex,
  // so Int(1) gives "01000000" and Int(-1), cast to 0xFFFFFFFF, gives "FFFFFFFF".
  const quint32 V = static_cast<quint32>(Value);
  QByteArray Bytes;
  for (int i = 0; i < 4; ++i) Bytes.append(static_cast<char>((V >> (8 * i)) & 0xFF));
  return Bytes.toHex().toUpper().toStdString();
}
// The text goes out as its length in UTF-16 code units, written by Int, followed by those code
// units as they are held in memory. Wide("PC12") is therefore 8 hex characters of length and 16 of
// text.
std::string Wide(const QString& Text) {
  QByteArray Bytes(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
  return Int(static_cast<int>(Text.size())) + Bytes.toHex().toUpper().toStdString();
}
// Fields in the order the mirrored link records carry them: id, parent id, kind, name, and the id
// of the entry behind the link.
std::string LinkRecord(int ID, int Parent, int Kind, const QString& Name, int Entry) {
  return Int(ID) + Int(Parent) + Int(Kind) + Wide(Name) + Int(Entry);
}
// A queue record is a link record whose parent is always -1, followed by the name of the machine's
// group.
std::string QueueRecord(int ID, int Kind, const QString& Name, int Entry, const QString& Group) {
  return LinkRecord(ID, -1, Kind, Name, Entry) + Wide(Group);
}
std::string MachineRecord(int ID, int Parent, const QString& Name, const QString& User, int Links, int IP,
                          const QString& MAC) {
  // A machine entry record with kind 3. The fields after the name are the user name, the link
  // count, the address and the MAC.
  return Int(ID) + Int(Parent) + Int(3) + Wide(Name) + Wide(User) + Int(Links) + Int(IP) + Wide(MAC);
}
// A reply with the zero result code, followed by the out values.
std::string Ok(const std::string& Payload) { return "0x00000000 " + Payload; }

// The three lists of one OnDataChanged.
struct TBatch {
  std::string New, Updated, Deleted;
};
// Splits the argument text of each OnDataChanged callback at its first two spaces into the new,
// updated and deleted payloads. An empty list prints as "null".
std::vector<TBatch> Batches(const Lines& Args) {
  std::vector<TBatch> Result;
  for (const std::string& A : Args) {
    const std::size_t S1 = A.find(' '), S2 = A.find(' ', S1 + 1);
    Result.push_back({A.substr(0, S1), A.substr(S1 + 1, S2 - S1 - 1), A.substr(S2 + 1)});
  }
  return Result;
}

// No BuildTree here, so only the Network root exists to publish.
TEST_F(BusTest, FirstOpenMirrorsTheNetworkRootFromThePublishedSnapshot) {
  Probe->Ok("open");
  TClient& C = NewClient();
  // Nothing is published before the first tick.
  EXPECT_EQ(C.Reply("call entries GetInitModelData null", "GetInitModelData"), Ok("null"));
  // Only a tick publishes a snapshot. Before it, the entries controller answers "null" even though
  // the database is open.
  Probe->Ok("tick");
  EXPECT_EQ(C.Reply("call entries GetInitModelData null", "GetInitModelData"),
            Ok("01000000FFFFFFFF00000000070000004E006500740077006F0072006B0000000000"
               "01000000"));
  // The machine tree holds the root once, as a link record.
  EXPECT_EQ(C.Reply("call mt GetInitModelData null", "GetInitModelData"),
            Ok("01000000FFFFFFFF00000000070000004E006500740077006F0072006B0001000000"));
  // The custom grouping tree has no nodes yet, so it answers "null".
  EXPECT_EQ(C.Reply("call cg GetInitModelData null", "GetInitModelData"), Ok("null"));
}

TEST_F(BusTest, EntryRecordsAndTheNodesBehindTheirIds) {
  BuildTree();
  Probe->Ok("machine #4 ip=127.0.0.12 mac=00-1A-2B-3C-4D-12");
  Probe->Ok("credentials Network/CORP admin secret");
  Probe->Ok("tick");
  TClient& C = NewClient();
  const std::string All = C.Reply("call entries GetInitModelData null", "GetInitModelData");
  const std::string PC12 = MachineRecord(4, 3, "PC12", "", 1, 0x0C00007F, "00-1A-2B-3C-4D-12");
  const std::string Corp = Int(2) + Int(1) + Int(1) + Wide("CORP") + Wide("admin") + Int(1);
  // 74 bytes: three Ints (12), "PC12" (4+8), an empty user (4), links and address (8), and the
  // 17-character MAC (4+34).
  EXPECT_EQ(PC12.size(), 2 * 74u);
  EXPECT_EQ(Corp.size(), 2 * 42u);
  EXPECT_NE(All.find(PC12), std::string::npos) << All;
  // The group record carries the stored user name "admin". Only the text part of the password,
  // without its length prefix, is then searched for.
  EXPECT_NE(All.find(Corp), std::string::npos) << All;
  // The password never leaves the server.
  EXPECT_EQ(All.find(Wide("secret").substr(8)), std::string::npos);

  // An id that was never published gets "none" plus a failure code, not an error result.
  EXPECT_EQ(C.Reply("call entries GetEntry i:999", "GetEntry"), Ok("none -2147467259"));
  EXPECT_EQ(C.Reply("keep pc12 entries GetEntry i:4", "GetEntry").substr(0, 11), "0x00000000 ");
  EXPECT_EQ(C.Reply("call pc12 GetProperties", "GetProperties"),
            Ok(Wide("PC12") + Wide("pc12.corp.test") + Wide("00-1A-2B-3C-4D-12")));
  EXPECT_EQ(C.Reply("call pc12 get_ActualNetName", "get_ActualNetName"), Ok("\"pc12.corp.test\""));
  // A stream cut short: the bare code.
  EXPECT_EQ(C.Reply("call pc12 SetProperties ay:" + Wide("PC12") + "0400", "SetProperties").substr(0, 10), "0x8000FFFF");
  // The cut-short SetProperties left the row's name and DNS name as they were.
  EXPECT_NE(Probe->One("show #4").find("name=\"PC12\" dns=\"pc12.corp.test\""), std::string::npos);

  // A node deleted after the client got it: the object is gone, the
  // server unharmed.
  C.Reply("keep pc11 entries GetEntry i:6", "GetEntry");
  // The object kept as pc11 stays in use across the following tick.
  EXPECT_EQ(C.Reply("call pc11 get_Name", "get_Name"), Ok("\"PC11\""));
  Probe->Ok("delete-links mt:Network/WORKGROUP/PC11");
  Probe->Ok("tick");
  // Once PC11's only link is deleted and the tick frees the entry, calls on the kept object fail.
  // GetEntry for that id then answers like the unknown id 999.
  EXPECT_EQ(C.Reply("call pc11 get_Name", "get_Name").substr(0, 10), "0x80010108");
  EXPECT_EQ(C.Reply("call entries GetEntry i:6", "GetEntry"), Ok("none -2147467259"));
}

TEST_F(BusTest, ManyRenamesBetweenTwoTicksMakeOneBatchPerControllerAndClient) {
  BuildTree();
  std::string Entries;
  for (int i = 0; i < 10; ++i) {
    Probe->Ok("add machine M" + std::to_string(i) + " Network/WORKGROUP");
    // BuildTree used ids 1 to 6, so the ten machines get ids 7 to 16. Their ids become the targets
    // of the renames line.
    Entries += " #" + std::to_string(7 + i);
  }
  Probe->Ok("tick");
  TClient& A = NewClient();
  TClient& B = NewClient();
  for (TClient* C : {&A, &B}) {
    C->Reply("sink entries ISrvDataModelEvents", "Connect");
    C->Reply("sink mt ISrvDataModelEvents", "Connect");
  }
  // One hundred rounds of renames land between two ticks. Only the last names, R99-<id>, may reach
  // the clients.
  Probe->Ok("renames 100" + Entries);
  Probe->Ok("tick");
  std::string EntryRecords, LinkRecords;
  // Each machine sits under WORKGROUP (id 5), with one link. Its machine-tree link has the same id
  // as the entry.
  for (int ID = 7; ID < 17; ++ID) {
    const QString Name = QStringLiteral("R99-%1").arg(ID);
    EntryRecords += MachineRecord(ID, 5, Name, "", 1, -1, "");
    LinkRecords += LinkRecord(ID, 5, 3, Name, ID);
  }
  for (TClient* C : {&A, &B}) {
    // A client gets one batch from each of the two sinks, entries and mt. Their order is not
    // fixed, so the check below compares them as a set.
    const std::vector<TBatch> Got = Batches(C->Take("ISrvDataModelEvents.OnDataChanged"));
    ASSERT_EQ(Got.size(), 2u);
    std::set<std::string> Updated{Got[0].Updated, Got[1].Updated};
    EXPECT_EQ(Updated, (std::set<std::string>{EntryRecords, LinkRecords}));
    for (const TBatch& Batch : Got) {
      EXPECT_EQ(Batch.New, "null");
      EXPECT_EQ(Batch.Deleted, "null");
    }
  }
  // A tick without changes sends nothing.
  Probe->Ok("tick");
  // A's Take only reads what arrived after the previous Take, so an empty result means no new
  // batch came.
  EXPECT_TRUE(A.Take("ISrvDataModelEvents.OnDataChanged").empty());
}

TEST_F(BusTest, AClientWhoseBatchFailsLosesItsConnectionAndTheOthersGetIt) {
  BuildTree();
  TClient& A = NewClient();
  TClient& B = NewClient();
  // A's sink is told to fail every OnDataChanged with this code.
  A.Send("answer ISrvDataModelEvents.OnDataChanged hr=0x80004005");
  for (TClient* C : {&A, &B}) C->Reply("sink entries ISrvDataModelEvents", "Connect");
  Probe->Ok("rename #6 PC11X");
  Probe->Ok("tick");
  // A still receives its one batch; the failing answer comes after that.
  EXPECT_EQ(A.Take("ISrvDataModelEvents.OnDataChanged").size(), 1u);
  // The notice of the close is not waited for.
  A.Send("expect 1 IConnectionEvents.OnConnectionClosed timeout=5000");
  // The expect line makes the fake client wait up to 5000 for one close notice. The following Take
  // then finds it in the transcript.
  EXPECT_EQ(A.Take("IConnectionEvents.OnConnectionClosed").size(), 1u);
  // B's batch holds the rename of PC11 (id 6 under WORKGROUP, id 5), even though A's delivery
  // failed.
  const std::vector<TBatch> Got = Batches(B.Take("ISrvDataModelEvents.OnDataChanged"));
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Updated, MachineRecord(6, 5, "PC11X", "", 1, -1, ""));
  EXPECT_EQ(Probe->One("connections"), "connections 2");
}

TEST_F(BusTest, TheMachineQueueViewFollowsTheTaskTheClientShows) {
  BuildTree();
  // PC12 (#4) and PC11 (#6) are queued for task 5. This creates links 7 and 8 in that order.
  Probe->Ok("queue 5 #4 #6");  // links 7, 8
  Probe->Ok("queue 7 #6");     // link 9
  Probe->Ok("tick");
  TClient& C = NewClient();
  C.Reply("sink mq ISrvDataModelEvents", "Connect");
  // No task is loaded yet, so the queue view is empty even though queues exist.
  EXPECT_EQ(C.Reply("call mq GetInitModelData null", "GetInitModelData"), Ok("null"));
  // The used nodes are the machines that sit in some queue: 4 and 6, whichever view is shown.
  EXPECT_EQ(C.Reply("call GetNetworkManager GetUsedNodesIDs", "GetUsedNodesIDs"), Ok(Int(4) + Int(6)));

  struct Step {
    std::string Line;
    std::string New, Deleted;
  };
  const std::string Q7 = QueueRecord(9, 3, "PC11", 6, "WORKGROUP");
  const std::string Q5 = QueueRecord(7, 3, "PC12", 4, "CORP") + QueueRecord(8, 3, "PC11", 6, "WORKGROUP");
  // Each load sends the new task's links as new and the previous task's links as deleted. Task 7
  // shows link 9, task 5 shows 7 and 8 and drops 9, and -1 drops 7 and 8. A repeated -1, or task 9
  // that has no queue, still sends one batch, with nothing in it.
  const Step Steps[] = {
      {"call mq LoadModel i:7", Q7, "null"},
      {"call mq LoadModel i:5", Q5, Int(9)},
      {"call mq LoadModel i:-1", "null", Int(7) + Int(8)},
      {"call mq LoadModel i:-1", "null", "null"},
      {"call mq LoadModel i:9", "null", "null"},
  };
  for (const Step& S : Steps) {
    // LoadModel has no out values, so the reply is the bare code.
    EXPECT_EQ(C.Reply(S.Line, "LoadModel"), "0x00000000") << S.Line;
    const std::vector<TBatch> Got = Batches(C.Take("ISrvDataModelEvents.OnDataChanged"));
    ASSERT_EQ(Got.size(), 1u) << S.Line;
    EXPECT_EQ(Got[0].New, S.New) << S.Line;
    EXPECT_EQ(Got[0].Updated, "null") << S.Line;
    EXPECT_EQ(Got[0].Deleted, S.Deleted) << S.Line;
  }
  // Asking for a task without a queue changed no machine's use.
  Probe->Ok("tick");
  // Loading task 9 left the used machines at 4 and 6.
  EXPECT_EQ(C.Reply("call GetNetworkManager GetUsedNodesIDs", "GetUsedNodesIDs"), Ok(Int(4) + Int(6)));
  EXPECT_EQ(C.Reply("call mq GetInitModelData null", "GetInitModelData"), Ok("null"));
}

TEST_F(BusTest, AMachineQueueControllerGoesOnlyToTheClientOfItsConnection) {
  Probe->Ok("open");
  Probe->Ok("tick");
  TClient& C = NewClient();
  TClient& D = NewClient();
  EXPECT_EQ(C.Reply("call GetNetworkManager GetUsedNodesIDs", "GetUsedNodesIDs"), Ok("null"));
  // A second connection on the same client. Its id is what selects a machine-queue controller.
  C.Send("open");
  const int Second = std::stoi(C.ReadUntilPrefix("connection ").back().substr(11));
  const std::string Own = C.Reply("call GetNetworkManager GetMachineQueueContoller i:" + std::to_string(Second),
                                  "GetMachineQueueContoller");
  // The controller comes back as an object path, hence the "/" after the code.
  EXPECT_EQ(Own.rfind("0x00000000 /", 0), 0u) << Own;
  // Another client asking for it gets none; after the close nobody does.
  EXPECT_EQ(D.Reply("call GetNetworkManager GetMachineQueueContoller i:" + std::to_string(Second),
                    "GetMachineQueueContoller"),
            Ok("none"));
  // Once the connection is closed, even the client that owned it gets none.
  C.Reply("close " + std::to_string(Second), "CloseConnection");
  EXPECT_EQ(C.Reply("call GetNetworkManager GetMachineQueueContoller i:" + std::to_string(Second),
                    "GetMachineQueueContoller"),
            Ok("none"));
}

TEST_F(BusTest, RenamingThroughTheEntryRefreshesEveryViewOnce) {
  BuildTree();
  // Lab is a custom grouping folder (link 7). Linking PC12 there makes link 8, and queueing PC12
  // for task 5 makes link 9.
  Probe->Ok("folder cg Lab");              // link 7
  Probe->Ok("link cg:Lab #4");             // link 8
  Probe->Ok("queue 5 #4");                 // link 9
  Probe->Ok("tick");
  TClient& C = NewClient();
  for (const char* Object : {"entries", "mt", "cg", "mq"}) C.Reply(std::string("sink ") + Object + " ISrvDataModelEvents", "Connect");
  // The queue view must show task 5 so that it mirrors link 9. The Take then drops the load's
  // batch and any earlier batches.
  C.Reply("call mq LoadModel i:5", "LoadModel");
  C.Take("ISrvDataModelEvents.OnDataChanged");
  C.Reply("keep pc12 entries GetEntry i:4", "GetEntry");
  // put_Name on the entry object only changes the entry; the mirrors follow at the next tick.
  EXPECT_EQ(C.Reply("call pc12 put_Name s:PC12-NEW", "put_Name"), "0x00000000");
  Probe->Ok("tick");
  std::set<std::string> Updated;
  for (const TBatch& B : Batches(C.Take("ISrvDataModelEvents.OnDataChanged"))) Updated.insert(B.Updated);
  // PC12 now has three links: machine tree, Lab and queue. Each view sends one updated record
  // carrying the new name, and the entries view sends the entry itself.
  EXPECT_EQ(Updated, (std::set<std::string>{MachineRecord(4, 3, "PC12-NEW", "", 3, -1, ""),
                                            LinkRecord(4, 3, 3, "PC12-NEW", 4), LinkRecord(8, 7, 3, "PC12-NEW", 4),
                                            QueueRecord(9, 3, "PC12-NEW", 4, "CORP")}));
  // The links keep no name of their own.
  EXPECT_EQ(Probe->Ok("rows links")[7], R"(row "8" "7" "4" NULL "1")");
}

TEST_F(BusTest, ClosingTheDataDatabaseEmptiesEveryMirror) {
  BuildTree();
  Probe->Ok("queue 5 #4");  // link 7
  Probe->Ok("tick");
  TClient& C = NewClient();
  // No cg sink here, so at most entries, mt and mq can send batches.
  for (const char* Object : {"entries", "mt", "mq"}) C.Reply(std::string("sink ") + Object + " ISrvDataModelEvents", "Connect");
  C.Reply("call mq LoadModel i:5", "LoadModel");
  C.Take("ISrvDataModelEvents.OnDataChanged");
  // The queue view empties before the unload, without a tick.
  Probe->Ok("close data");
  // One batch, deleting the queue's only link (7), arrives before any tick.
  std::vector<TBatch> Got = Batches(C.Take("ISrvDataModelEvents.OnDataChanged"));
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Deleted, Int(7));
  Probe->Ok("tick");
  std::string All;
  // The expected deletions are ids 1 to 6, each as an 8-character Int.
  for (int ID = 1; ID <= 6; ++ID) All += Int(ID);
  // The entries and the machine tree: both have the ids 1 to 6.
  int Emptied = 0;
  // Batches without deletions are skipped. Each batch with deletions must delete exactly ids 1 to
  // 6, compared after sorting.
  for (const TBatch& B : Batches(C.Take("ISrvDataModelEvents.OnDataChanged"))) {
    if (B.Deleted == "null") continue;
    ++Emptied;
    std::vector<std::string> Ids;
    // The deleted payload is a run of 8-character ids, cut apart here before sorting.
    for (std::size_t At = 0; At + 8 <= B.Deleted.size(); At += 8) Ids.push_back(B.Deleted.substr(At, 8));
    std::sort(Ids.begin(), Ids.end());
    std::string Sorted;
    for (const auto& I : Ids) Sorted += I;
    EXPECT_EQ(Sorted, All);
  }
  // Two views, entries and machine tree, must each have deleted everything.
  EXPECT_EQ(Emptied, 2);
}

}  // namespace

namespace {

const char kAsk[] = "ISrvNetworkManagerEvents.AskCredentialsForNetEntry";

TEST_F(BusTest, CredentialQuestionsGoToTheClientsInTurnUntilOneApplies) {
  BuildTree();
  TClient& A = NewClient();
  TClient& B = NewClient();
  TClient& C = NewClient();
  // A answers without applying, so the question moves on to the next client.
  A.Send(std::string("answer ") + kAsk + " isApplied=0");
  // B applies after a 500 delay and asks for the pair to be saved.
  B.Send(std::string("answer ") + kAsk + " AUserName=admin APassword=pw ASaveCredentials=1 isApplied=1 delay=500");
  C.Send(std::string("answer ") + kAsk + " AUserName=other APassword=x isApplied=1");
  // All three sinks attach to the network manager's events in the order A, B, C, which is the
  // order the question follows.
  for (TClient* Client : {&A, &B, &C}) Client->Reply("sink GetNetworkManager ISrvNetworkManagerEvents", "Connect");
  // Another thread gets the server-object lock while the question is open.
  EXPECT_EQ(Probe->Ok("ask-credentials Network/CORP lock-after=100"),
            (Lines{"lock while-asking", R"(asked "admin@corp.test" "admin" "pw")"}));
  // Each asked client gets the target's DNS name and an empty second argument. The asked line
  // shows the user qualified with that DNS name.
  EXPECT_EQ(A.Take(kAsk), (Lines{R"("corp.test" "")"}));
  EXPECT_EQ(B.Take(kAsk), (Lines{R"("corp.test" "")"}));
  // B applied, so C is never asked and its answer is never used.
  EXPECT_TRUE(C.Take(kAsk).empty());
  // The save went to "Change Credentials": the pair is stored, the password scrambled.
  // The command runs on the operations manager's thread, soon.
  std::string Found;
  // Polls up to 200 times with 25 between tries, giving the save's command time to run.
  for (int i = 0; i < 200 && Found != R"(credentials "admin@corp.test" "pw")"; ++i) {
    if (i) Probe->Ok("sleep 25");
    Found = Probe->One("find-credentials Network/CORP/Sales/PC12");
  }
  EXPECT_EQ(Found, R"(credentials "admin@corp.test" "pw")");
  // Row 1 of entries is CORP. It gets B's user name, and its password must not appear in plain
  // text.
  const std::string Corp = Probe->Ok("rows entries")[1];
  EXPECT_NE(Corp.find(R"("CORP" "corp.test" NULL "1" "1" "admin" ")"), std::string::npos) << Corp;
  EXPECT_EQ(Corp.find("\"pw\""), std::string::npos);
}

TEST_F(BusTest, WithoutClientsOrServerObjectNobodyIsAsked) {
  BuildTree();
  // No client sinks the manager's events, so no one is asked.
  EXPECT_EQ(Probe->One("ask-credentials Network/CORP"), "asked none");
  // The second probe needs a data folder of its own, apart from the fixture's.
  test::TempFolder Other("dusklane-probe");
  // Started with --no-com, this probe has no server object on the bus, and it too asks no one.
  probe_test::TProbe Alone({INVENTORY_PROBE, "--no-com", "--data", Other.path().string()});
  ASSERT_EQ(Alone.Started.back(), "ready");
  Alone.Ok("open");
  Alone.Ok("add group CORP Network dns=corp.test");
  EXPECT_EQ(Alone.One("ask-credentials Network/CORP"), "asked none");
  Alone.Run("quit");
  EXPECT_EQ(Alone.Wait(), 0);
}

TEST_F(BusTest, TheLogObjectLogsAndItsControllerMirrorsTheLog) {
  Probe->Ok("open system");
  TClient& C = NewClient();
  C.Reply("keep log GetLogManager GetLogModel", "GetLogModel");
  C.Reply("sink log ISrvDataModelEvents", "Connect");
  // With the system database open, Log answers 1 after the code.
  EXPECT_EQ(C.Reply("call GetLogManager Log s:Probe s:Checked i:1 i:-1", "Log"), "0x00000000 1");
  Probe->Ok("tick");
  const std::vector<TBatch> Got = Batches(C.Take("ISrvDataModelEvents.OnDataChanged"));
  ASSERT_EQ(Got.size(), 1u);
  // The new log record starts with 1 and -1, then the source, the level and the text. The 16 hex
  // characters after them are eight bytes of date.
  const std::string Record = Int(1) + Int(-1) + Wide("Probe") + Int(1) + Wide("Checked");
  EXPECT_EQ(Got[0].New.substr(0, Record.size()), Record);
  EXPECT_EQ(Got[0].New.size(), Record.size() + 16);  // and the date
  struct Case {
    std::string Param, Reply;
  };
  // Both a null and a date of 1 return the whole log. A date later than every entry returns null,
  // and an integer parameter is rejected with a bare code.
  const Case Cases[] = {
      {"null", Ok(Got[0].New)},
      {"d:1", Ok(Got[0].New)},
      {"d:2958465", Ok("null")},  // later than every entry
      {"i:5", "0x80020005"},
  };
  for (const Case& K : Cases)
    EXPECT_EQ(C.Reply("call log GetInitModelData " + K.Param, "GetInitModelData").substr(0, K.Reply.size()), K.Reply)
        << K.Param;
  // With the system database closed the entry goes to the event log.
  Probe->Ok("close system");
  // With the system database closed, Log answers -1 instead.
  EXPECT_EQ(C.Reply("call GetLogManager Log s:Probe s:Closed i:2 i:-1", "Log"), "0x00000000 -1");
}

}  // namespace
