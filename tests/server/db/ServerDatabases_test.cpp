// The control server's databases: the data database's schema as a new file
// gets it, and as every older layout is brought up to it.
#include "TBaseApplicationDBProvider_Unit.h"
#include "TDusklaneDBProvider_Unit.h"
#include "TServerDatabaseManager_Unit.h"

#include "DataFixtures.h"
#include "SqliteFile.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include "com/ComArguments.h"
#include "com/ComErrors.h"

#include <QCoreApplication>

#include <regex>
#include <set>

namespace {

using namespace dbfixture;

using Rows = std::vector<std::vector<std::string>>;

// Matches a GUID in upper-case hex with braces, in 8-4-4-4-12 groups. The tests check the DBInfo
// GUID and each task's SessionID against it.
const std::regex BracedGuid("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");

// The current tables as the issue of this schema lists them: name, type,
// NOT NULL.
const std::vector<std::pair<std::string, std::string>> CurrentTables = {
    {"network_entries",
     "id INTEGER 1; parent_id INTEGER 0; name VARCHAR(80) 1; dns_name VARCHAR(255) 0; object_guid VARCHAR(80) 0; "
     "type INTEGER 1; links_count INTEGER 1; user_name VARCHAR(80) 0; password VARCHAR(255) 0; "
     "mac_address VARCHAR(17) 0; ip_address INTEGER 0; created TIMESTAMP 1; last_modified TIMESTAMP 0; "},
    {"network_entry_links",
     "id INTEGER 1; parent_id INTEGER 1; network_entry_id INTEGER 0; name VARCHAR(80) 0; link_view INTEGER 0; "
     "created TIMESTAMP 1; last_modified TIMESTAMP 0; "},
    {"scheduled_events",
     "ID INTEGER 1; ParentID INTEGER 0; EventType INTEGER 0; Start TIMESTAMP 0; Finish TIMESTAMP 0; "
     "Options INTEGER 0; Caption VARCHAR(255) 0; RecurrenceIndex INTEGER 0; RecurrenceInfo BLOB 0; "
     "ResourceID BLOB 0; Location VARCHAR(255) 0; Message VARCHAR(255) 0; ReminderDate TIMESTAMP 0; "
     "ReminderMinutes INTEGER 0; State INTEGER 0; ActualStart TIMESTAMP 0; ActualFinish TIMESTAMP 0; "
     "ServerID INTEGER 0; ActionType INTEGER 0; SessionID VARCHAR(40) 0; ShutdownEnableTimeout BOOLEAN 0; "
     "ShutdownTimeOut INTEGER 0; ShutdownShowDialog BOOLEAN 0; ShutdownAllowCancel BOOLEAN 0; "
     "ShutdownShowMessage BOOLEAN 0; ShutdownMessage VARCHAR(255) 0; ShutdownForceOperation BOOLEAN 0; "
     "SendMsgSender VARCHAR(80) 0; SendMsgMessage VARCHAR(255) 0; SendMsgAutoClose BOOLEAN 0; "
     "SendMsgAutoCloseTimeout INTEGER 0; EmailOverrideNotifications BOOLEAN 0; EmailEnable BOOLEAN 0; "
     "EmailIncludeMachineResults BOOLEAN 0; EmailMachineResultTypes INTEGER 0; EmailOverrideRecipients BOOLEAN 0; "
     "EmailSendTo VARCHAR(255) 0; EmailSendCc VARCHAR(255) 0; EmailSendBcc VARCHAR(255) 0; "},
    {"task_execution_results",
     "ID INTEGER 1; TaskID INTEGER 1; StartDate TIMESTAMP 1; OperationType INTEGER 1; Status INTEGER 1; "
     "MachinesCount INTEGER 1; ErrorsCount INTEGER 1; WarningsCount INTEGER 1; CancelCount INTEGER 1; "},
    {"task_execution_result_details",
     "ID INTEGER 1; ResultID INTEGER 1; TimeOfCompletion TIMESTAMP 1; GroupName VARCHAR(80) 1; "
     "MachineName VARCHAR(80) 1; Status INTEGER 1; StatusDescription VARCHAR(512) 0; "},
};

// Members are built in declaration order. Machine comes first, then Root, and Folder is made from
// Root.path(), so Root must stay declared above Folder. Each test gets a new temporary root and a
// new manager.
class ServerDatabases : public ::testing::Test {
 protected:
  // A Qt application object must exist before Qt types are used. It is made once per suite and
  // outlives every test. QCoreApplication keeps references to argc and argv, so these are static
  // too.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "server_db_schema_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  // The manager class is registered before the factory is asked for one. The static_cast relies on
  // that registration returning a TServerDatabaseManager. TearDown frees it after every test,
  // whether it passed or not.
  void SetUp() override {
    RegisterServerDatabaseManager();
    Manager = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
  }
  void TearDown() override { FreeDatabaseManager(); }

