// What the server's objects take from a caller, through inventory-probe's
// server object on the bus: a payload parameter takes a serialization
// stream or Null and nothing else, a name is no longer than the inventory
// keeps it, and a database folder is one of this machine.
#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "BusTestSupport.h"
#include "TestFolders.h"

namespace {

using bus_test::BusTest;
using bus_test::TClient;

const std::string Refused = "0x8004A003";

// A text of Count letters, as a fake-client argument.
std::string Text(std::size_t Count) { return "s:" + std::string(Count, 'N'); }

// Stream values as the fake client's "ay:" writes them.
std::string Int(int Value) {
  const quint32 V = static_cast<quint32>(Value);
  QByteArray Bytes;
  for (int i = 0; i < 4; ++i) Bytes.append(static_cast<char>((V >> (8 * i)) & 0xFF));
  return Bytes.toHex().toUpper().toStdString();
}
std::string Wide(const std::string& Text) {
  const QString T = QString::fromStdString(Text);
  QByteArray Bytes(reinterpret_cast<const char*>(T.utf16()), T.size() * 2);
  return Int(static_cast<int>(T.size())) + Bytes.toHex().toUpper().toStdString();
}
// A list of strings (a count, then the strings).
std::string Strings(const std::vector<std::string>& List) {
  std::string Hex = Int(static_cast<int>(List.size()));
  for (const std::string& S : List) Hex += Wide(S);
  return "ay:" + Hex;
}

class ServerArguments : public BusTest {
 protected:
  // A client with pv (the progress visualizer), pc12 (the machine PC12,
  // entry 4) and $run (a run-now payload) kept.
  TClient& Client() {
    BuildTree();
    TClient& C = NewClient();
    EXPECT_EQ(C.Reply("keep pv GetOperationsManager GetProgressVisualizer", "GetProgressVisualizer").substr(0, 10),
              "0x00000000");
    EXPECT_EQ(C.Reply("keep pc12 entries GetEntry i:4", "GetEntry").substr(0, 10), "0x00000000");
    C.Send("action run 9");
    EXPECT_EQ(C.ReadUntilPrefix("payload run ").back().rfind("payload run ", 0), 0u);
    return C;
  }
  // The result code of a call line whose method is the line's third word.
  static std::string Code(TClient& C, const std::string& Line) {
    std::size_t At = Line.find(' ') + 1;
    At = Line.find(' ', At) + 1;
    const std::string Method = Line.substr(At, Line.find(' ', At) - At);
    return C.Reply(Line, Method).substr(0, 10);
  }
};

// Every parameter that carries a payload refuses a string, an integer, a
// date or a Boolean instead of taking it as an empty payload; Null still
// stands for an empty one.
TEST_F(ServerArguments, APayloadOfAnotherKindIsRefused) {
  TClient& C = Client();
  // {} is where the payload goes.
  const std::vector<std::string> Calls = {
      "GetOperationsManager CMD_AddMachines s:WORKGROUP {}",
      "GetOperationsManager CMD_DeleteFromNB {}",
      "GetOperationsManager CMD_DeleteFromCG {}",
      "GetOperationsManager CMD_EnumerateNetwork {}",
      "GetOperationsManager CMD_AddToCustomGrouping s:Lab {}",
      "GetOperationsManager CMD_CleanUp {}",
      "GetOperationsManager CMD_Refresh {}",
      "GetOperationsManager CMD_AddToMachineQueue i:1 {} i:1",
      "GetOperationsManager CMD_RemoveFromMachineQueue i:1 {} i:1",
      "GetOperationsManager CMD_ExecuteRemoteAction {} null",
      "GetOperationsManager CMD_ExecuteRemoteAction $run {}",
      "GetOperationsManager CMD_AbortRemoteAction {}",
      "GetOperationsManager CancelTasks {}",
      "pv CancelTasks {}",
      "GetScheduleManager CreateEvent {}",
      "GetScheduleManager EditEvent {} i:0",
      "GetScheduleManager CopyEvents {}",
      "GetScheduleManager MoveEvents {}",
      "GetScheduleManager DeleteEvents {}",
      "GetScheduleManager MoveOcurrences {}",
      "GetScheduleManager DeleteOcurrences {}",
      "GetScheduleManager RestoreEventsDefaultState {}",
      "GetScheduleManager ExecuteEvents {}",
      "GetScheduleManager AbortEvents {}",
      "GetExecutionResultsManager DeleteResults {}",
      "GetPreferencesManager SetValues {}",
      "pc12 SetProperties {}",
  };
  for (const std::string& Call : Calls)
    for (const char* Wrong : {"s:x", "i:5", "d:1.5", "b:1"}) {
      std::string Line = "call " + Call;
      Line.replace(Line.find("{}"), 2, Wrong);
      EXPECT_EQ(Code(C, Line), Refused) << Line;
    }
  for (const char* Line : {"call GetScheduleManager DeleteEvents null", "call GetOperationsManager CMD_DeleteFromNB null",
                           "call pv CancelTasks null"})
    EXPECT_EQ(Code(C, Line), "0x00000000") << Line;
  // A custom group's parent is its name or a link's id, nothing else.
  for (const char* Parent : {"null", "d:1.5", "b:1", "ay:01020304"}) {
    const std::string Line = std::string("call GetOperationsManager CMD_AddToCustomGrouping ") + Parent + " null";
    EXPECT_EQ(Code(C, Line), Refused) << Line;
  }
  // The entry was left as it was.
  EXPECT_NE(Probe->One("show #4").find("name=\"PC12\" dns=\"pc12.corp.test\""), std::string::npos);
}

// A name longer than the inventory keeps it is refused, and nothing of the
// call is done; a name of the full length is taken.
TEST_F(ServerArguments, ANameLongerThanItsColumnIsRefused) {
  TClient& C = Client();
  const std::string Mask74 = "s:" + std::string(66, 'N') + "<NUMBER>";
  const std::vector<std::string> Refusals = {
      "call pc12 put_Name " + Text(81),
      "call pc12 put_DNSName " + Text(256),
      "call pc12 put_MACAddress " + Text(18),
      "call pc12 SetProperties ay:" + Wide(std::string(81, 'N')) + Wide("") + Wide(""),
      "call pc12 SetProperties ay:" + Wide("PC12") + Wide(std::string(256, 'N')) + Wide(""),
      "call pc12 SetProperties ay:" + Wide("PC12") + Wide("") + Wide("00-1A-2B-3C-4D-5E-"),
      "call GetOperationsManager CMD_AddMachines " + Text(81) + " null",
      "call GetOperationsManager CMD_AddMachines s:WORKGROUP " + Strings({"PC20", std::string(81, 'N')}),
      "call GetOperationsManager CMD_AddMachinesViaIP " + Text(81) + " i:0 i:0",
      "call GetOperationsManager CMD_AddMachinesByMask " + Text(81) + " s:PC<NUMBER> i:1 i:2 i:1 i:0",
      "call GetOperationsManager CMD_AddMachinesByMask s:WORKGROUP " + Mask74 + " i:1 i:2 i:1 i:0",
      "call GetOperationsManager CMD_AddToCustomGrouping " + Text(81) + " null",
      "call GetOperationsManager CMD_EnumerateNetwork " + Strings({std::string(81, 'N')}),
      "call GetOperationsManager CMD_SetCredentials i:4 " + Text(81) + " i:0 s:",
      "call GetOperationsManager CMD_SetCredentials i:4 s:admin i:1 " + Text(128),
      "call GetDBManager OpenDatabase " + Text(256) + " s:C:\\Data\\Long i:0",
  };
  for (const std::string& Line : Refusals) EXPECT_EQ(Code(C, Line), Refused) << Line;
  EXPECT_NE(Probe->One("show #4").find("name=\"PC12\" dns=\"pc12.corp.test\""), std::string::npos);
  C.Sync();
  EXPECT_EQ(Probe->One("show #4").find(std::string(80, 'N')), std::string::npos);

  for (const std::string& Line : std::vector<std::string>{"call pc12 put_DNSName " + Text(255),
                                                         "call pc12 put_MACAddress s:00-1A-2B-3C-4D-5E",
                                                         "call pc12 put_Name " + Text(80)})
    EXPECT_EQ(Code(C, Line), "0x00000000") << Line;
  EXPECT_EQ(C.Reply("call pc12 GetProperties", "GetProperties"),
            "0x00000000 " + Wide(std::string(80, 'N')) + Wide(std::string(255, 'N')) + Wide("00-1A-2B-3C-4D-5E"));
}

// A client's log entry keeps to the log's columns, the operation 80
// characters and the message 512: a longer text, by one or by a million,
// is refused with the reason and nothing is logged; texts of the full
// length are logged whole. Before, a million characters were stored.
TEST_F(ServerArguments, ALogTextLongerThanItsColumnIsRefused) {
  TClient& C = Client();
  const std::vector<std::string> Before = Probe->Ok("rows log");
  const auto Longer = [](std::size_t Length, int Kept) {
    return Refused + " A text of " + std::to_string(Length) + " characters is longer than the " +
           std::to_string(Kept) + " that are kept.";
  };
  const struct {
    std::size_t Operation, Message;
    std::string Reply;
  } Cases[] = {
      {81, 512, Longer(81, 80)},
      {1000000, 1, Longer(1000000, 80)},
      {80, 513, Longer(513, 512)},
      {1, 1000000, Longer(1000000, 512)},
  };
  for (const auto& K : Cases) {
    SCOPED_TRACE(std::to_string(K.Operation) + " " + std::to_string(K.Message));
    EXPECT_EQ(C.Reply("call GetLogManager Log " + Text(K.Operation) + " " + Text(K.Message) + " i:2 i:-1", "Log"),
              K.Reply);
  }
  EXPECT_EQ(Probe->Ok("rows log"), Before);

  EXPECT_EQ(C.Reply("call GetLogManager Log " + Text(80) + " " + Text(512) + " i:1 i:-1", "Log").substr(0, 11),
            "0x00000000 ");
  const std::vector<std::string> After = Probe->Ok("rows log");
  ASSERT_EQ(After.size(), Before.size() + 1);
  EXPECT_NE(After.back().find("\"" + std::string(80, 'N') + "\" \"1\" \"" + std::string(512, 'N') + "\""),
            std::string::npos)
      << After.back();
}

// A database folder from a caller is a drive path of this machine, judged
// as the open will resolve it; every other form is refused at the call,
// before anything is made, and the databases and the preferences stay as
// they were. A network form could never open: the forward-slash ones
// reached the host's own folders, the backslash ones answered S_OK and then
// left the data database closed.
TEST_F(ServerArguments, ADatabaseFolderOutsideTheMachineIsRefused) {
  TClient& C = Client();
  test::TempFolder Outside{"dusklane-outside"};
  const std::string Posix = (Outside.path() / "x").string();
  const std::string SystemBefore = C.Reply("call GetDBManager GetSystemDBInfo", "GetSystemDBInfo");
  const std::string DataBefore = C.Reply("call GetDBManager GetDataDBInfo", "GetDataDBInfo");
  ASSERT_EQ(SystemBefore.substr(SystemBefore.size() - 2), " 1") << SystemBefore;
  ASSERT_EQ(DataBefore.substr(DataBefore.size() - 2), " 1") << DataBefore;
  struct Form {
    std::string Folder;
    bool Said;  // refused as a folder that cannot be accessed (else for its length)
  };
  // The forward-slash network forms name a server and a share inside the
  // test's own folder ("//tmp/dusklane-outside-…/…"): where a server took
  // them as a folder of the host, that is where it made it.
  const std::string Network = "/" + Outside.path().string();
  const std::string Share = Outside.path().filename().string();
  const std::vector<Form> Forms = {
      {Posix, true},
      {Network + "/y", true},
      {Network + "/s/../../" + Share + "/y", true},
      {"\\\\h\\s\\..\\.." + Outside.path().string() + "/y", true},
      {"\\\\127.0.0.1\\c$\\x", true},
      {"\\\\localhost\\C$\\Data", true},
      {"\\\\?\\C:\\x", true},
      {"\\\\.\\C:\\x", true},
      {"\\\\ADMIN", true},
      {"Data\\Elsewhere", true},
      {"..\\..\\x", true},
      {"C:", true},
      {"C:x", true},
      {"C:\\" + std::string(253, 'N'), false},
  };
  for (const Form& F : Forms) {
    SCOPED_TRACE(F.Folder);
    const std::string Expected =
        F.Said ? Refused + " The database directory '" + F.Folder + "' could not be accessed" : Refused;
    const auto Check = [&](const std::string& Reply) {
      EXPECT_EQ(F.Said ? Reply : Reply.substr(0, 10), Expected);
    };
    Check(C.Reply("call GetDBManager OpenDatabase s:E s:" + F.Folder + " i:0", "OpenDatabase"));
    Check(C.Reply("call GetDBManager OpenSystemDB s:" + F.Folder + " i:0 i:1", "OpenSystemDB"));
    Check(C.Reply("call GetDBManager OpenSystemDB s:" + F.Folder + " i:1 i:0", "OpenSystemDB"));
    // The folders the server opens at its next start, as a client sets them
    // (the other one of this machine).
    for (const std::string& Values : {"DataDBPath C:\\Data\\Default SystemDBPath " + F.Folder,
                                     "DataDBPath " + F.Folder + " SystemDBPath C:\\Data"}) {
      C.Send("prefs-set \"Application Database\" " + Values);
      const std::string Reply = C.ReadUntilPrefix("reply SetValues ").back();
      Check(Reply.substr(std::string("reply SetValues ").size()));
    }
  }
  // Forms of the machine's drives are taken, with either separator and
  // dots that never climb above the drive.
  for (const char* Values : {"DataDBPath C:\\Data\\Default SystemDBPath C:\\Data",
                             "DataDBPath C:/Data/../../../Data/Default SystemDBPath c:\\Data\\.\\System"}) {
    C.Send(std::string("prefs-set \"Application Database\" ") + Values);
    EXPECT_EQ(C.ReadUntilPrefix("reply SetValues ").back(), "reply SetValues 0x00000000") << Values;
  }
  C.Sync();
  // Nothing was made outside the machine.
  EXPECT_TRUE(std::filesystem::is_empty(Outside.path()));
  // Both databases are still open where they were.
  EXPECT_EQ(C.Reply("call GetDBManager GetDataDBInfo", "GetDataDBInfo"), DataBefore);
  EXPECT_EQ(C.Reply("call GetDBManager GetSystemDBInfo", "GetSystemDBInfo"), SystemBefore);
}

}  // namespace
