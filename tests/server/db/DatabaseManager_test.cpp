// The database manager object as clients see it: fake clients on ADMIN's bus
// against Tarnhub running as ADMIN's service open, reopen and inspect the
// databases, answer the questions an opening database asks, and hear the
// before and after events in order.
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "../core/ServerTestSupport.h"
#include "AgentFolder.h"
#include "DataFixtures.h"
#include "ClientOutput.h"
#include "FakeClientProcess.h"
#include "SqliteFile.h"

using namespace servertest;
using namespace clientoutput;

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kDataFolder = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data";
const std::string kNewer =
    "The current application database was created by a newer version of the application and is not supported. "
    "Please choose another database to work with";
const std::regex kBracedGuid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

// The script lines every client starts with: its connection and the three
// sinks of the database manager.
const std::string kPreamble =
    "connect\n"
    "sink GetDBManager ISrvDataDBEvents\n"
    "sink GetDBManager ISrvSystemDBEvents\n"
    "sink GetDBManager ISrvPrepareDBEvents\n";

std::string Data(const std::string& Name) { return kDataFolder + "\\" + Name; }

// The callbacks a client saw, without their sequence numbers, and the
// replies of its calls that wait, in the order it printed them. (OpenDatabase
// returns while its command may already be telling the clients.)
Lines Seen(const Lines& Output) {
  Lines seen;
  for (const std::string& line : Output) {
    if (line.rfind("callback ", 0) == 0) {
      const std::size_t at = line.find(' ', 9);
      seen.push_back(line.substr(at + 1));
    } else if (line.rfind("reply OpenDatabase ", 0) == 0) {
      EXPECT_EQ(line, "reply OpenDatabase 0x00000000");
    } else if (line.rfind("reply ", 0) == 0 && line.rfind("reply Connect ", 0) != 0 &&
               line.rfind("reply get_Version ", 0) != 0 && line.rfind("reply OpenConnection ", 0) != 0) {
      seen.push_back(line);
    }
  }
  return seen;
}

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

class DatabaseManager : public ServerServiceTest {
 protected:
  explicit DatabaseManager(const char* Network = kNetwork) : ServerServiceTest(Network) {}

  void TearDown() override {
    for (pid_t pid : background) {
      ::kill(pid, SIGKILL);
      WaitExit(pid);
    }
    ServerServiceTest::TearDown();
  }

  void Start() { ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING); }

  // The disk folder of a folder on ADMIN's drive C.
  std::filesystem::path Host(const std::string& WindowsPath) const {
    std::string rest = WindowsPath.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return net.Root("ADMIN") / "drives" / "C" / rest;
  }

  std::filesystem::path ScriptFile(const std::string& Body) {
    const auto file = net.folder() / ("client" + std::to_string(++clients) + ".script");
    test::WriteFile(file, kPreamble + Body);
    return file;
  }

  // Runs one client to its end; its output lines.
  Lines Client(const std::string& Body) {
    const auto script = ScriptFile(Body);
    const auto output = net.folder() / (script.stem().string() + ".out");
    const pid_t pid = Spawn({FAKE_CLIENT, script.string()}, output);
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
    return SplitLines(test::ReadFile(output));
  }

  // Starts a client that runs on while the test goes on; its output file.
  std::filesystem::path Background(const std::string& Body) {
    const auto script = ScriptFile(Body);
    const auto output = net.folder() / (script.stem().string() + ".out");
    background.push_back(Spawn({FAKE_CLIENT, script.string()}, output));
    return output;
  }

  // The server's application log (in the system database's folder).
  Rows LogRows(const std::string& Where = "1") {
    test::SqliteFile file(Host(kDataFolder) / "DBInfo.db");
    return file.Rows("SELECT id, parent_id, message_type, operation, message FROM application_log WHERE " + Where +
                     " ORDER BY id");
  }

  // Empties one page of Table's tree, as a failing disk would.
  void ZeroTablePage(const std::filesystem::path& File, const std::string& Table) {
    int page;
    {
      test::SqliteFile file(File);
      file.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
      page = std::stoi(file.Value("SELECT rootpage FROM sqlite_master WHERE name='" + Table + "'"));
    }
    std::fstream out(File, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(page - 1) * 4096);
    const std::string zeros(4096, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }

  int clients = 0;
  std::vector<pid_t> background;
};

std::string OpenDatabase(const std::string& Name, const std::string& Path) {
  return "call GetDBManager OpenDatabase s:\"" + Name + "\" s:\"" + Path + "\" i:0\n";
}

const std::string kWaitOpened = "expect 1 ISrvDataDBEvents.OnAfterDBOpen timeout=20000\n";

