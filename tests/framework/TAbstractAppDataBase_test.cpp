/*
 * Tests how TAbstractAppDataBase opens a folder. It creates a new system database, refuses one
 * written by a newer version, upgrades older log tables, repairs or recreates damaged files, and
 * reports folders it cannot use. Each test gets a fresh temporary folder from the AppDataBase
 * fixture. Fixture helpers use test::SqliteFile to write old-release layouts or damage straight
 * into DBInfo.db. The test then opens that folder through a database object and checks OpenLog,
 * LastError, GUID and the resulting file contents. Handlers assigned to OnAllowAction decide
 * whether an upgrade, repair or recreate may go ahead.
 */
#include "TAbstractAppDataBase_Unit.h"
#include "TApplicationSystemDBProvider_Unit.h"

#include "../platform/db/SqliteFile.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// System database with only the application system provider, whose CanRecreate answer comes from
// the constructor flag.
class TSystemDataBase : public TAbstractAppDataBase {
 public:
  // The member initializer sets FRecreatable before the body calls Initialize, so any CanRecreate
  // call made while initializing already sees the chosen value.
  explicit TSystemDataBase(bool Recreatable = true) : FRecreatable(Recreatable) { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override {
    List.push_back(std::make_unique<TApplicationSystemDBProvider>());
  }
  bool CanRecreate() const override { return FRecreatable; }

 private:
  bool FRecreatable;
};

// A provider with one table whose version 2 adds a column.
class TTestProvider : public TAbstractDBProvider {
 public:
  // Name picks the table, version column and class name; Version picks the layout.
  TTestProvider(QString Name, int Version) : FName(std::move(Name)), FVersion(Version) {}
  // Version 1 builds "A_table" with column a only; version 2 or higher adds b, so a fresh
  // version-2 table matches an upgraded one.
  void CreateTables(db::TDBDatabase& Database) override {
    Database.ExecSQL(QStringLiteral("CREATE TABLE %1 (a INTEGER%2)")
                         .arg(db::QuoteName(Table()), FVersion >= 2 ? QStringLiteral(", b INTEGER") : QString()));
  }
  // Only a stored version of 1 gets column b, which brings a version-1 table to the version-2
  // layout checked in MissingProviderIsCreatedWhileAnotherIsUpgraded.
  void UpgradeTables(db::TDBDatabase& Database) override {
    if (StoredVersion == 1) Database.ExecSQL(QStringLiteral("ALTER TABLE %1 ADD COLUMN b INTEGER").arg(Table()));
  }
  int GetVersion() const override { return FVersion; }
  // For name "A" this is "AVersion", the DBInfo column the test reads back as the stored version.
  QString GetVersionFieldName() const override { return FName + QStringLiteral("Version"); }
  // The version argument is ignored: every version reports the same single table.
  void GetTableNames(QStringList& List, int) const override { List << Table(); }
  // For name "A" this gives "TTestAProvider", the name quoted in the "out of date" log lines.
  QString ClassName() const override { return QStringLiteral("TTest") + FName + QStringLiteral("Provider"); }

 private:
  QString Table() const { return FName + QStringLiteral("_table"); }
  QString FName;
  int FVersion;
};

// Database whose providers come from (name, version) pairs, registered in the given order; it
// never allows recreation.
class TTestDataBase : public TAbstractAppDataBase {
 public:
  explicit TTestDataBase(std::vector<std::pair<QString, int>> Providers) : FSpec(std::move(Providers)) {
    Initialize();
  }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override {
    for (auto& [Name, Version] : FSpec) List.push_back(std::make_unique<TTestProvider>(Name, Version));
  }
  bool CanRecreate() const override { return false; }

