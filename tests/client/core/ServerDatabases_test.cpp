// The client's databases following the real Tarnhub.exe (ADMIN's service)
// through the database sinks: the result cache of the open data database
// filled from the server, closed before the server closes its database,
// another folder's cache and the server's open failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "ClientCoreTestSupport.h"
#include "DamagedDataDatabase.h"
#include "FakeClientProcess.h"
#include "FileUtils_Unit.h"
#include "MessageBoxAnswers.h"
#include "SqliteFile.h"
#include "TClientDatabaseManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

using namespace clienttest;
namespace fs = std::filesystem;

namespace {

const std::string kDataFolder = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data";

std::string OpenDatabase(const std::string& Name, const std::string& Path, int ForceRepair = 0) {
  return "connect\ncall GetDBManager OpenDatabase s:\"" + Name + "\" s:\"" + Path + "\" i:" +
         std::to_string(ForceRepair) + "\n";
}

class ServerDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    StartClientProcess();
    admin.emplace();
  }
  void TearDown() override {
    if (app) FreeApplication();
    admin.reset();
  }
  fs::path Host(const std::string& WindowsPath) const {
    std::string rest = WindowsPath.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return admin->net.Root("ADMIN") / "drives" / "C" / rest;
  }
  // The client's application object with its system database, connected.
  void Connect() {
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    databases = ClientDatabaseManager();
    ReConnect();
  }
  void ReConnect() { ASSERT_TRUE(ConnectController(*app->Controller)); }
  void RunClient(const std::string& Script, const std::string& Reply) {
    fakeclient::TFakeClientProcess client(FAKE_CLIENT, admin->net.folder() / "fake.out");
    ASSERT_TRUE(client.Started());
    client.Send(Script);
    // The server calls the sinks before it answers: their calls run here.
    ASSERT_TRUE(WaitUntil([&] { return client.WaitFor("reply " + Reply, 1, 0); })) << client.Output();
  }
  std::vector<std::vector<std::string>> CacheRows(const std::string& SQL) {
    test::SqliteFile file(HostPath(databases->GetCacheDatabase()->GetDirectory()) / "DBInfo.db");
    return file.Rows(SQL);
  }

  std::optional<OnAdmin> admin;
  TDusklaneApplication* app = nullptr;
  TClientDatabaseManager* databases = nullptr;
};