Lines Concat(std::initializer_list<Lines> Parts) {
  Lines all;
  for (const Lines& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Takes the replies of the calls Call in Calls out of Seen, where they may
// come before or after the events of the steps they asked for; one each.
void TakeReplies(Lines& Seen, const std::string& Calls, const std::string& Call, const std::string& Reply) {
  const auto replies = std::remove(Seen.begin(), Seen.end(), Reply);
  std::ptrdiff_t calls = 0;
  for (std::size_t at = Calls.find(Call); at != std::string::npos; at = Calls.find(Call, at + 1)) ++calls;
  EXPECT_EQ(Seen.end() - replies, calls) << Reply;
  Seen.erase(replies, Seen.end());
}

TEST_F(DatabaseManager, ClientsReopenTheDataDatabaseAndSeeEveryStep) {
  Start();
  // Both databases open at start, in the default folders.
  Lines seen = Seen(Client("call GetDBManager GetSystemDBInfo\ncall GetDBManager GetDataDBInfo\n"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(QuotedWords(seen[0])[0], kDataFolder);
  EXPECT_TRUE(std::regex_match(QuotedWords(seen[0])[1], kBracedGuid)) << seen[0];
  EXPECT_EQ(seen[0].back(), '1');
  EXPECT_EQ(QuotedWords(seen[1])[0], "Default");
  EXPECT_EQ(QuotedWords(seen[1])[1], Data("Default"));
  EXPECT_TRUE(std::regex_match(QuotedWords(seen[1])[2], kBracedGuid)) << seen[1];
  EXPECT_EQ(seen[1].back(), '1');
  EXPECT_TRUE(std::filesystem::exists(Host(kDataFolder) / "DBInfo.db"));
  EXPECT_TRUE(std::filesystem::exists(Host(Data("Default")) / "DBInfo.db"));

  // Another folder: the old one closes first; the path is remembered and the
  // command logged.
  seen = Seen(Client(OpenDatabase("Archive", Data("Archive")) + kWaitOpened));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "ISrvDataDBEvents.OnBeforeDBClose");
  EXPECT_EQ(seen[1], "ISrvDataDBEvents.OnAfterDBClose");
  EXPECT_EQ(seen[2], "ISrvDataDBEvents.OnBeforeDBOpen \"Archive\" " + Quoted(Data("Archive")));
  EXPECT_EQ(seen[3].rfind("ISrvDataDBEvents.OnAfterDBOpen \"Archive\" " + Quoted(Data("Archive")), 0), 0u) << seen[3];
  EXPECT_EQ(seen[3].substr(seen[3].size() - 2), " 1");
  EXPECT_TRUE(std::filesystem::exists(Host(Data("Archive")) / "DBInfo.db"));
  EXPECT_EQ(SettingsValue(net, "DataDBPath"), Data("Archive"));
  EXPECT_TRUE(WaitFor([&] { return !LogRows("operation = 'Open ''Archive'' Database'").empty(); }));
  EXPECT_EQ(LogRows("operation = 'Open ''Archive'' Database'")[0][2], "0");

  // The open folder in other letter case is the same folder: nothing runs,
  // so the next open's events come alone.
  seen = Seen(Client(OpenDatabase("archive", "c:\\programdata\\quorlin\\dusklane\\v5\\DATA\\archive") +
                     OpenDatabase("Default", Data("Default")) + kWaitOpened));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "ISrvDataDBEvents.OnBeforeDBClose");
  EXPECT_EQ(seen[2], "ISrvDataDBEvents.OnBeforeDBOpen \"Default\" " + Quoted(Data("Default")));
  EXPECT_TRUE(WaitFor([&] { return !LogRows("operation = 'Open ''Default'' Database'").empty(); }));
  EXPECT_TRUE(LogRows("operation = 'Open ''archive'' Database'").empty());

  // A database of a newer version: the open fails, the details stay with the
  // database, the path in the preferences stays.
  dbfixture::WriteDBInfo(Host(Data("X")) / "DBInfo.db", 3, 5);
  seen = Seen(Client(OpenDatabase("X", Data("X")) + kWaitOpened +
                     "call GetDBManager GetLastDataDBError\ncall GetDBManager GetDataDBInfo\n"));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[2], "ISrvDataDBEvents.OnBeforeDBOpen \"X\" " + Quoted(Data("X")));
  EXPECT_EQ(seen[3].substr(seen[3].size() - 2), " 0");
  EXPECT_EQ(QuotedWords(seen[4], 1), Lines{kNewer});
  const QStringList openLog = DecodeLog(seen[4]);
  ASSERT_GE(openLog.size(), 3);
  EXPECT_EQ(openLog.first().toStdString(), "== Open Database. Name: 'X'. Location: '" + Data("X") + "'. ==");
  EXPECT_EQ(openLog.last().toStdString(), kNewer);
  EXPECT_EQ(QuotedWords(seen[5])[0], "X");
  EXPECT_EQ(QuotedWords(seen[5])[1], Data("X"));
  EXPECT_EQ(seen[5].back(), '0');
  EXPECT_EQ(SettingsValue(net, "DataDBPath"), Data("Default"));
  ASSERT_TRUE(WaitFor([&] { return LogRows("operation = 'Open ''X'' Database'").size() == 1; }));
  const auto parent = LogRows("operation = 'Open ''X'' Database'")[0];
  EXPECT_EQ(parent[2], "2");
  EXPECT_EQ(parent[4], "Some errors took place during operation execution. See child nodes for details.");
  ASSERT_TRUE(WaitFor([&] { return LogRows("parent_id = " + parent[0]).size() == 1; }));
  EXPECT_EQ(LogRows("parent_id = " + parent[0])[0],
            (std::vector<std::string>{LogRows("parent_id = " + parent[0])[0][0], parent[0], "2", "Open Database",
                                      "Cannot open 'X' database. " + kNewer + "."}));

  // Folders from a client that are no path of this machine, or hold a
  // control character, are refused by the call, before anything runs or
  // is made.
  for (const std::string& folder : {std::string("Data2"), Data("Y") + "\\\x01"}) {
    SCOPED_TRACE(folder);
    const Lines output = Client(OpenDatabase("Data2", folder));
    EXPECT_NE(std::find(output.begin(), output.end(),
                        "reply OpenDatabase 0x8004A003 The database directory '" + folder + "' could not be accessed"),
              output.end());
    EXPECT_EQ(std::count_if(output.begin(), output.end(), [](const std::string& L) { return L.rfind("callback ", 0) == 0; }),
              0);
  }
  EXPECT_FALSE(std::filesystem::exists(Host(Data("Y"))));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(net.Root("ADMIN")))
    EXPECT_NE(entry.path().filename(), "Data2") << entry.path();
}