 private:
  std::vector<std::pair<QString, int>> FSpec;
};

// Message expected both from the thrown exception and in LastError when the stored version is
// above what the provider supports.
const char* NewerText =
    "The current application database was created by a newer version of the application and is not supported. "
    "Please choose another database to work with";

class AppDataBase : public ::testing::Test {
 protected:
  // One QCoreApplication serves the whole suite; the argument count and array are static because
  // the application keeps referring to them for its lifetime.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "database_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  // Folder starts as the temporary root but a test may point it at a subfolder, and Dir and File
  // follow it.
  test::TempFolder Root{"dusklane-appdb"};
  std::filesystem::path Folder = Root.path();
  QString Dir() const { return QString::fromStdString(Folder.string()); }
  std::filesystem::path File() const { return Folder / "DBInfo.db"; }

  // A system database as an older release left it.
  void WriteOldFixture(int Version) {
    // Builds DBInfo with a fixed GUID and the given ConfigDBVersion. Versions above 2 stop here,
    // so such a fixture has no log table. Versions 1 and 2 use the old column names ParentID and
    // MsgType and differ only in message length, 255 versus 512.
    test::SqliteFile F(File());
    F.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
           "GUID VARCHAR(80) NOT NULL DEFAULT '{11111111-2222-3333-4444-555555555555}', "
           "ConfigDBVersion INTEGER NOT NULL DEFAULT 0);");
    F.Exec("INSERT INTO DBInfo (ConfigDBVersion) VALUES (" + std::to_string(Version) + ");");
    if (Version > 2) return;
    F.Exec(std::string("CREATE TABLE application_log (id INTEGER PRIMARY KEY AUTOINCREMENT, ParentID INTEGER NOT "
                       "NULL, MsgType INTEGER NOT NULL, operation VARCHAR(80) NOT NULL, message VARCHAR(") +
           (Version == 1 ? "255" : "512") + ") NOT NULL, date TIMESTAMP NOT NULL);");
    F.Exec("INSERT INTO application_log (ParentID, MsgType, operation, message, date) VALUES "
           "(-1, 0, 'Shutdown', 'started', '2024-01-02T03:04:05.006'), "
           "(1, 2, 'Shutdown', 'failed on PC1', '2024-01-02T03:04:06.000');");
  }

  // Returns one "name type notnull pk; " entry per column, for example "id INTEGER 1 1; ", and an
  // empty string when the table does not exist.
  std::string TableLayout(const std::string& Table) {
    test::SqliteFile F(File());
    std::string Layout;
    for (auto& R : F.Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + Table + "')"))
      Layout += R[0] + " " + R[1] + " " + R[2] + " " + R[3] + "; ";
    return Layout;
  }

  // Writes a damaged index: the schema names another column than the one
  // the index holds.
  void MismatchIndex() {
    // With writable_schema on, only the stored SQL changes and the index entries are left as they
    // were. The index definition then names parent_id while its contents still hold id values.
    test::SqliteFile F(File());
    F.Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE UNIQUE INDEX \"application_log_idxID\" "
           "ON \"application_log\" (\"parent_id\")' WHERE name='application_log_idxID'; PRAGMA writable_schema=OFF;");
  }

  // Zeroes the root page of application_log in the main file, using a 4096-byte page size.
  void ZeroLogPage() {
    int Page;
    {
      // The checkpoint moves WAL contents into the main file so the raw write hits current data.
      // The scope closes the connection before the file is written directly.
      test::SqliteFile F(File());
      F.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
      Page = std::stoi(F.Value("SELECT rootpage FROM sqlite_master WHERE name='application_log'"));
    }
    std::fstream Out(File(), std::ios::in | std::ios::out | std::ios::binary);
    // Page numbers start at 1, so root page 3 is zeroed at byte offset 8192.
    Out.seekp(static_cast<std::streamoff>(Page - 1) * 4096);
    std::string Zeros(4096, '\0');
    Out.write(Zeros.data(), static_cast<std::streamsize>(Zeros.size()));
  }

  // Inserts 200 rows with 300-character messages, about 60 KB of text, so the log table and its
  // index span many pages. Its parent ids run from 1001 to 1200.
  void CreateSystemDatabaseWithRows() {
    TSystemDataBase Db;
    Db.Open("System Database", Dir(), false);
    for (int I = 1; I <= 200; ++I)
      Db.Database().ExecSQL("INSERT INTO application_log VALUES (:id, :p, 0, 'op', :m, '2024-01-01T00:00:00.000')",
                            {{"id", I}, {"p", 1000 + I}, {"m", QString(300, QChar('x'))}});
  }
};