TEST_F(ServerDatabases, TheCacheHoldsTheServersResultsOnceAndFollowsItsDatabase) {
  // Results seeded while the server is stopped: two runs, three details,
  // one of them without a description.
  ASSERT_TRUE(admin->Control("start"));
  ASSERT_TRUE(admin->Control("stop"));
  {
    test::SqliteFile server(Host(kDataFolder + "\\Default") / "DBInfo.db");
    server.Exec(
        "INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
        "ErrorsCount, WarningsCount, CancelCount) VALUES (1, 7, '2026-12-13T10:00:00.000', 0, 0, 1, 0, 0, 0), "
        "(2, 7, '2026-12-13T11:00:00.000', 1, 2, 2, 1, 0, 0)");
    server.Exec(
        "INSERT INTO task_execution_result_details (ResultID, TimeOfCompletion, GroupName, MachineName, Status, "
        "StatusDescription) VALUES (1, '2026-12-13T10:00:05.000', 'WORKGROUP', 'T1', 0, NULL), "
        "(2, '2026-12-13T11:00:05.000', 'WORKGROUP', 'T1', 0, ''), "
        "(2, '2026-12-13T11:00:06.000', 'WORKGROUP', 'T2', 2, 'Access is denied.')");
  }
  ASSERT_TRUE(admin->Control("start"));
  Connect();

  TAbstractAppDataBase* cache = databases->GetCacheDatabase();
  ASSERT_TRUE(cache->IsOpen());
  const QString folder = cache->GetDirectory();
  EXPECT_TRUE(folder.startsWith(app->UserDataFolder + QStringLiteral("\\CachedData\\{"))) << folder.toStdString();
  EXPECT_TRUE(db::IsBracedGUID(folder.section(QLatin1Char('\\'), -1)));
  EXPECT_TRUE(fs::exists(HostPath(folder) / "DBInfo.db"));
  EXPECT_EQ(databases->RecentDatabases.value(0), QString::fromStdString(kDataFolder + "\\Default"));
  EXPECT_EQ(CacheRows("SELECT ServerID, ServerTaskID, Status FROM task_execution_results_cache ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"1", "7", "0"}, {"2", "7", "2"}}));
  EXPECT_EQ(CacheRows("SELECT ServerResultID, MachineName, StatusDescription FROM task_execution_result_details_cache "
                      "ORDER BY ID"),
            (std::vector<std::vector<std::string>>{
                {"1", "T1", "NULL"}, {"2", "T1", "NULL"}, {"2", "T2", "Access is denied."}}));

  // A reconnect fetches nothing twice.
  app->Controller->Disconnect();
  EXPECT_FALSE(cache->IsOpen());
  ReConnect();
  ASSERT_TRUE(cache->IsOpen());
  EXPECT_EQ(CacheRows("SELECT COUNT(*) FROM task_execution_results_cache"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_EQ(CacheRows("SELECT COUNT(*) FROM task_execution_result_details_cache"),
            (std::vector<std::vector<std::string>>{{"3"}}));

  // The server closes its database: the cache closes first.
  RunClient("connect\ncall GetDBManager CloseDatabase\n", "CloseDatabase 0x00000000");
  EXPECT_TRUE(WaitUntil([&] { return !cache->IsOpen(); }));

  // Another folder: its own cache, at the top of the recent list.
  const std::string archive = kDataFolder + "\\Archive";
  RunClient(OpenDatabase("Archive", archive), "OpenDatabase 0x00000000");
  ASSERT_TRUE(WaitUntil([&] { return cache->IsOpen(); }));
  EXPECT_NE(cache->GetDirectory(), folder);
  EXPECT_EQ(databases->RecentDatabases.value(0), QString::fromStdString(archive));
  EXPECT_EQ(databases->ServerDataDBName, QStringLiteral("Archive"));
}

TEST_F(ServerDatabases, AFailedOpenShowsTheServersErrorAndLogAndOpensNoCache) {
  ASSERT_TRUE(admin->Control("start"));
  Connect();
  TAbstractAppDataBase* cache = databases->GetCacheDatabase();
  ASSERT_TRUE(cache->IsOpen());
  // A file where the folder should be.
  fs::create_directories(Host(kDataFolder));
  std::ofstream(Host(kDataFolder + "\\Blocked")) << "x";
  TBoxAnswers boxes(QStringLiteral("OK"));
  fakeclient::TFakeClientProcess client(FAKE_CLIENT, admin->net.folder() / "fake.out");
  ASSERT_TRUE(client.Started());
  client.Send(OpenDatabase("Blocked", kDataFolder + "\\Blocked"));
  ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes.empty(); }));
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Database Open Error"));
  EXPECT_TRUE(boxes.Boxes[0].Text.startsWith(QStringLiteral("Cannot open 'Blocked' database. ")))
      << boxes.Boxes[0].Text.toStdString();
  EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("BASEAPP_ErrorMsg_32"));
  EXPECT_FALSE(cache->IsOpen());
  EXPECT_NE(databases->RecentDatabases.value(0), QString::fromStdString(kDataFolder + "\\Blocked"));
}