// Calls that come one right after the other take effect in that order, each
// after the one before has run: an open of the database just asked to close
// opens it again (it used to find it still open and do nothing, leaving it
// closed), and a close asked right after an open closes what was opened.
// The schedule follows: it gives out ids only while the database is open.
TEST_F(DatabaseManager, CallsRightAfterEachOtherTakeEffectInTheirOrder) {
  Start();
  const std::string close = "call GetDBManager CloseDatabase\n";
  const std::string before = "ISrvDataDBEvents.OnBeforeDBClose", after = "ISrvDataDBEvents.OnAfterDBClose";
  const auto opened = [](const std::string& Name) {
    return Lines{"ISrvDataDBEvents.OnBeforeDBOpen " + Quoted(Name) + " " + Quoted(Data(Name)),
                 "ISrvDataDBEvents.OnAfterDBOpen " + Quoted(Name) + " " + Quoted(Data(Name)) + " \"G\" 1"};
  };
  struct Case {
    std::string name, calls, wait;
    Lines events;
    char open;
  };
  // Each starts with "Default" open.
  const std::vector<Case> cases = {
      {"close, open the same", close + OpenDatabase("Default", Data("Default")), kWaitOpened,
       Concat({{before, after}, opened("Default")}), '1'},
      {"close, open, close, open the same",
       close + OpenDatabase("Default", Data("Default")) + close + OpenDatabase("Default", Data("Default")),
       "expect 2 ISrvDataDBEvents.OnAfterDBOpen timeout=20000\n",
       Concat({{before, after}, opened("Default"), {before, after}, opened("Default")}), '1'},
      {"open another, close", OpenDatabase("Archive", Data("Archive")) + close,
       "expect 2 ISrvDataDBEvents.OnAfterDBClose timeout=20000\n",
       Concat({{before, after}, opened("Archive"), {before, after}}), '0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines seen = Seen(Client(c.calls + c.wait + "call GetDBManager GetDataDBInfo\n" +
                             "call GetScheduleManager GenerateServerID i:1\n"));
    TakeReplies(seen, c.calls, close, "reply CloseDatabase 0x00000000");
    for (std::string& line : seen) line = std::regex_replace(line, kBracedGuid, "G");
    ASSERT_EQ(seen.size(), c.events.size() + 2) << ::testing::PrintToString(seen);
    EXPECT_EQ(Lines(seen.begin(), seen.end() - 2), c.events);
    EXPECT_EQ(seen[seen.size() - 2].back(), c.open) << seen[seen.size() - 2];
    EXPECT_EQ(seen.back() == "reply GenerateServerID 0x00000000 -1", c.open == '0') << seen.back();
  }
}