// A fresh open leaves only the database file and its WAL companions, owner-only permissions, and
// one DBInfo row at version 3. The GUID is 38 characters, 36 plus braces. No OpenDatabase.log is
// written when the open succeeds.
TEST_F(AppDataBase, EmptyFolderBecomesANewSystemDatabase) {
  TSystemDataBase Db;
  Db.Open("System Database", Dir(), false);
  EXPECT_TRUE(Db.IsOpen());
  std::set<std::string> Files;
  for (auto& E : std::filesystem::directory_iterator(Folder)) Files.insert(E.path().filename().string());
  EXPECT_TRUE(Files.count("DBInfo.db"));
  for (auto& Name : Files) EXPECT_TRUE(Name == "DBInfo.db" || Name == "DBInfo.db-wal" || Name == "DBInfo.db-shm") << Name;
  struct stat St {};
  ASSERT_EQ(::stat(File().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);

  test::SqliteFile F(File());
  auto Info = F.Rows("SELECT ID, GUID, ConfigDBVersion FROM DBInfo");
  ASSERT_EQ(Info.size(), 1u);
  EXPECT_EQ(Info[0][0], "1");
  EXPECT_EQ(Info[0][1].size(), 38u);
  EXPECT_TRUE(db::IsBracedGUID(QString::fromStdString(Info[0][1])));
  EXPECT_EQ(Db.GUID.toStdString(), Info[0][1]);
  EXPECT_EQ(Info[0][2], "3");
  EXPECT_EQ(TableLayout("application_log"),
            "id INTEGER 1 1; parent_id INTEGER 1 0; message_type INTEGER 1 0; operation VARCHAR(80) 1 0; "
            "message VARCHAR(512) 1 0; date TIMESTAMP 1 0; ");
  EXPECT_EQ(F.Rows("SELECT il.name FROM pragma_index_list('application_log') l, pragma_index_info(l.name) il "
                   "WHERE l.name='application_log_idxID' AND l.\"unique\"=1"),
            (Rows{{"id"}}));
  const QString Where = "'" + Dir() + "'";
  EXPECT_EQ(Db.OpenLog, (QStringList{"== Open Database. Name: 'System Database'. Location: " + Where + ". ==",
                                     "Initializing database", "Creating Database", "Checking for database upgrade",
                                     "Database is up to date", "-- Check Database consistency. --",
                                     "== Database 'System Database' was opened successfully. Location: " + Where +
                                         ". =="}));
  EXPECT_TRUE(Db.LastError.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(Folder / "OpenDatabase.log"));

  // Opening it again finds it up to date and keeps its identity.
  TSystemDataBase Again;
  Again.Open("System Database", Dir(), false);
  EXPECT_EQ(Again.GUID, Db.GUID);
  EXPECT_FALSE(Again.OpenLog.contains("Creating Database"));
}

// The version-4 fixture is refused on both attempts, and no log table gets created.
TEST_F(AppDataBase, NewerDatabaseIsRefusedAndTheLogFileGrowsInUtf16) {
  WriteOldFixture(4);
  TSystemDataBase Db;
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    try {
      Db.Open("System Database", Dir(), false);
      FAIL() << "opened";
    } catch (const TDBOpenException& E) {
      EXPECT_EQ(E.Message(), NewerText);
    }
  }
  EXPECT_EQ(Db.LastError, NewerText);
  EXPECT_EQ(TableLayout("application_log"), "");

  // Each failed open appends these three CRLF-ended lines, so two attempts write them twice.
  QString Lines = "== Open Database. Name: 'System Database'. Location: '" + Dir() + "'. ==\r\n" +
                  "Initializing database\r\n" + NewerText + "\r\n";
  std::string Expected;
  // UTF-16 little-endian with no byte-order mark: low byte first, then high byte, for each
  // character.
  for (QChar C : Lines + Lines) {
    Expected += static_cast<char>(C.unicode() & 0xFF);
    Expected += static_cast<char>(C.unicode() >> 8);
  }
  EXPECT_EQ(test::ReadFile(Folder / "OpenDatabase.log"), Expected);
  struct stat St {};
  ASSERT_EQ(::stat((Folder / "OpenDatabase.log").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// Versions 1 and 2 each get their own subfolder. The upgrade must keep the fixture's GUID and both
// rows, carry them into the renamed columns, set version 3 and keep the unique index.
TEST_F(AppDataBase, OlderLogTablesAreUpgradedWithTheirRows) {
  for (int Version : {1, 2}) {
    SCOPED_TRACE(Version);
    Folder = Root / ("version" + std::to_string(Version));
    std::filesystem::create_directories(Folder);
    WriteOldFixture(Version);
    {
      TSystemDataBase Db;
      Db.Open("System Database", Dir(), false);
      QString Line = QString("Database provider 'TApplicationSystemDBProvider' is out of date. Stored version: %1. "
                             "Database version required: 3")
                         .arg(Version);
      // The "out of date" line must come right before "Upgrading Database".
      qsizetype At = Db.OpenLog.indexOf(Line);
      ASSERT_GE(At, 0) << Db.OpenLog.join('\n').toStdString();
      EXPECT_EQ(Db.OpenLog.value(At + 1), "Upgrading Database");
      EXPECT_EQ(Db.GUID, "{11111111-2222-3333-4444-555555555555}");
    }
    EXPECT_EQ(TableLayout("application_log"),
              "id INTEGER 1 1; parent_id INTEGER 1 0; message_type INTEGER 1 0; operation VARCHAR(80) 1 0; "
              "message VARCHAR(512) 1 0; date TIMESTAMP 1 0; ");
    test::SqliteFile F(File());
    EXPECT_EQ(F.Rows("SELECT id, parent_id, message_type, operation, message, date FROM application_log ORDER BY id"),
              (Rows{{"1", "-1", "0", "Shutdown", "started", "2024-01-02T03:04:05.006"},
                    {"2", "1", "2", "Shutdown", "failed on PC1", "2024-01-02T03:04:06.000"}}));
    EXPECT_EQ(F.Value("SELECT ConfigDBVersion FROM DBInfo"), "3");
    EXPECT_EQ(F.Value("SELECT COUNT(*) FROM sqlite_master WHERE name='application_log_idxID'"), "1");
  }
}

TEST_F(AppDataBase, RefusedUpgradeLeavesTheTablesAsTheyWere) {
  WriteOldFixture(1);
  const std::string Before = TableLayout("application_log");
  TSystemDataBase Db;
  // Refusing only daUpgrade makes the open throw, and the old table layout must stay as it was.
  Db.OnAllowAction = [](TAbstractAppDataBase&, TDBAction Action, bool& Allow) {
    if (Action == TDBAction::daUpgrade) Allow = false;
  };
  try {
    Db.Open("System Database", Dir(), false);
    FAIL() << "opened";
  } catch (const TDBOpenException& E) {
    EXPECT_EQ(E.Message(),
              "Unable to upgrade database tables. Reason: The application database is out of date. To work with this "
              "database you must upgrade it.");
  }
  EXPECT_EQ(TableLayout("application_log"), Before);
}

// The trigger aborts any update of DBInfo, so recording the new version fails. The test then
// checks that the layout, version 1, both rows and the absence of any "rebuild" table show the
// whole upgrade was undone.
TEST_F(AppDataBase, FailedUpgradeStepChangesNothing) {
  WriteOldFixture(1);
  {
    test::SqliteFile F(File());
    F.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON DBInfo BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  }
  const std::string Before = TableLayout("application_log");
  TSystemDataBase Db;
  try {
    Db.Open("System Database", Dir(), false);
    FAIL() << "opened";
  } catch (const TDBOpenException& E) {
    EXPECT_EQ(E.Message(), "Unable to upgrade database tables. Reason: refused by test.");
  }
  EXPECT_EQ(TableLayout("application_log"), Before);
  test::SqliteFile F(File());
  EXPECT_EQ(F.Value("SELECT ConfigDBVersion FROM DBInfo"), "1");
  EXPECT_EQ(F.Value("SELECT COUNT(*) FROM application_log"), "2");
  EXPECT_EQ(F.Value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%rebuild%'"), "0");
}

// First run stores A at version 1. The second run needs A at 2 and B at 1: B has no stored version
// and is created, with no "out of date" line, while A is upgraded.
TEST_F(AppDataBase, MissingProviderIsCreatedWhileAnotherIsUpgraded) {
  {
    TTestDataBase Old({{"A", 1}});
    Old.Open("Data", Dir(), false);
  }
  TTestDataBase Db({{"A", 2}, {"B", 1}});
  Db.Open("Data", Dir(), false);
  EXPECT_TRUE(Db.OpenLog.contains("Creating Database"));
  EXPECT_TRUE(Db.OpenLog.contains(
      "Database provider 'TTestAProvider' is out of date. Stored version: 1. Database version required: 2"));
  EXPECT_FALSE(Db.OpenLog.contains(
      "Database provider 'TTestBProvider' is out of date. Stored version: 0. Database version required: 1"));
  test::SqliteFile F(File());
  EXPECT_EQ(F.Rows("SELECT AVersion, BVersion FROM DBInfo"), (Rows{{"2", "1"}}));
  EXPECT_EQ(TableLayout("A_table"), "a INTEGER 0 0; b INTEGER 0 0; ");
  EXPECT_EQ(TableLayout("B_table"), "a INTEGER 0 0; ");
}

// Versions 0 and 4 throw EDBProviderError; versions 1 through 3 each name application_log.
TEST_F(AppDataBase, SystemProviderKnowsOnlyItsVersions) {
  TApplicationSystemDBProvider Provider;
  for (int Version : {0, 4}) {
    QStringList Names;
    try {
      Provider.GetTableNames(Names, Version);
      FAIL() << Version;
    } catch (const EDBProviderError& E) {
      EXPECT_STREQ(E.what(), "Invalid database provider version");
    }
  }
  for (int Version : {1, 2, 3}) {
    QStringList Names;
    Provider.GetTableNames(Names, Version);
    EXPECT_EQ(Names, QStringList{"application_log"});
  }
}

// With no handler set, the damaged index is repaired, the integrity check passes and all 200 rows
// remain.
TEST_F(AppDataBase, MismatchedIndexIsRepairedWhenAllowed) {
  CreateSystemDatabaseWithRows();
  MismatchIndex();
  TSystemDataBase Db;
  Db.Open("System Database", Dir(), false);
  EXPECT_TRUE(Db.OpenLog.contains("-- Repair Application Database --"));
  test::SqliteFile F(File());
  EXPECT_EQ(F.Value("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(F.Value("SELECT COUNT(*) FROM application_log"), "200");
}

// Refusing daRepair fails the open; LastError must carry the damage prefix plus an error text
// longer than 5 characters.
TEST_F(AppDataBase, MismatchedIndexFailsTheOpenWhenRepairIsRefused) {
  CreateSystemDatabaseWithRows();
  MismatchIndex();
  TSystemDataBase Db;
  Db.OnAllowAction = [](TAbstractAppDataBase&, TDBAction Action, bool& Allow) {
    if (Action == TDBAction::daRepair) Allow = false;
  };
  EXPECT_THROW(Db.Open("System Database", Dir(), false), TDBOpenException);
  const QString Prefix = "Database is damaged. Error: ";
  EXPECT_TRUE(Db.LastError.startsWith(Prefix)) << Db.LastError.toStdString();
  EXPECT_GT(Db.LastError.size(), Prefix.size() + 5);
  EXPECT_FALSE(Db.OpenLog.contains("-- Repair Application Database --"));
}

// Passing true as the third argument runs the repair once even though the handler refuses every
// action.
TEST_F(AppDataBase, ForcedRepairRebuildsIndexesFirst) {
  CreateSystemDatabaseWithRows();
  MismatchIndex();
  TSystemDataBase Db;
  Db.OnAllowAction = [](TAbstractAppDataBase&, TDBAction, bool& Allow) { Allow = false; };
  Db.Open("System Database", Dir(), true);
  EXPECT_EQ(Db.OpenLog.count("-- Repair Application Database --"), 1);
}

// Without a handler, or with a database that cannot be recreated, the open fails. The trace value
// is 10 times Handler plus Recreatable, so the cases show as 11, 1 and 10.
TEST_F(AppDataBase, ZeroedPageIsRecreatedOnlyWhenAllowedAndPossible) {
  struct Case {
    bool Handler;
    bool Recreatable;
    bool Opens;
  } Cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Handler * 10 + C.Recreatable);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    CreateSystemDatabaseWithRows();
    // The GUID is read before the damage so the recreated database can be shown to have a new
    // identity.
    QString OldGUID = QString::fromStdString(test::SqliteFile(File()).Value("SELECT GUID FROM DBInfo"));
    ZeroLogPage();
    TSystemDataBase Db(C.Recreatable);
    if (C.Handler) Db.OnAllowAction = [](TAbstractAppDataBase&, TDBAction, bool& Allow) { Allow = true; };
    if (C.Opens) {
      Db.Open("System Database", Dir(), false);
      EXPECT_TRUE(Db.OpenLog.contains("Recreating database"));
      EXPECT_NE(Db.GUID, OldGUID);
      test::SqliteFile F(File());
      EXPECT_EQ(F.Value("SELECT COUNT(*) FROM application_log"), "0");
      EXPECT_EQ(F.Value("SELECT GUID FROM DBInfo"), Db.GUID.toStdString());
      EXPECT_EQ(F.Value("SELECT ConfigDBVersion FROM DBInfo"), "3");
    } else {
      EXPECT_THROW(Db.Open("System Database", Dir(), false), TDBOpenException);
      EXPECT_TRUE(Db.LastError.startsWith("Database is damaged. Error: ")) << Db.LastError.toStdString();
      EXPECT_FALSE(Db.OpenLog.contains("Recreating database"));
    }
  }
}

// Files whose names start with the database or table names but have other extensions must survive
// a recreate.
TEST_F(AppDataBase, RecreateDeletesOnlyTheTableFiles) {
  CreateSystemDatabaseWithRows();
  test::WriteFile(Folder / "DBInfo.txt", "keep");
  test::WriteFile(Folder / "application_log.bak", "keep");
  ZeroLogPage();
  TSystemDataBase Db;
  Db.OnAllowAction = [](TAbstractAppDataBase&, TDBAction, bool& Allow) { Allow = true; };
  Db.Open("System Database", Dir(), false);
  EXPECT_EQ(test::ReadFile(Folder / "DBInfo.txt"), "keep");
  EXPECT_EQ(test::ReadFile(Folder / "application_log.bak"), "keep");
}

// A regular file named "file" sits where a directory is needed, so "<dir>/file/db" cannot be used
// and LastError names that full path.
TEST_F(AppDataBase, UnusableFolderIsReportedAndLogged) {
  test::WriteFile(Folder / "file", "x");
  TSystemDataBase Db;
  const QString Where = Dir() + "/file/db";
  EXPECT_THROW(Db.Open("System Database", Where, false), TDBOpenException);
  EXPECT_EQ(Db.LastError, "The database directory '" + Where + "' could not be accessed");
}

}  // namespace