// The server's question before it repairs a damaged data database reaches
// the administrator through the prepare sink: Yes repairs and the cache
// opens, No leaves the database closed with the open error. A forced
// repair repairs without a question.
class DamagedDatabase : public ServerDatabases {
 protected:
  // The data database "Damaged" with rows under an index whose schema names
  // another column than the one it holds; the server has it closed.
  void Damage() {
    RunClient(OpenDatabase("Damaged", Path()), "OpenDatabase 0x00000000");
    ASSERT_TRUE(WaitUntil([&] { return databases->ServerDataDBName == QStringLiteral("Damaged"); }));
    RunClient("connect\ncall GetDBManager CloseDatabase\n", "CloseDatabase 0x00000000");
    // The cache closes before the server closes its database; the file is
    // changed once the server has let it go.
    ASSERT_TRUE(WaitUntil([&] { return !databases->GetCacheDatabase()->IsOpen(); }));
    ASSERT_TRUE(WaitUntil([&] { return !ServerDataOpen(); }));
    test::DamageDataDatabase(Host(Path()) / "DBInfo.db");
  }
  static std::string Path() { return kDataFolder + "\\Damaged"; }
  // Whether the server's data database is open, as GetDataDBInfo tells.
  bool ServerDataOpen() {
    fakeclient::TFakeClientProcess client(FAKE_CLIENT, admin->net.folder() / "info.out");
    client.Send("connect\ncall GetDBManager GetDataDBInfo\n");
    if (!WaitUntil([&] { return client.WaitFor("reply GetDataDBInfo", 1, 0); })) return true;
    const std::string output = client.Output();
    const std::string line = output.substr(output.find("reply GetDataDBInfo"));
    return line.substr(0, line.find('\n')).ends_with(" 1");
  }
};

TEST_F(DamagedDatabase, YesToTheRepairQuestionRepairsAndTheCacheOpens) {
  ASSERT_TRUE(admin->Control("start"));
  Connect();
  Damage();
  TBoxAnswers boxes(QStringLiteral("Yes"));
  RunClient(OpenDatabase("Damaged", Path()), "OpenDatabase 0x00000000");
  ASSERT_TRUE(WaitUntil([&] { return databases->GetCacheDatabase()->IsOpen(); })) << boxes.Boxes.size();
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Open Database"));
  EXPECT_EQ(boxes.Boxes[0].Text,
            QStringLiteral("The application database is corrupted.\n\r\n\rDo you want to repair the application "
                           "database now?"));
  EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("BASEAPP_RepairDatabase_32"));
  EXPECT_EQ(databases->ServerDataDBName, QStringLiteral("Damaged"));
  EXPECT_EQ(test::SqliteFile(Host(Path()) / "DBInfo.db").Value("PRAGMA integrity_check"), "ok");
}

TEST_F(DamagedDatabase, NoLeavesItClosedWithTheOpenError) {
  ASSERT_TRUE(admin->Control("start"));
  Connect();
  Damage();
  TBoxAnswers boxes(std::vector<QString>{QStringLiteral("No"), QStringLiteral("OK")});
  fakeclient::TFakeClientProcess client(FAKE_CLIENT, admin->net.folder() / "fake.out");
  ASSERT_TRUE(client.Started());
  client.Send(OpenDatabase("Damaged", Path()));
  ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes.size() >= 2; })) << boxes.Boxes.size();
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Open Database"));
  EXPECT_EQ(boxes.Boxes[1].Title, QStringLiteral("Database Open Error"));
  EXPECT_TRUE(boxes.Boxes[1].Text.startsWith(QStringLiteral("Cannot open 'Damaged' database. Database is damaged.")))
      << boxes.Boxes[1].Text.toStdString();
  EXPECT_FALSE(databases->GetCacheDatabase()->IsOpen());
  EXPECT_NE(test::SqliteFile(Host(Path()) / "DBInfo.db").Value("PRAGMA integrity_check"), "ok");
}

TEST_F(DamagedDatabase, AForcedRepairAsksNothing) {
  ASSERT_TRUE(admin->Control("start"));
  Connect();
  Damage();
  TBoxAnswers boxes(QStringLiteral("No"));
  RunClient(OpenDatabase("Damaged", Path(), 1), "OpenDatabase 0x00000000");
  ASSERT_TRUE(WaitUntil([&] { return databases->GetCacheDatabase()->IsOpen(); }));
  EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes[0].Title.toStdString();
  EXPECT_EQ(test::SqliteFile(Host(Path()) / "DBInfo.db").Value("PRAGMA integrity_check"), "ok");
}

}  // namespace