// The same for the system database: an open (or the console's repair)
// asked for right after a close opens the database again (the close's
// thread could come last and leave it closed), a close right after an open
// closes what was opened.
TEST_F(DatabaseManager, SystemDatabaseCallsRightAfterEachOtherTakeEffectInTheirOrder) {
  Start();
  const std::string sys2 = Data("Sys2");
  const std::string close = "call GetDBManager CloseSystemDB\n";
  const auto open = [](const std::string& Path, int Repair, int Wait) {
    return "call GetDBManager OpenSystemDB s:" + Quoted(Path) + " i:" + std::to_string(Repair) +
           " i:" + std::to_string(Wait) + "\n";
  };
  const Lines closed{"ISrvSystemDBEvents.OnBeforeSystemDBClose", "ISrvSystemDBEvents.OnAfterSystemDBClose"};
  const auto opened = [](const std::string& Path) {
    return Lines{"ISrvSystemDBEvents.OnBeforeSystemDBOpen " + Quoted(Path),
                 "ISrvSystemDBEvents.OnAfterSystemDBOpen " + Quoted(Path) + " \"G\" 1"};
  };
  // Only the last open waits for its step, so that the steps of several
  // calls are under way at once.
  std::string rounds;
  Lines roundEvents;
  for (int round = 0; round < 5; ++round) {
    rounds += close + open(kDataFolder, 0, 0);
    roundEvents = Concat({roundEvents, closed, opened(kDataFolder)});
  }
  struct Case {
    std::string name, calls, wait;
    Lines events;
    char open;
  };
  // Each starts with the system database open in its own folder.
  const std::vector<Case> cases = {
      {"close, open the same", close + open(kDataFolder, 0, 1), "", Concat({closed, opened(kDataFolder)}), '1'},
      {"close, repair the same", close + open(kDataFolder, 1, 1), "", Concat({closed, opened(kDataFolder)}), '1'},
      {"close, open, five times, then close, open another", rounds + close + open(sys2, 0, 1), "",
       Concat({roundEvents, closed, opened(sys2)}), '1'},
      {"open another, close", open(sys2, 0, 0) + close,
       "expect 2 ISrvSystemDBEvents.OnAfterSystemDBClose timeout=20000\n", Concat({closed, opened(sys2), closed}), '0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client(open(kDataFolder, 0, 1));
    Lines seen = Seen(Client(c.calls + c.wait + "call GetDBManager GetSystemDBInfo\n"));
    TakeReplies(seen, c.calls, close, "reply CloseSystemDB 0x00000000");
    TakeReplies(seen, c.calls, "call GetDBManager OpenSystemDB ", "reply OpenSystemDB 0x00000000");
    for (std::string& line : seen) line = std::regex_replace(line, kBracedGuid, "G");
    ASSERT_EQ(seen.size(), c.events.size() + 1) << ::testing::PrintToString(seen);
    EXPECT_EQ(Lines(seen.begin(), seen.end() - 1), c.events);
    EXPECT_EQ(seen.back().back(), c.open) << seen.back();
  }
}

TEST_F(DatabaseManager, UpgradesAreAskedOfEveryClientAndTheLastAnswerCounts) {
  // An old database at start with nobody to ask is upgraded.
  dbfixture::WriteVersion1Fixture(Host(Data("Default")) / "DBInfo.db");
  for (const char* name : {"Old1", "Old2", "Old3"}) dbfixture::WriteVersion1Fixture(Host(Data(name)) / "DBInfo.db");
  Start();
  Lines seen = Seen(Client("call GetDBManager GetDataDBInfo\n"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].back(), '1');
  EXPECT_EQ(test::SqliteFile(Host(Data("Default")) / "DBInfo.db").Rows("SELECT BaseAppDBVersion, DusklaneDBVersion FROM DBInfo"),
            (Rows{{"3", "4"}}));

  struct Case {
    const char* folder;
    const char* answer;
    char opened;
  };
  for (const Case& c : {Case{"Old1", "1", '1'}, Case{"Old2", "0", '0'}}) {
    SCOPED_TRACE(c.folder);
    seen = Seen(Client(std::string("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=") + c.answer + "\n" +
                       OpenDatabase(c.folder, Data(c.folder)) + kWaitOpened + "call GetDBManager GetLastDataDBError\n"));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[3], "ISrvPrepareDBEvents.OnAllowAction 1");
    EXPECT_EQ(seen[4].back(), c.opened);
  }
  EXPECT_EQ(QuotedWords(seen[5])[0],
            "Unable to upgrade database tables. Reason: The application database is out of date. To work with this "
            "database you must upgrade it.");
  test::SqliteFile refused(Host(Data("Old2")) / "DBInfo.db");
  EXPECT_EQ(refused.Rows("SELECT BaseAppDBVersion, DusklaneDBVersion FROM DBInfo"), (Rows{{"1", "1"}}));
  EXPECT_EQ(refused.Value("SELECT COUNT(*) FROM pragma_table_info('scheduled_events') WHERE name = 'CopyID'"), "1");

  // Two clients: the first says yes (and takes its time), the second no.
  // They are asked one after the other, in the order they registered.
  const auto first = Background("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=1 delay=700\n"
                                "expect 1 ISrvDataDBEvents.OnAfterDBOpen timeout=20000\n");
  ASSERT_TRUE(WaitFor([&] {
    const std::string text = test::ReadFile(first);
    return text.find("reply Connect 0x00000000") != std::string::npos &&
           std::count(text.begin(), text.end(), '\n') >= 6;
  })) << test::ReadFile(first);
  const auto second = Background("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=0\n" +
                                 OpenDatabase("Old3", Data("Old3")) + kWaitOpened);
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(first).find("OnAllowAction") != std::string::npos; }));
  EXPECT_EQ(test::ReadFile(second).find("OnAllowAction"), std::string::npos);
  ASSERT_EQ(WaitExit(background[1]), 0);
  ASSERT_EQ(WaitExit(background[0]), 0);
  background.clear();
  for (const auto& output : {first, second}) {
    seen = Seen(SplitLines(test::ReadFile(output)));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "ISrvPrepareDBEvents.OnAllowAction 1"), 1);
    EXPECT_EQ(seen.back().substr(seen.back().size() - 2), " 0") << seen.back();
  }
}

// A data database refused as damaged keeps its folder but is not used:
// the results methods answer the closed-database error and touch nothing.
TEST_F(DatabaseManager, ARefusedDataDatabaseIsNeitherReadNorWritten) {
  Start();
  Client(OpenDatabase("Dmg", Data("Dmg")) + kWaitOpened);
  Client(OpenDatabase("Default", Data("Default")) + kWaitOpened);
  const auto file = Host(Data("Dmg")) / "DBInfo.db";
  ZeroTablePage(file, "network_entries");
  const std::string before = test::ReadFile(file);
  const Lines seen = Seen(Client("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=0\n" +
                                 OpenDatabase("Dmg", Data("Dmg")) + kWaitOpened +
                                 "call GetExecutionResultsManager SynchronizeResults i:0\n"
                                 "ids gone 1 2\n"
                                 "call GetExecutionResultsManager DeleteResults $gone\n"));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 3].substr(seen[seen.size() - 3].size() - 2), " 0");  // refused
  EXPECT_EQ(seen[seen.size() - 2], "reply SynchronizeResults 0x8004A002 Read task execution results failed. Cannot "
                                   "perform this operation on a closed database");
  EXPECT_EQ(seen.back(), "reply DeleteResults 0x8004A002 Delete task execution results failed. Cannot perform this "
                         "operation on a closed database");
  EXPECT_TRUE(test::ReadFile(file) == before);
}

