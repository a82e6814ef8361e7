// The client's databases in this process: the result cache's tables, the
// storing of synchronized results, the recent list, the folder search, the
// questions before a repair and the opening of the system database with
// the location dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSqlRecord>

#include <fstream>
#include <optional>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "MessageBoxAnswers.h"
#include "StringUtils_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TestFolders.h"
#include "db/DBEngine.h"

namespace fs = std::filesystem;

namespace {

// Turns a host path into a QString through its narrow string, so folders can be compared as text
// with what the manager reports or stores.
QString Posix(const fs::path& Path) { return QString::fromStdString(Path.string()); }

// The client's application object on a machine of its own.
class ClientDatabases : public ::testing::Test {
 protected:
  // The machine root is set up before the application object is made. TearDown frees the
  // application before dropping the root, so the application's whole life, and each folder it
  // makes, falls inside that machine.
  void SetUp() override {
    test::StartClientProcess({.Apartment = false});
    machine.emplace();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    databases = ClientDatabaseManager();
    ASSERT_NE(databases, nullptr);
  }
  void TearDown() override {
    FreeApplication();
    machine.reset();
  }
  // The application's user data folder as a host path, so tests can lay out and inspect files with
  // std::filesystem.
  fs::path UserData() const { return HostPath(app->UserDataFolder); }