  QString Dir() const { return QString::fromStdString(Folder.string()); }
  // The file the manager creates or upgrades inside Folder. The tests read it through their own
  // SQLite connection.
  std::filesystem::path File() const { return Folder / "DBInfo.db"; }

  // Opens a new connection on each call and lists the columns in cid order. For example, an id
  // INTEGER NOT NULL column becomes "id INTEGER 1; ". "notnull" is quoted because NOTNULL is an
  // SQLite keyword.
  std::string Layout(const std::string& Table) {
    test::SqliteFile F(File());
    std::string Text;
    for (auto& R : F.Rows("SELECT name, type, \"notnull\" FROM pragma_table_info('" + Table + "')"))
      Text += R[0] + " " + R[1] + " " + R[2] + "; ";
    return Text;
  }

  // Writes a DBInfo row with the given base and task provider versions into File(), so the open
  // treats the file as that older layout.
  void WriteDBInfo(int Base, int Tasks) { dbfixture::WriteDBInfo(File(), Base, Tasks); }
  void WriteVersion1Fixture() { dbfixture::WriteVersion1Fixture(File()); }

  test::ScopedMachineRoot Machine;
  test::TempFolder Root{"dusklane-server-db"};
  std::filesystem::path Folder = Root.path() / "Default";
  TServerDatabaseManager* Manager = nullptr;
};

// The folder holds no database yet, so the open creates the file. The manager closes it before the
// file is inspected through a second connection.
TEST_F(ServerDatabases, NewDataDatabaseHasTheCurrentSchema) {
  Manager->OpenDataDatabase("Default", Dir(), false);
  EXPECT_TRUE(Manager->GetDataDatabase()->IsOpen());
  Manager->CloseDataDatabase();

  for (const auto& [Table, Columns] : CurrentTables) EXPECT_EQ(Layout(Table), Columns) << Table;
  test::SqliteFile F(File());
  // Counted separately so a missing trailing column is caught even if the layout loop is changed.
  EXPECT_EQ(F.Value("SELECT count(*) FROM pragma_table_info('scheduled_events')"), "39");
  std::set<std::string> Indexes;
  // Indexes that SQLite makes for keys and UNIQUE constraints have NULL sql, so this keeps only
  // the explicitly created ones.
  for (auto& R : F.Rows("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL")) Indexes.insert(R[0]);
  EXPECT_EQ(Indexes, (std::set<std::string>{"network_entries_idxID", "network_entry_links_idxID",
                                            "scheduled_events_idxID", "task_execution_results_idxID",
                                            "task_execution_results_idxTaskID",
                                            "task_execution_results_idxStartDate",
                                            "task_execution_result_details_idxID",
                                            "task_execution_result_details_idxResultID"}));
  auto Info = F.Rows("SELECT GUID, BaseAppDBVersion, DusklaneDBVersion FROM DBInfo");
  ASSERT_EQ(Info.size(), 1u);
  EXPECT_TRUE(std::regex_match(Info[0][0], BracedGuid)) << Info[0][0];
  // A new file records the highest version of each provider: 3 for the base provider and 4 for the
  // task provider, the same limits the next test treats as good.
  EXPECT_EQ(Info[0][1], "3");
  EXPECT_EQ(Info[0][2], "4");
  // The primary keys keep their rows' ids, and the task ids count up.
  F.Exec("INSERT INTO scheduled_events (Caption) VALUES ('a'), ('b');");
  // The rows get no ID from the insert, so 1 and 2 show the key is assigned automatically from
  // one.
  EXPECT_EQ(F.Value("SELECT group_concat(ID) FROM scheduled_events"), "1,2");
}

// Each provider accepts versions 1 through Good. Anything outside that range, including 0 and
// negatives, throws EDBProviderError with the fixed text below.
TEST_F(ServerDatabases, UnknownProviderVersionsAreRefused) {
  struct Case {
    std::unique_ptr<TAbstractDBProvider> Provider;
    std::vector<int> Bad;
    int Good;
  };
  std::vector<Case> Cases;
  Cases.push_back({std::make_unique<TDusklaneDBProvider>(), {0, 5, -1}, 4});
  Cases.push_back({std::make_unique<TBaseApplicationDBProvider>(), {0, 4}, 3});
  for (auto& C : Cases) {
    for (int Version : C.Bad) {
      QStringList Names;
      try {
        C.Provider->GetTableNames(Names, Version);
        // Reached only when GetTableNames returned for a bad version instead of throwing.
        ADD_FAILURE() << C.Provider->ClassName().toStdString() << " version " << Version;
      } catch (const EDBProviderError& E) {
        EXPECT_STREQ(E.what(), "Invalid database provider version");
      }
    }
    for (int Version = 1; Version <= C.Good; ++Version) {
      QStringList Names;
      C.Provider->GetTableNames(Names, Version);
      EXPECT_FALSE(Names.isEmpty());
    }
  }
}

// A version 1 file reaches base 3 and task 4 in a single open. Row data is carried into the
// renamed and new columns, and the stored GUID is kept.
TEST_F(ServerDatabases, VersionOneDatabaseIsUpgradedInOneOpen) {
  WriteVersion1Fixture();
  Manager->OpenDataDatabase("Default", Dir(), false);
  Manager->CloseDataDatabase();

  for (const auto& [Table, Columns] : CurrentTables) EXPECT_EQ(Layout(Table), Columns) << Table;
  test::SqliteFile F(File());
  EXPECT_EQ(F.Rows("SELECT BaseAppDBVersion, DusklaneDBVersion, GUID FROM DBInfo"),
            (Rows{{"3", "4", "{0A1B2C3D-0000-1111-2222-333344445555}"}}));
  // ServerID takes each task's ID, and one old message fills both ShutdownMessage and
  // SendMsgMessage. The rows show time-outs being set on or left NULL depending on the stored
  // values.
  EXPECT_EQ(F.Rows("SELECT ID, ServerID, Caption, ActionType, ShutdownEnableTimeout, ShutdownTimeOut, "
                   "SendMsgAutoClose, SendMsgAutoCloseTimeout, ShutdownMessage, SendMsgMessage, "
                   "EmailOverrideNotifications FROM scheduled_events ORDER BY ID"),
            (Rows{{"3", "3", "Night", "0", "1", "30", "1", "30", "Going down", "Going down", "0"},
                  {"8", "8", "Noon", "5", "NULL", "0", "NULL", "0", "Lunch", "Lunch", "0"},
                  {"9", "9", "Later", "10", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "0"}}));
  // Each upgraded task gets its own SessionID, so three rows must give three distinct braced
  // GUIDs.
  std::set<std::string> Sessions;
  for (auto& R : F.Rows("SELECT SessionID FROM scheduled_events")) {
    EXPECT_TRUE(std::regex_match(R[0], BracedGuid)) << R[0];
    Sessions.insert(R[0]);
  }
  EXPECT_EQ(Sessions.size(), 3u);
  EXPECT_EQ(F.Rows("SELECT ID, CancelCount, WarningsCount FROM task_execution_results"), (Rows{{"5", "0", "1"}}));
  EXPECT_EQ(F.Rows("SELECT GroupName, MachineName, StatusDescription FROM task_execution_result_details ORDER BY ID"),
            (Rows{{"WORKGROUP", "PC1", "done"}, {"CORP", "PC2", "no answer"}}));
  EXPECT_EQ(F.Rows("SELECT id, name, dns_name, mac_address, ip_address FROM network_entries"),
            (Rows{{"1", "PC1", "pc1.corp.test", "00-11-22-33-44-55", "NULL"}}));
  // Column 10 is the eleventh position, which is where CurrentTables places ip_address, so the
  // rebuilt table keeps the current column order.
  EXPECT_EQ(F.Value("SELECT cid FROM pragma_table_info('network_entries') WHERE name='ip_address'"), "10");
  EXPECT_EQ(F.Rows("SELECT id, network_entry_id FROM network_entry_links"), (Rows{{"7", "1"}}));
  // The indexes came back with the rebuilt tables.
  EXPECT_EQ(F.Value("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), "8");
  // New tasks and results continue after the stored ids.
  F.Exec("INSERT INTO scheduled_events (Caption) VALUES ('next');");
  // The stored IDs go up to 9, so the next automatic ID is 10 rather than restarting after the
  // rebuild.
  EXPECT_EQ(F.Value("SELECT max(ID) FROM scheduled_events"), "10");
}

// The file already claims base 2 and task 3. Only the steps past those versions may run, which the
// task row below is built to reveal.
TEST_F(ServerDatabases, LaterVersionsRunOnlyTheirOwnSteps) {
  WriteDBInfo(2, 3);
  {
    test::SqliteFile F(File());
    F.Exec(OldEntries("VARCHAR(255)"));
    F.Exec(V3Events);
    // Step 1 to 2 would switch the time-out on for this task.
    F.Exec("INSERT INTO scheduled_events (ID, Caption, ActionType, LabelColor, EnableTimeOut, TimeOut, Sender, "
           "EmailOverrideSettings, CopyID) VALUES (4, 'Kept', 2, 77, 0, 30, 'Admin', 1, 4);");
    F.Exec(OldResults);
    F.Exec(OldDetails);
  }
  Manager->OpenDataDatabase("Default", Dir(), false);
  // Copied before closing, because the log belongs to the open database object.
  const QStringList Log = Manager->GetDataDatabase()->OpenLog;
  Manager->CloseDataDatabase();

  // Even starting from a later version, every table ends up with the current layout.
  for (const auto& [Table, Columns] : CurrentTables) EXPECT_EQ(Layout(Table), Columns) << Table;
  test::SqliteFile F(File());
  EXPECT_EQ(F.Rows("SELECT ServerID, ShutdownEnableTimeout, ShutdownTimeOut, SendMsgSender, "
                   "EmailOverrideNotifications FROM scheduled_events"),
            (Rows{{"4", "0", "30", "Admin", "1"}}));
  EXPECT_EQ(F.Rows("SELECT dns_name FROM network_entries"), (Rows{{"pc1.corp.test"}}));
  EXPECT_TRUE(Log.contains(QStringLiteral("Database provider 'TDusklaneDBProvider' is out of date. Stored version: 3. "
                                          "Database version required: 4")))
      << Log.join('\n').toStdString();
}

// Task version 1 under base 3. The results table lets TaskID be NULL and holds such a row, so the
// final step cannot copy it into the NOT NULL column.
TEST_F(ServerDatabases, FailedUpgradeLeavesTheDatabaseAsItWas) {
  WriteDBInfo(3, 1);
  {
    test::SqliteFile F(File());
    F.Exec(OldEntries("VARCHAR(17)"));
    F.Exec("ALTER TABLE network_entries RENAME COLUMN fqdn TO dns_name; "
           "ALTER TABLE network_entries ADD COLUMN ip_address INTEGER;");
    F.Exec(V1Events);
    F.Exec("INSERT INTO scheduled_events (ID, Caption, ActionType, TimeOut) VALUES (1, 'x', 0, 30);");
    // A result that the current layout cannot take: the last step fails.
    F.Exec("CREATE TABLE task_execution_results (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, TaskID INTEGER, "
           "StartDate TIMESTAMP NOT NULL, OperationType INTEGER NOT NULL, Status INTEGER NOT NULL, "
           "MachinesCount INTEGER NOT NULL, ErrorsCount INTEGER NOT NULL, WarningsCount INTEGER NOT NULL);"
           "INSERT INTO task_execution_results VALUES (5, NULL, '2020-05-06T07:08:09.000', 3, 2, 4, 1, 1);");
    F.Exec(OldDetails);
  }
  // The failure reaches the caller as TDBOpenException, and the reason stays in LastError.
  EXPECT_THROW(Manager->OpenDataDatabase("Default", Dir(), false), TDBOpenException);
  EXPECT_TRUE(Manager->GetDataDatabase()->LastError.startsWith(QStringLiteral("Unable to upgrade database tables.")))
      << Manager->GetDataDatabase()->LastError.toStdString();
  test::SqliteFile F(File());
  // Both versions and both table shapes are as written. This shows the earlier, successful steps
  // were undone along with the failed one: 26 event columns still including LabelColor and CopyID,
  // and 8 result columns without CancelCount.
  EXPECT_EQ(F.Rows("SELECT BaseAppDBVersion, DusklaneDBVersion FROM DBInfo"), (Rows{{"3", "1"}}));
  EXPECT_EQ(F.Value("SELECT count(*) FROM pragma_table_info('scheduled_events')"), "26");
  EXPECT_EQ(F.Rows("SELECT ID, LabelColor, CopyID FROM scheduled_events"), (Rows{{"1", "NULL", "NULL"}}));
  EXPECT_EQ(F.Value("SELECT count(*) FROM pragma_table_info('task_execution_results')"), "8");
}

TEST_F(ServerDatabases, BothDatabasesOpenAndTellTheirListeners) {
  // One type serves as either listener kind. It records every open with its directory, and every
  // close.
  struct Listener : IDataDBListener, ISystemDBListener {
    void DatabaseOpened(TAbstractAppDataBase* Database) override { Events << "open " + Database->GetDirectory(); }
    void DatabaseClosed() override { Events << QStringLiteral("closed"); }
    QStringList Events;
  } Data, System;
  Manager->AddDataDBListener(&Data);
  Manager->AddSystemDBListener(&System);
  const QString SystemDir = QString::fromStdString((Root.path() / "Data").string());
  // The folder is passed with trailing separators, but GetDirectory below must return it without
  // them.
  Manager->OpenSystemDatabase(SystemDir + "//", false);
  Manager->OpenDataDatabase("Default", Dir(), false);
  EXPECT_EQ(Manager->GetSystemDatabase()->GetDatabaseName(), "System Database");
  EXPECT_EQ(Manager->GetSystemDatabase()->GetDirectory(), SystemDir);
  EXPECT_EQ(Manager->GetDataDatabase()->GetDatabaseName(), "Default");
  EXPECT_TRUE(std::filesystem::exists(Root.path() / "Data" / "DBInfo.db"));
  Manager->CloseDataDatabase();
  Manager->CloseSystemDatabase();
  // Each listener hears "closed" before its first "open". So an open reports a close first, even
  // when nothing was open.
  EXPECT_EQ(System.Events, (QStringList{"closed", "open " + SystemDir, "closed"}));
  EXPECT_EQ(Data.Events, (QStringList{"closed", "open " + Dir(), "closed"}));
  Manager->RemoveDataDBListener(&Data);
  Manager->RemoveSystemDBListener(&System);
}

// The working directory is moved into Root so that a relative folder, if wrongly taken, would be
// created where the check below would find it.
TEST_F(ServerDatabases, FoldersFromOutsideAreCheckedBeforeAnythingIsMade) {
  const std::filesystem::path Cwd = std::filesystem::current_path();
  std::filesystem::current_path(Root.path());
  struct Case {
    QString Folder;
    bool Accepted;
  };
  // Relative, drive-relative, parent-relative, network, control-character and empty folders are
  // refused. Drive-absolute paths and an absolute POSIX path are accepted.
  const std::vector<Case> Cases = {
      {"Data2", false},
      {"C:Data2", false},
      {"..\\Data2", false},
      {"\\\\PC1\\C$\\Data", false},
      {QString::fromStdString((Root.path() / "Bad").string()) + QChar(1) + "x", false},
      {QString::fromStdString((Root.path() / "Bad").string()) + "\nx", false},
      {"", false},
      {"C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Archive", true},
      {"c:/programdata/Other", true},
      {QString::fromStdString((Root.path() / "Posix").string()), true},
  };
  for (const Case& C : Cases) {
    if (!C.Accepted) {
      try {
        Manager->OpenDataDatabase("X", C.Folder, false);
        ADD_FAILURE() << C.Folder.toStdString();
      } catch (const TDBOpenException& E) {
        // A refused open reports the folder exactly as given. It keeps that folder as the
        // directory and leaves the database closed.
        const QString Expected = QStringLiteral("The database directory '%1' could not be accessed").arg(C.Folder);
        EXPECT_EQ(E.Message(), Expected);
        EXPECT_EQ(Manager->GetDataDatabase()->LastError, Expected);
        EXPECT_EQ(Manager->GetDataDatabase()->GetDirectory(), C.Folder);
        EXPECT_FALSE(Manager->GetDataDatabase()->IsOpen());
      }
    } else {
      Manager->OpenDataDatabase("X", C.Folder, false);
      Manager->CloseDataDatabase();
    }
    // The standalone check must agree with what the open actually did for the same folder.
    EXPECT_EQ(IsAcceptableDatabaseFolder(C.Folder), C.Accepted) << C.Folder.toStdString();
  }
  // Restored before listing Root so the listing and later tests do not depend on the changed
  // working directory.
  std::filesystem::current_path(Cwd);
  // Only the accepted folders exist: nothing was made for the others.
  std::set<std::string> Made;
  // Only Posix appears. Refused folders left nothing behind, and "Default" was never opened in
  // this test.
  for (auto& Entry : std::filesystem::directory_iterator(Root.path())) Made.insert(Entry.path().filename().string());
  EXPECT_EQ(Made, (std::set<std::string>{"Posix"}));
  // Drive paths resolve under Machine's drives/C tree. The lower-case path may keep its case or be
  // folded, so either location counts.
  EXPECT_TRUE(std::filesystem::exists(Machine / "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/Archive/DBInfo.db"));
  EXPECT_TRUE(std::filesystem::exists(Machine / "drives/C/ProgramData/Other/DBInfo.db") ||
              std::filesystem::exists(Machine / "drives/C/programdata/Other/DBInfo.db"));
}

}  // namespace

// A folder a caller names is a drive path of this machine, judged as the
// open resolves it. An absolute POSIX path, which the administrator of the
// server may use, and every network form, which the open never takes as a
// folder of the machine, are refused with the text of a folder that cannot
// be accessed.
TEST(CallerDatabaseFolders, OnlyPathsOfTheMachineAreTaken) {
  // Drive paths in the cases resolve under this temporary machine root for the length of the test.
  test::ScopedMachineRoot Machine;
  struct Case {
    QString Folder;
    bool Accepted;
  };
  // Dot segments are accepted after a drive letter but not in network forms. The two N cases set
  // the length limit: "C:\" plus 252 characters is 255 in all and is taken, while 256 is refused.
  const std::vector<Case> Cases = {
      {"C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Archive", true},
      {"d:/Data", true},
      {"C:\\..\\..\\Data", true},
      {"C:/Data/./x/../../..", true},
      {"C:\\" + QString(252, QLatin1Char('N')), true},
      {"C:\\" + QString(253, QLatin1Char('N')), false},
      {"\\\\PC1\\C$\\Data", false},
      {"\\\\127.0.0.1\\c$\\x", false},
      {"//PC1/Share", false},
      {"//h/s/../../tmp/x", false},
      {"\\\\h\\s\\..\\..\\tmp\\x", false},
      {"\\\\?\\C:\\x", false},
      {"//?/C:/x", false},
      {"\\\\.\\C:\\x", false},
      {"/tmp/x", false},
      {"Data", false},
      {"..\\Data", false},
      {"C:Data", false},
      {"C:", false},
      {"\\\\PC1", false},
      {"\\\\PC1\\", false},
      {"\\\\\\Share", false},
      {"C:\\Data\nx", false},
      {"", false},
  };
  for (const Case& C : Cases) {
    try {
      // Returning normally means the folder was accepted. A refusal arrives as EOleSysError
      // carrying E_ARGUMENT_REFUSED.
      CheckCallerDatabaseFolder(C.Folder);
      EXPECT_TRUE(C.Accepted) << C.Folder.toStdString();
    } catch (const EOleSysError& E) {
      EXPECT_FALSE(C.Accepted) << C.Folder.toStdString();
      EXPECT_EQ(E.ErrorCode, E_ARGUMENT_REFUSED) << C.Folder.toStdString();
      // The message text is compared only for folders of at most 255 characters, so the
      // 256-character case checks just the error code.
      if (C.Folder.size() <= 255) {
        EXPECT_EQ(E.Message(), QStringLiteral("The database directory '%1' could not be accessed").arg(C.Folder));
      }
    }
  }
}