TEST_F(DatabaseManager, DamagedDatabasesAskAndOnlyTheSystemDatabaseIsRecreated) {
  Start();
  // A data database to damage, made by the server and closed again.
  Client(OpenDatabase("Dmg", Data("Dmg")) + kWaitOpened);
  Client(OpenDatabase("Default", Data("Default")) + kWaitOpened);
  ZeroTablePage(Host(Data("Dmg")) / "DBInfo.db", "network_entries");
  Lines seen = Seen(Client("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=1\n" +
                           OpenDatabase("Dmg", Data("Dmg")) + kWaitOpened + "call GetDBManager GetLastDataDBError\n"));
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "ISrvPrepareDBEvents.OnAllowAction 0"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "ISrvPrepareDBEvents.OnAllowAction 2"), 0);
  EXPECT_EQ(seen[seen.size() - 2].back(), '0');
  // (The engine's complaint spans lines; the reply starts with the text.)
  EXPECT_EQ(seen.back().rfind("reply GetLastDataDBError 0x00000000 \"Database is damaged. Error: ", 0), 0u)
      << seen.back();

  // A second system database, damaged the same way, is repaired or else
  // recreated as the client allows; the call returns after the last event.
  const std::string sys2 = Data("Sys2");
  const auto sys2File = Host(sys2) / "DBInfo.db";
  seen = Seen(Client("call GetDBManager OpenSystemDB s:\"" + sys2 + "\" i:0 i:1\n"));
  ASSERT_EQ(seen.back(), "reply OpenSystemDB 0x00000000");
  const std::string oldGuid = test::SqliteFile(sys2File).Value("SELECT GUID FROM DBInfo");
  Client("call GetDBManager OpenSystemDB s:\"" + kDataFolder + "\" i:0 i:1\n");
  ZeroTablePage(sys2File, "application_log");
  seen = Seen(Client("answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=1\n"
                     "call GetDBManager OpenSystemDB s:\"" + sys2 + "\" i:0 i:1\n"));
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0], "ISrvSystemDBEvents.OnBeforeSystemDBClose");
  EXPECT_EQ(seen[1], "ISrvSystemDBEvents.OnAfterSystemDBClose");
  EXPECT_EQ(seen[2], "ISrvSystemDBEvents.OnBeforeSystemDBOpen " + Quoted(sys2));
  EXPECT_EQ(seen[3], "ISrvPrepareDBEvents.OnAllowAction 0");
  EXPECT_EQ(seen[4], "ISrvPrepareDBEvents.OnAllowAction 2");
  EXPECT_EQ(seen[5].substr(seen[5].size() - 2), " 1");
  EXPECT_EQ(seen[6], "reply OpenSystemDB 0x00000000");
  const std::string newGuid = QuotedWords(seen[5])[1];
  EXPECT_TRUE(std::regex_match(newGuid, kBracedGuid));
  EXPECT_NE(newGuid, oldGuid);
  EXPECT_EQ(test::SqliteFile(sys2File).Value("SELECT GUID FROM DBInfo"), newGuid);

  // A system database of a newer version stays closed; the client reads why.
  const std::string newer = Data("SysNew");
  {
    std::filesystem::create_directories(Host(newer));
    test::SqliteFile file(Host(newer) / "DBInfo.db");
    file.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
              "'{0A1B2C3D-0000-1111-2222-333344445555}', ConfigDBVersion INTEGER);"
              "INSERT INTO DBInfo (ConfigDBVersion) VALUES (4);");
  }
  seen = Seen(Client("call GetDBManager OpenSystemDB s:\"" + newer + "\" i:0 i:1\n"
                     "call GetDBManager GetLastSystemDBError\ncall GetDBManager GetSystemDBInfo\n"));
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3].substr(seen[3].size() - 2), " 0");
  EXPECT_EQ(QuotedWords(seen[5], 1), Lines{kNewer});
  const QStringList openLog = DecodeLog(seen[5]);
  ASSERT_EQ(openLog.size(), 3);
  EXPECT_EQ(openLog[0].toStdString(), "== Open Database. Name: 'System Database'. Location: '" + newer + "'. ==");
  EXPECT_EQ(openLog[1], "Initializing database");
  EXPECT_EQ(openLog[2].toStdString(), kNewer);
  EXPECT_EQ(seen[6].back(), '0');
}