  // Optional so that it is built only after the client process starts in SetUp, and reset in
  // TearDown only after FreeApplication.
  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TClientDatabaseManager* databases = nullptr;
};

// Items holding a blank, the delimiter or the quote come back quoted, with inner quotes doubled.
// For example, say "hi" becomes "say ""hi""" wrapped in quotes. The empty last item leaves a
// trailing '|', and splitting turns that back into a final empty item.
TEST(DelimitedText, ItemsComeBackWholeAndBlanksSplitUnquotedText) {
  const QStringList items{QStringLiteral("C:\\Data"), QStringLiteral("C:\\My Data"), QStringLiteral("a|b"),
                          QStringLiteral("say \"hi\""), QString()};
  const QString text = JoinDelimitedText(items, QLatin1Char('|'), QLatin1Char('"'));
  EXPECT_EQ(text, QStringLiteral("C:\\Data|\"C:\\My Data\"|\"a|b\"|\"say \"\"hi\"\"\"|"));
  EXPECT_EQ(SplitDelimitedText(text, QLatin1Char('|'), QLatin1Char('"')), items);
  // Written by hand: unquoted blanks split an item, blanks around items go.
  EXPECT_EQ(SplitDelimitedText(QStringLiteral("  a b | c"), QLatin1Char('|'), QLatin1Char('"')),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  // An empty text splits to no items at all, not to one empty item; a trailing delimiter, by
  // contrast, yields one.
  EXPECT_EQ(SplitDelimitedText(QString(), QLatin1Char('|'), QLatin1Char('"')), QStringList());
}

// Adding Db1 to Db10 keeps Db10 down to Db2: nine entries with the newest first, so the oldest,
// Db1, falls off.
TEST_F(ClientDatabases, RecentListKeepsNineNewestFirstWithoutDuplicatesInAnyCase) {
  for (int i = 1; i <= 10; ++i) databases->AddRecentDatabase(QStringLiteral("C:\\Data\\Db%1").arg(i));
  ASSERT_EQ(databases->RecentDatabases.size(), 9);
  EXPECT_EQ(databases->RecentDatabases.first(), QStringLiteral("C:\\Data\\Db10"));
  EXPECT_FALSE(databases->RecentDatabases.contains(QStringLiteral("C:\\Data\\Db1")));

  // The same path in other case replaces the held Db5 instead of being added. The new spelling
  // moves to the front, and the count stays at nine.
  databases->AddRecentDatabase(QStringLiteral("c:\\data\\DB5"));
  EXPECT_EQ(databases->RecentDatabases.size(), 9);
  EXPECT_EQ(databases->RecentDatabases.first(), QStringLiteral("c:\\data\\DB5"));
  EXPECT_EQ(databases->RecentDatabases.filter(QStringLiteral("db5"), Qt::CaseInsensitive).size(), 1);

  // A folder with blanks comes back whole from the settings file.
  databases->AddRecentDatabase(QStringLiteral("C:\\My Databases\\Main one"));
  const QStringList saved = databases->RecentDatabases;
  databases->LoadRecentDatabases();
  EXPECT_EQ(databases->RecentDatabases, saved);
  // A fresh application object must read back the same list, which shows it was persisted and not
  // only held in memory. The manager is fetched again because the old pointer belonged to the
  // freed application.
  FreeApplication();
  app = CreateApplication<TDusklaneApplication>();
  ASSERT_TRUE(app->Initialize());
  ClientDatabaseManager()->LoadRecentDatabases();
  EXPECT_EQ(ClientDatabaseManager()->RecentDatabases, saved);
}

TEST_F(ClientDatabases, FindDatabasesInFolderListsTheSubFoldersHoldingADatabase) {
  const fs::path root = UserData() / "Search";
  for (const char* folder : {"One", "Two Words", "Empty"}) fs::create_directories(root / folder);
  std::ofstream(root / "One" / "DBInfo.db") << "x";
  std::ofstream(root / "Two Words" / "DBInfo.db") << "x";
  std::ofstream(root / "Empty" / "other.db") << "x";
  QStringList found;
  TClientDatabaseManager::FindDatabasesInFolder(app->UserDataFolder + QStringLiteral("\\Search\\"), found);
  EXPECT_EQ(found, (QStringList{QStringLiteral("One"), QStringLiteral("Two Words")}));
}

// One question case: the action number passed to AskDatabaseAction, the message box text expected
// for it, and the expected icon name.
struct TQuestionCase {
  int Action;
  const char* Text;
  const char* Icon;
};

class DatabaseQuestions : public ClientDatabases, public ::testing::WithParamInterface<TQuestionCase> {};

// Every box is answered "Yes" and recorded. Each action must raise exactly one box titled "Open
// Database" and set allow to true.
TEST_P(DatabaseQuestions, AskedOnceWithItsTextAndIconYesAllows) {
  clienttest::TBoxAnswers boxes(QStringLiteral("Yes"));
  bool allow = false;
  databases->AskDatabaseAction(GetParam().Action, allow);
  EXPECT_TRUE(allow);
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Open Database"));
  EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(GetParam().Text));
  EXPECT_EQ(boxes.Boxes[0].Icon, QString::fromUtf8(GetParam().Icon));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, DatabaseQuestions,
    ::testing::Values(
        TQuestionCase{0, "The application database is corrupted.\n\r\n\rDo you want to repair the application database now?",
                      "BASEAPP_RepairDatabase_32"},
        TQuestionCase{1, "The application database is out of date.\n\r\n\rDo you want to upgrade the application database now?",
                      "BASEAPP_DatabaseUpdate_32"},
        TQuestionCase{
            2, "The application has failed to repair the database.\n\r\n\rDo you want to recreate the application database?",
            "BASEAPP_RecreateDatabase_32"}));

// Actions 3 and -1 clear allow even though it starts true, and they show no box. Action 0 then
// shows one box, and answering "No" clears allow.
TEST_F(ClientDatabases, OtherActionsAreRefusedWithoutAQuestionAndNoRefuses) {
  clienttest::TBoxAnswers boxes(QStringLiteral("No"));
  for (int action : {3, -1}) {
    bool allow = true;
    databases->AskDatabaseAction(action, allow);
    EXPECT_FALSE(allow);
  }
  EXPECT_TRUE(boxes.Boxes.empty());
  bool allow = true;
  databases->AskDatabaseAction(0, allow);
  EXPECT_FALSE(allow);
  EXPECT_EQ(boxes.Boxes.size(), 1u);
}

// The cache is opened under a braced-GUID folder in CachedData. The test checks the column order
// of both tables and the five prefixed index names.
TEST_F(ClientDatabases, CacheTablesCarryTheirColumnsAndPrefixedIndexes) {
  TClientDataAppDataBase cache;
  const QString folder = app->UserDataFolder + QStringLiteral("\\CachedData\\{01234567-89AB-CDEF-0123-456789ABCDEF}");
  cache.Open(ClientDataCacheName, folder, false);
  db::TDBDatabase& database = cache.Database();
  EXPECT_EQ(database.ColumnNames(ResultsCacheTableName),
            (QStringList{"ID", "ServerID", "ServerTaskID", "StartDate", "OperationType", "Status", "MachinesCount",
                         "ErrorsCount", "WarningsCount", "CancelCount"}));
  EXPECT_EQ(database.ColumnNames(ResultDetailsCacheTableName),
            (QStringList{"ID", "ServerResultID", "TimeOfCompletion", "GroupName", "MachineName", "Status",
                         "StatusDescription"}));
  QStringList indexes;
  // sql IS NOT NULL leaves out the indexes SQLite makes by itself for keys, since their sql column
  // is NULL.
  for (const QSqlRecord& row : database.Select(
           QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name")))
    indexes << row.value(0).toString();
  EXPECT_EQ(indexes, (QStringList{"task_execution_result_details_cache_idxID",
                                  "task_execution_result_details_cache_idxResultID",
                                  "task_execution_results_cache_idxID", "task_execution_results_cache_idxStartDate",
                                  "task_execution_results_cache_idxTaskID"}));
  EXPECT_EQ(database.SelectValue(QStringLiteral("SELECT ExecutionResultsCacheDBVersion FROM DBInfo")).toInt(), 1);
  EXPECT_TRUE(fs::exists(HostPath(folder) / "DBInfo.db"));
  QStringList tables;
  // Provider version 1 names the two cache tables. Asking for version 2 raises EDBProviderError.
  cache.Providers().front()->GetTableNames(tables, 1);
  EXPECT_EQ(tables, (QStringList{ResultsCacheTableName, ResultDetailsCacheTableName}));
  EXPECT_THROW(cache.Providers().front()->GetTableNames(tables, 2), EDBProviderError);
}

// Each run in the results stream is written as: server id, task id (100 + id), start date as an
// OLE date, then six integers. These map in column order to OperationType, Status, MachinesCount,
// ErrorsCount, WarningsCount and CancelCount, so MachinesCount is 3 and CancelCount is 0.
TEST_F(ClientDatabases, SynchronizedRowsAreStoredAndTheHighestServerIdReadsBack) {
  TClientDataAppDataBase cache;
  cache.Open(ClientDataCacheName, app->UserDataFolder + QStringLiteral("\\CachedData\\Sync"), false);
  db::TDBDatabase& database = cache.Database();
  // An empty cache reports 0 as its highest server id.
  EXPECT_EQ(TExecutionResultCachedDBProvider::MaxCachedServerID(database), 0);

  TOleSerializationStream results;
  for (int id : {4, 9}) {
    results.WriteInteger(id);
    results.WriteInteger(100 + id);
    results.WriteDouble(46000.5);
    for (int value : {2, 0, 3, 1, 1, 0}) results.WriteInteger(value);
  }
  // Each detail is written as: server result id, completion time, group, machine, a status of 2
  // when a description is given and 0 otherwise, then the description.
  TOleSerializationStream details;
  for (const auto& [id, description] :
       {std::pair<int, const char*>{4, "Access is denied."}, {9, ""}, {9, "The machine is off."}}) {
    details.WriteInteger(id);
    details.WriteDouble(46000.75);
    details.WriteWideString(QStringLiteral("WORKGROUP"));
    details.WriteWideString(QStringLiteral("TARGET1"));
    details.WriteInteger(*description ? 2 : 0);
    details.WriteWideString(QString::fromUtf8(description));
  }
  QVariant resultsData, detailsData;
  results.SaveToVariant(resultsData);
  details.SaveToVariant(detailsData);
  TExecutionResultCachedDBProvider::StoreResults(database, resultsData, detailsData);
  // Null streams store nothing.
  TExecutionResultCachedDBProvider::StoreResults(database, QVariant(), QVariant());

  EXPECT_EQ(TExecutionResultCachedDBProvider::MaxCachedServerID(database), 9);
  const auto runs = database.Select(QStringLiteral(
      "SELECT ServerID, ServerTaskID, StartDate, MachinesCount, CancelCount FROM task_execution_results_cache "
      "ORDER BY ID"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].value(0).toInt(), 9);
  EXPECT_EQ(runs[1].value(1).toInt(), 109);
  // StartDate is stored as the text form that OleDateToTimestamp gives for the OLE date.
  EXPECT_EQ(runs[1].value(2).toString(), db::OleDateToTimestamp(46000.5));
  EXPECT_EQ(runs[1].value(3).toInt(), 3);
  EXPECT_EQ(runs[1].value(4).toInt(), 0);
  const auto rows = database.Select(QStringLiteral(
      "SELECT ServerResultID, StatusDescription FROM task_execution_result_details_cache ORDER BY ID"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].value(1).toString(), QStringLiteral("Access is denied."));
  // The empty description of run 9's first machine is stored as NULL, not as an empty string.
  EXPECT_TRUE(rows[1].value(1).isNull());
  EXPECT_EQ(rows[2].value(0).toInt(), 9);

  // A run the cache lacks below one it holds is stored with its machines;
  // the run it holds is not stored twice.
  database.ExecSQL(QStringLiteral("DELETE FROM task_execution_result_details_cache WHERE ServerResultID=4"));
  database.ExecSQL(QStringLiteral("DELETE FROM task_execution_results_cache WHERE ServerID=4"));
  const std::set<int> cached = TExecutionResultCachedDBProvider::CachedServerIDs(database);
  EXPECT_EQ(cached, (std::set<int>{9}));
  // When the ids already cached are passed in, only run 4 is inserted, with its one machine. The
  // result is the set of ids held afterward. The count of 9:2 shows that run 9 and its details
  // were not stored a second time.
  EXPECT_EQ(TExecutionResultCachedDBProvider::StoreResults(database, resultsData, detailsData, cached),
            (std::set<int>{4, 9}));
  QStringList stored;
  for (const QSqlRecord& row : database.Select(QStringLiteral(
           "SELECT r.ServerID, COUNT(d.ID) FROM task_execution_results_cache r LEFT JOIN "
           "task_execution_result_details_cache d ON d.ServerResultID = r.ServerID GROUP BY r.ID ORDER BY r.ServerID")))
    stored << row.value(0).toString() + ":" + row.value(1).toString();
  EXPECT_EQ(stored, (QStringList{"4:1", "9:2"}));
}

// Opening makes SystemData/DBInfo.db at config version 3. LogWarning returns the id of the
// application_log row it wrote.
TEST_F(ClientDatabases, SystemDatabaseOpensInSystemDataAndTheLogMovesIntoIt) {
  ASSERT_TRUE(app->OpenSystemDatabase());
  EXPECT_TRUE(databases->GetSystemDatabase()->IsOpen());
  EXPECT_TRUE(fs::exists(UserData() / "SystemData" / "DBInfo.db"));
  db::TDBDatabase& database = databases->GetSystemDatabase()->Database();
  EXPECT_EQ(database.SelectValue(QStringLiteral("SELECT ConfigDBVersion FROM DBInfo")).toInt(), 3);
  const int id = LogManager()->LogWarning(QStringLiteral("Test Operation"), QStringLiteral("A row"));
  EXPECT_EQ(database.SelectValue(QStringLiteral("SELECT message FROM application_log WHERE id=:id"),
                                 {{QStringLiteral("id"), id}})
                .toString(),
            QStringLiteral("A row"));
  // Once the database is closed, log entries go to the UTF-16 ClientLog.txt file instead.
  app->CloseSystemDatabase();
  EXPECT_FALSE(databases->GetSystemDatabase()->IsOpen());
  // Closed again, entries go to the file.
  LogManager()->LogWarning(QStringLiteral("Test Operation"), QStringLiteral("A line"));
  EXPECT_NE(test::ReadUtf16(UserData() / "ClientLog.txt").find(u"Message: A line"), std::u16string::npos);
}

TEST_F(ClientDatabases, AFailedOpenOffersAnotherFolderAndCancelRaisesTheFailure) {
  // A file where the folder should be.
  fs::create_directories(UserData());
  // A plain file named SystemData stops the folder from being made, which forces the open to fail.
  std::ofstream(UserData() / "SystemData") << "not a folder";
  std::vector<QString> errors;
  const fs::path other = UserData() / "Elsewhere";
  // The location callback gets the error, a non-empty log and the default SystemData path. It
  // hands back another folder with a trailing slash, and the reported directory comes back without
  // that slash.
  databases->SelectLocation = [&](const QString& Error, const QStringList& Log, QString& Path) {
    errors.push_back(Error);
    EXPECT_FALSE(Log.isEmpty());
    EXPECT_EQ(Path, app->UserDataFolder + QStringLiteral("\\SystemData"));
    Path = Posix(other) + QStringLiteral("/");
    return true;
  };
  databases->OpenSystemDatabase();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(databases->GetSystemDatabase()->IsOpen());
  EXPECT_EQ(databases->GetSystemDatabase()->GetDirectory(), Posix(other));
  // The folder used becomes the preference.
  EXPECT_EQ(ClientDatabaseFolder(QStringLiteral("SystemDBPath")), Posix(other));
  databases->CloseSystemDatabase();

  // Making the other folder a file too, and having the callback decline, leaves the open failed.
  // The test expects one "Open System Database" box, answered OK, and a false result.
  clienttest::TBoxAnswers boxes(QStringLiteral("OK"));
  databases->SelectLocation = [](const QString&, const QStringList&, QString&) { return false; };
  fs::remove_all(other);
  std::ofstream(other) << "x";
  EXPECT_FALSE(app->OpenSystemDatabase());
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Open System Database"));
  EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("BASEAPP_SystemDatabase_32"));
  EXPECT_FALSE(databases->GetSystemDatabase()->IsOpen());
}

// A relative path that climbs out, a braced value that is not a full GUID, and an empty identity
// each leave the cache closed. No CachedData or Escape folder is made, and the failure is logged
// to ClientLog.txt as a server error for 'Open client DB cache'.
TEST_F(ClientDatabases, AServerIdentityThatIsNoBracedGuidNamesNoFolder) {
  for (const QString& guid : {QStringLiteral("..\\..\\Escape"), QStringLiteral("{0123}"), QString()}) {
    databases->ServerDataDatabaseOpened(QStringLiteral("Default"), QStringLiteral("C:\\Data"), guid);
    EXPECT_FALSE(databases->GetCacheDatabase()->IsOpen());
  }
  EXPECT_FALSE(fs::exists(UserData() / "CachedData"));
  EXPECT_FALSE(fs::exists(UserData() / "Escape"));
  const std::u16string log = test::ReadUtf16(UserData() / "ClientLog.txt");
  EXPECT_NE(log.find(u"-  Error  -  Operation: Server Error  -  Message: A Dusklane server error occurred while "
                     u"performing 'Open client DB cache'."),
            std::u16string::npos);
}

}  // namespace