// Mended: when the models fail to load, the ones loaded before the failure
// are unloaded before the database closes, so no client is sent a tree of a
// database that is closed.
TEST_F(DatabaseManager, AFailedOpenLeavesNoModelLoaded) {
  Start();
  Client(OpenDatabase("CG", Data("CG")) + kWaitOpened);
  const std::string readFolder =
      "sleep 1500\nkeep cg GetNetworkManager GetCustomGroupingModel\ncall cg GetInitModelData null\n";
  // One custom-grouping folder and no entries, first without and then with a
  // trigger that refuses the network root the load adds last.
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    Client(OpenDatabase("Default", Data("Default")) + kWaitOpened);
    {
      test::SqliteFile file(Host(Data("CG")) / "DBInfo.db");
      file.Exec("DELETE FROM network_entries; DELETE FROM network_entry_links;"
                "INSERT INTO network_entry_links VALUES (1, -1, -1, 'Folder', 1, '2024-01-01T00:00:00.000', NULL);");
      if (refuse)
        file.Exec("CREATE TRIGGER refuse_entries BEFORE INSERT ON network_entries "
                  "BEGIN SELECT RAISE(ABORT, 'no entries here'); END;");
    }
    const Lines seen = Seen(Client(OpenDatabase("CG", Data("CG")) + kWaitOpened + readFolder));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[3].substr(seen[3].size() - 2), refuse ? " 0" : " 1");
    if (refuse)
      EXPECT_EQ(seen[5], "reply GetInitModelData 0x00000000 null");
    else
      EXPECT_NE(seen[5].find("46006F006C00640065007200"), std::string::npos) << seen[5];  // "Folder"
  }
}

// The schedule follows the data database: the tasks stored in it are loaded
// when it opens at start, so new ids come after theirs; closed, the schedule
// is unloaded and gives out no id; opened again, it is loaded again.
TEST_F(DatabaseManager, TheScheduleFollowsTheDataDatabase) {
  const std::string generate = "call GetScheduleManager GenerateServerID i:1\n";
  Start();
  EXPECT_EQ(Seen(Client(generate)), Lines{"reply GenerateServerID 0x00000000 1"});
  StopAndWait();
  test::SqliteFile(Host(Data("Default")) / "DBInfo.db")
      .Exec("INSERT INTO scheduled_events (EventType, Start, Finish, ServerID) "
            "VALUES (0, '2030-03-10T12:00:00.000', '2030-03-10T12:00:00.000', 41);");

  Start();
  const Lines seen = Seen(Client(generate + "call GetDBManager CloseDatabase\n"
                                 "expect 1 ISrvDataDBEvents.OnAfterDBClose timeout=20000\n" +
                                 generate + OpenDatabase("Default", Data("Default")) + kWaitOpened + generate));
  Lines ids;
  for (const std::string& line : seen)
    if (line.rfind("reply GenerateServerID ", 0) == 0) ids.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(ids, (Lines{"42", "-1", "42"}));
}

// The system database's folder holds no data database: an open that names
// it, in any spelling the server takes for that folder, or a create of a
// database named "Data" in its parent, is refused with the reason, and the
// system database's file stays as it was. Folders inside it hold data
// databases as before.
TEST_F(DatabaseManager, TheSystemDatabaseFolderIsNoDataDatabase) {
  Start();
  const auto systemFile = Host(kDataFolder) / "DBInfo.db";
  const auto schema = [&] {
    test::SqliteFile file(systemFile);
    return std::make_pair(file.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"),
                          file.Rows("SELECT * FROM DBInfo"));
  };
  const auto before = schema();
  const Lines defaultInfo = Seen(Client("call GetDBManager GetDataDBInfo\n"));
  struct Case {
    std::string how, name, folder;
  };
  const std::vector<Case> cases = {
      {"open as it is", "Data", kDataFolder},
      {"open in other letter case", "data", "c:\\programdata\\QUORLIN\\dusklane\\V5\\DATA"},
      {"open with a trailing backslash", "Data", kDataFolder + "\\"},
      // Windows drops a name's trailing dots and spaces.
      {"open with a trailing dot", "Data", kDataFolder + "."},
      {"open with a trailing space", "Data", kDataFolder + " "},
      {"open with trailing dots and spaces", "Data", kDataFolder + ". ."},
      {"open with a trailing dot and backslash", "Data", kDataFolder + ".\\"},
      {"open with a trailing space and backslash", "Data", kDataFolder + " \\"},
      {"open through a folder inside it", "Data", Data("Default") + "\\.."},
      {"create \"Data\" in C:\\ProgramData\\Quorlin\\Dusklane\\v5", "Data",
       "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string reason =
        "The database folder '" + c.folder + "' holds the system database and cannot hold a data database.";
    Lines output = Client(OpenDatabase(c.name, c.folder) + "call GetDBManager GetLastDataDBError\n" +
                          "call GetDBManager GetDataDBInfo\n");
    const auto refused = std::remove(output.begin(), output.end(), "reply OpenDatabase 0x8004A003 " + reason);
    EXPECT_EQ(output.end() - refused, 1) << ::testing::PrintToString(output);
    output.erase(refused, output.end());
    const Lines seen = Seen(output);
    // Nobody is told of a close or an open; the reason is the data
    // database's last error; the open data database stays open.
    ASSERT_GE(seen.size(), 2u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
    EXPECT_EQ(QuotedWords(seen[seen.size() - 2], 1), Lines{reason});
    EXPECT_EQ(seen.back(), defaultInfo[0]);
    EXPECT_EQ(schema(), before);
  }

  // A folder inside it is a data folder.
  const Lines seen = Seen(Client(OpenDatabase("Other", Data("Other")) + kWaitOpened));
  ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[3].rfind("ISrvDataDBEvents.OnAfterDBOpen \"Other\" " + Quoted(Data("Other")), 0), 0u) << seen[3];
  EXPECT_EQ(seen[3].substr(seen[3].size() - 2), " 1");
  EXPECT_NE(QuotedWords(seen[3])[2], test::SqliteFile(systemFile).Value("SELECT GUID FROM DBInfo"));
  EXPECT_EQ(schema(), before);
}

// The data database's folder holds no system database: an OpenSystemDB that
// names it, in any spelling the server takes for that folder (Windows drops
// a name's trailing dots and spaces), waiting for its step or not, or as the
// console's repair, is refused with the reason, also once the data database
// is closed (its file stays there). Nobody is told of a close or an open;
// the reason is the system database's last error; the system database stays
// open where it was, and the data file as it was. A folder inside it holds a
// system database as before. Before, the open succeeded: the data file took
// the log's table and both databases reported one GUID.
TEST_F(DatabaseManager, TheDataDatabaseFolderIsNoSystemDatabase) {
  Start();
  const auto dataFile = Host(Data("Default")) / "DBInfo.db";
  const auto schema = [&] {
    test::SqliteFile file(dataFile);
    return std::make_pair(file.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"),
                          file.Rows("SELECT * FROM DBInfo"));
  };
  const auto before = schema();
  const Lines systemInfo = Seen(Client("call GetDBManager GetSystemDBInfo\n"));
  ASSERT_EQ(systemInfo.size(), 1u);
  const std::string folder = Data("Default");
  struct Case {
    std::string how, folder, shown, flags;
  };
  const std::vector<Case> cases = {
      {"as it is", folder, folder, "i:0 i:1"},
      {"in other letter case", "c:\\PROGRAMDATA\\quorlin\\Dusklane\\v5\\data\\default",
       "c:\\PROGRAMDATA\\quorlin\\Dusklane\\v5\\data\\default", "i:0 i:1"},
      {"with a trailing backslash", folder + "\\", folder, "i:0 i:1"},
      {"with a trailing dot", folder + ".", folder + ".", "i:0 i:1"},
      {"with a trailing space", folder + " ", folder + " ", "i:0 i:1"},
      {"with trailing dots and spaces", folder + ". .", folder + ". .", "i:0 i:1"},
      {"with a trailing dot and backslash", folder + ".\\", folder + ".", "i:0 i:1"},
      {"with a trailing space and backslash", folder + " \\", folder + " ", "i:0 i:1"},
      {"through a folder inside it", folder + "\\Log\\..", folder + "\\Log\\..", "i:0 i:1"},
      {"without waiting", folder, folder, "i:0 i:0"},
      {"as the console's repair", folder, folder, "i:1 i:1"},
  };
  const auto refused = [&](const Case& c) {
    SCOPED_TRACE(c.how);
    const std::string reason =
        "The database folder '" + c.shown + "' holds the data database and cannot hold the system database.";
    const Lines seen = Seen(Client("call GetDBManager OpenSystemDB s:" + Quoted(c.folder) + " " + c.flags + "\n" +
                                   "call GetDBManager GetLastSystemDBError\ncall GetDBManager GetSystemDBInfo\n"));
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[0], "reply OpenSystemDB 0x8004A003 " + reason);
    EXPECT_EQ(QuotedWords(seen[1], 1), Lines{reason});
    EXPECT_EQ(seen[2], systemInfo[0]);
    EXPECT_EQ(schema(), before);
  };
  for (const Case& c : cases) refused(c);
  // Closed, the data database's file is still there.
  Client("call GetDBManager CloseDatabase\nexpect 1 ISrvDataDBEvents.OnAfterDBClose timeout=20000\n");
  refused(cases[0]);
  refused(cases[3]);

  // A refused attempt, also with the system database closed, makes the
  // folder no system database's: the data database opens there again.
  Lines seen = Seen(Client("call GetDBManager CloseSystemDB\n"
                           "expect 1 ISrvSystemDBEvents.OnAfterSystemDBClose timeout=20000\n"
                           "call GetDBManager OpenSystemDB s:" + Quoted(folder) + " i:0 i:1\n" +
                           OpenDatabase("Default", folder) + kWaitOpened));
  EXPECT_EQ(std::count(seen.begin(), seen.end(),
                       "reply OpenSystemDB 0x8004A003 The database folder '" + folder +
                           "' holds the data database and cannot hold the system database."),
            1)
      << ::testing::PrintToString(seen);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().rfind("ISrvDataDBEvents.OnAfterDBOpen \"Default\" " + Quoted(folder), 0), 0u) << seen.back();
  EXPECT_EQ(seen.back().substr(seen.back().size() - 2), " 1");

  // A folder inside it is another folder.
  const std::string inside = folder + "\\Log";
  seen = Seen(Client("call GetDBManager OpenSystemDB s:" + Quoted(inside) + " i:0 i:1\n"));
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[1].rfind("ISrvSystemDBEvents.OnAfterSystemDBOpen " + Quoted(inside), 0), 0u) << seen[1];
  EXPECT_EQ(seen[1].substr(seen[1].size() - 2), " 1");
  EXPECT_EQ(schema(), before);
}

// A server whose data database can run a task on PC11: the agent beside the
// server and a module on PC11 that answers every command.
const std::string kTargetNetwork = std::string(kNetwork) + "\n[machine PC11]\naddress = {net}.11\ntrusted = ADMIN\n";

class DatabaseSwitch : public DatabaseManager {
 protected:
  DatabaseSwitch() : DatabaseManager(kTargetNetwork.c_str()) {}

  void SetUp() override {
    DatabaseManager::SetUp();
    test::StageAgentFolders(InstallFolder(net), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    std::filesystem::create_directories(net.Root("PC11") / "test-modules");
    test::WriteFile(net.Root("PC11") / "test-modules" / "CorvaneModule.script",
                    "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1\n");
  }

  // Makes the data database in Folder with PC11 in its inventory and in the
  // machine queue of its task 1 (made later), while the server does not
  // hold it.
  void MakeDatabaseWithPC11(const std::string& Folder) {
    std::filesystem::create_directories(Host(Folder));
    fakeclient::TFakeClientProcess probe(INVENTORY_PROBE, net.folder() / "probe.out",
                                         {"--no-com", "--data", Host(Folder).string()});
    probe.Send("open data\nadd group WORKGROUP Network\nadd machine PC11 Network/WORKGROUP\n"
               "queue 1 Network/WORKGROUP/PC11\nquit\n");
    ASSERT_EQ(probe.Wait(), 0) << probe.Output();
    ASSERT_EQ(probe.Output().find("error"), std::string::npos) << probe.Output();
  }
};

// The open data database's folder moved away, a client opens another: the
// old one closes all the same (the log says once that its folder was gone)
// and the other opens with its schedule. Its task is listed and, with the
// old folder back, Run Now runs it on PC11 and writes its results there.
// Before, the close failed after it had unloaded the schedule: the other
// database did not open, the old one was still named open, and no task was
// listed or run until a restart.
TEST_F(DatabaseSwitch, ASwitchAwayFromAMissingFolderOpensTheOtherWithItsSchedule) {
  const std::string other = Data("Other");
  MakeDatabaseWithPC11(other);
  Start();
  const std::string createTask =
      "task t caption=\"Lock the desks\" start=+3600 SessionID=new ActionType=9\n"
      "call GetScheduleManager CreateEvent $t\n";
  Lines seen = Seen(Client(OpenDatabase("Other", other) + kWaitOpened + createTask +
                           OpenDatabase("Default", Data("Default")) +
                           "expect 2 ISrvDataDBEvents.OnAfterDBOpen timeout=20000\n"));
  ASSERT_NE(std::find(seen.begin(), seen.end(), "reply CreateEvent 0x00000000 1"), seen.end())
      << ::testing::PrintToString(seen);
  ASSERT_EQ(seen.back().substr(seen.back().size() - 2), " 1") << seen.back();

  const auto away = Host(kDataFolder) / "Default.away";
  std::filesystem::rename(Host(Data("Default")), away);
  seen = Seen(Client(OpenDatabase("Other", other) + kWaitOpened));
  for (std::string& line : seen) line = std::regex_replace(line, kBracedGuid, "G");
  EXPECT_EQ(seen, (Lines{"ISrvDataDBEvents.OnBeforeDBClose", "ISrvDataDBEvents.OnAfterDBClose",
                         "ISrvDataDBEvents.OnBeforeDBOpen \"Other\" " + Quoted(other),
                         "ISrvDataDBEvents.OnAfterDBOpen \"Other\" " + Quoted(other) + " \"G\" 1"}));
  const Lines output = Client("call GetDBManager GetDataDBInfo\ncall GetScheduleManager GetServerEvents\n");
  seen = Seen(output);
  ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(output);
  EXPECT_EQ(std::regex_replace(seen[0], kBracedGuid, "G"),
            "reply GetDataDBInfo 0x00000000 \"Other\" " + Quoted(other) + " \"G\" 1");
  EXPECT_EQ(seen[1].rfind("reply GetServerEvents 0x00000000", 0), 0u) << seen[1];
  Lines events;
  for (const std::string& line : output)
    if (line.rfind("event ", 0) == 0) events.push_back(line.substr(0, line.find(' ', 6)));
  EXPECT_EQ(events, Lines{"event ServerID=1"}) << ::testing::PrintToString(output);
  // Nothing was made where the folder was.
  EXPECT_FALSE(std::filesystem::exists(Host(Data("Default"))));
  std::filesystem::rename(away, Host(Data("Default")));

  Client("sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
         "ids now 1\ncall GetScheduleManager ExecuteEvents $now\n"
         "expect 1 ISrvExecutionResultsManagerEvents.OnNewResults timeout=60000\n");
  EXPECT_EQ(test::SqliteFile(Host(other) / "DBInfo.db")
                .Value("SELECT group_concat(MachineName || '=' || Status) FROM task_execution_result_details"),
            "PC11=0");
  EXPECT_EQ(test::SqliteFile(Host(Data("Default")) / "DBInfo.db").Value("SELECT COUNT(*) FROM task_execution_results"),
            "0");
  const Rows gone = LogRows("message LIKE '%cannot be found%'");
  ASSERT_EQ(gone.size(), 1u) << ::testing::PrintToString(LogRows());
  EXPECT_EQ(gone[0][2], "1");
  EXPECT_EQ(gone[0][3], "Close Database");
  EXPECT_EQ(gone[0][4], "'Default' database was closed. The database folder '" + Data("Default") +
                            "' cannot be found.");
}

}  // namespace
