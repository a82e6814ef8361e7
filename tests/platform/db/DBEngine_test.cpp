/*
 * Tests the db engine layer in four areas. The first is quoting of names and checking of braced
 * GUIDs. The second is conversion between OLE dates and local-time timestamp text. The third is
 * how TDBDatabase behaves on disk: file mode, WAL, checkpointing, per-thread connections,
 * reopening, and following a moved folder or file. The fourth covers named pairs of objects,
 * prepared statements, nested transactions, table rebuild, and check and repair. Each test gets a
 * fresh folder. Results are read back through the engine and, independently, through
 * test::SqliteFile on DBInfo.db. Timestamp tests switch TZ to rule-based zones and restore it
 * afterwards.
 */
#include "db/DBEngine.h"

#include "SqliteFile.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class Engine : public ::testing::Test {
 protected:
  // The Qt SQL classes need a QCoreApplication. The static local creates it once and keeps it for
  // the whole process, and argc and argv are static because Qt requires them to outlive the
  // application.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "db_engine_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  // A new folder for each test, since gtest builds a new fixture object per test; Dir returns it
  // as the QString the engine takes.
  test::TempFolder Folder{"dusklane-db"};
  QString Dir() const { return QString::fromStdString(Folder.path().string()); }
};

// The cases accept names of ASCII letters, digits and underscores that do not start with a digit,
// and wrap them in double quotes. Empty, spaced, injected, dotted, digit-led and non-ASCII names
// throw.
TEST(DBNames, OnlyPlainIdentifiersAreQuoted) {
  EXPECT_EQ(db::QuoteName("DBInfo"), "\"DBInfo\"");
  EXPECT_EQ(db::QuoteName("_x9"), "\"_x9\"");
  for (const char* Bad : {"", "a b", "x\"; DROP TABLE t; --", "9lives", "t.c", "naïve"})
    EXPECT_THROW(db::QuoteName(QString::fromUtf8(Bad)), db::EDBEngineError) << Bad;
}

// Eight, four, four, four and twelve hex digits inside braces pass, in either letter case. A
// missing brace, a short group, a trailing quote or a non-hex letter fails.
TEST(DBNames, BracedGUIDs) {
  EXPECT_TRUE(db::IsBracedGUID("{0A1B2C3D-4E5F-6789-ABCD-ef0123456789}"));
  for (const char* Bad : {"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", "{0A1B2C3D-4E5F-6789-ABCD-EF012345678}",
                          "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}'", "{0A1B2C3D-4E5F-6789-ABCD-EF01234567G9}"})
    EXPECT_FALSE(db::IsBracedGUID(Bad)) << Bad;
}

// Text is rounded to whole milliseconds. 2.999999999999 days is 2 days plus 86399999.9999 ms,
// which rounds up to the next midnight. For negative values the fraction still runs forward from
// the day's start, so -1.25 is 06:00 on the day before day 0.
TEST(DBTimestamps, OleDatesToTheMillisecond) {
  struct Case {
    double Ole;
    const char* Text;
  } Cases[] = {
      {0.0, "1899-12-30T00:00:00.000"},
      {45000.5, "2023-03-15T12:00:00.000"},
      {45000.0 + 1.0 / 86400000, "2023-03-15T00:00:00.001"},
      {-1.25, "1899-12-29T06:00:00.000"},
      {2.999999999999, "1900-01-02T00:00:00.000"},  // rounds into the next day
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(db::OleDateToTimestamp(C.Ole), C.Text) << C.Ole;
    // The reverse direction is compared with Ole rounded to whole milliseconds, since the text
    // keeps nothing finer; for 2.999999999999 that is 3.0.
    EXPECT_NEAR(db::TimestampToOleDate(C.Text), std::round(C.Ole * 86400000) / 86400000, 1e-9) << C.Text;
  }
  EXPECT_THROW(db::TimestampToOleDate("yesterday"), db::EDBEngineError);
}

// Timestamps are local wall-clock times: a time the clocks skip has no
// value, a time they pass twice reads as written, and a zone's changes of
// offset decide only the days they fall on. Zones are given as rules, so
// that no zone database is needed; each case runs twice (a second reading
// of the same day must agree with the first, whatever zone came before).
TEST(DBTimestamps, LocalTimesAroundChangesOfOffset) {
  const char* Europe = "CET-1CEST,M3.5.0,M10.5.0/3";       // 02:00 -> 03:00, 03:00 -> 02:00
  const char* Midnight = "<-04>4<-03>,M9.1.6/24,M4.1.6/24";  // 00:00 -> 01:00 on a Sunday
  const char* HalfHour = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";
  // A value far outside every case's range, marking text that must throw.
  constexpr double Invalid = -1e9;
  // One millisecond as a fraction of a day; for example, 45382 + 7199999 * Ms is 01:59:59.999 on
  // day 45382.
  constexpr double Ms = 1.0 / 86400000;
  struct Case {
    const char* Zone;
    const char* Text;
    double Ole;  // Invalid: the text is refused
  } Cases[] = {
      {Europe, "2024-03-31T02:30:00.000", Invalid},  // skipped
      {Europe, "2024-03-31T01:59:59.999", 45382 + 7199999 * Ms},
      {Europe, "2024-03-31T03:00:00.000", 45382.125},
      {Europe, "2024-10-27T02:30:00.000", 45592 + 9000000 * Ms},  // passed twice
      {Europe, "2024-09-08T00:30:00.000", 45543 + 1800000 * Ms},
      {Midnight, "2024-09-08T00:30:00.000", Invalid},  // the day starts at 01:00
      {Midnight, "2024-09-07T23:59:59.999", 45542 + 86399999 * Ms},
      {Midnight, "2024-09-08T01:00:00.000", 45543 + 3600000 * Ms},
      {Midnight, "2024-03-31T02:30:00.000", 45382 + 9000000 * Ms},
      {HalfHour, "2024-10-06T02:15:00.000", Invalid},  // 02:00 -> 02:30
      {HalfHour, "2024-10-06T02:30:00.000", 45571 + 9000000 * Ms},
      {"UTC0", "2024-02-29T23:59:59.999", 45351 + 86399999 * Ms},
      {"UTC0", "2023-02-29T00:00:00.000", Invalid},
      {"UTC0", "2024-01-01T24:00:00.000", Invalid},
      {"UTC0", "2024-01-01T10:00:60.000", Invalid},
      {"UTC0", "0000-01-01T10:00:00.000", Invalid},
      {"UTC0", "2024-01-01 10:00:00.000", Invalid},
      {"UTC0", "2024-01-01T10:00:00", 45292 + 36000000 * Ms},      // without milliseconds
      {"UTC0", "2024-01-01T10:00:00.5", 45292 + 36000000 * Ms},    // a short fraction is not read
      {"UTC0", "2024-01-01T10:00:00.123456", 45292 + 36000123 * Ms},  // nor digits past the third
      {"UTC0", "2024-01-01T10:00:00Z", 45292 + 36000000 * Ms},
      {"UTC0", "1899-12-29T06:00:00.000", -1.25},
      {Europe, "2024-03-31T02:30:00.000", Invalid},  // the zone again after others
  };
  // TZ is copied because setenv may invalidate getenv's pointer. The copy is restored, or TZ is
  // unset, at the end, so later tests see the original zone.
  const char* Saved = std::getenv("TZ");
  const std::string Before = Saved ? Saved : "";
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Zone) + " " + C.Text);
    ::setenv("TZ", C.Zone, 1);
    for (int Round = 0; Round < 2; ++Round) {
      if (C.Ole == Invalid)
        EXPECT_THROW(db::TimestampToOleDate(C.Text), db::EDBEngineError);
      else
        EXPECT_NEAR(db::TimestampToOleDate(C.Text), C.Ole, 1e-10);
    }
  }
  if (Saved)
    ::setenv("TZ", Before.c_str(), 1);
  else
    ::unsetenv("TZ");
}

// The text of a date is what Qt writes for that local time, on days with
// and without a change of offset, in zones given as rules.
TEST(DBTimestamps, TextOfLocalTimesAroundChangesOfOffset) {
  const char* Zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "<-04>4<-03>,M9.1.6/24,M4.1.6/24",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "UTC0"};
  // The days before, of and after each change above, and a plain day.
  const double Days[] = {45381, 45382, 45383, 45591, 45592, 45593, 45542, 45543, 45570, 45571, 45400, 2, -1};
  const char* Saved = std::getenv("TZ");
  const std::string Before = Saved ? Saved : "";
  for (const char* Zone : Zones) {
    ::setenv("TZ", Zone, 1);
    for (double Day : Days)
      for (int Minute = 0; Minute < 24 * 60; Minute += 5) {
        // Every time is a whole minute plus 7 ms, so the millisecond field is checked too; Minute
        // 90 gives 5400007 ms, or 01:30:00.007.
        const double Fraction = (Minute * 60000 + 7) / 86400000.0;
        // For negative days the fraction is subtracted, as in OLE dates: Day -1 with a fraction of
        // 0.25 gives -1.25. QDate(1899, 12, 30).addDays(-1) is the 29th, matching the earlier
        // case.
        const double Ole = Day >= 0 ? Day + Fraction : Day - Fraction;
        const QDate Date = QDate(1899, 12, 30).addDays(static_cast<qint64>(Day));
        // The expected text is QDateTime's own formatting of the same date and time of day in the
        // zone then set in TZ.
        const QString Expected =
            QDateTime(Date, QTime(0, 0).addMSecs(Minute * 60000 + 7)).toString("yyyy-MM-ddTHH:mm:ss.zzz");
        ASSERT_EQ(db::OleDateToTimestamp(Ole).toStdString(), Expected.toStdString()) << Zone << " " << Ole;
      }
  }
  if (Saved)
    ::setenv("TZ", Before.c_str(), 1);
  else
    ::unsetenv("TZ");
}

// A bound QDateTime is stored as text with the "T" separator and three millisecond digits.
TEST_F(Engine, TimestampTextIsWhatQtWritesForLocalTimes) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (d TIMESTAMP)");
  QDateTime When(QDate(2024, 2, 29), QTime(23, 59, 58, 7));
  Db.ExecSQL("INSERT INTO t VALUES (:d)", {{"d", When}});
  EXPECT_EQ(Db.SelectValue("SELECT d FROM t").toString(), "2024-02-29T23:59:58.007");
}

TEST_F(Engine, FileIsPrivateInWalModeAndAloneInItsFolder) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  EXPECT_FALSE(Db.Connected());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  EXPECT_TRUE(Db.Connected());
  struct stat St {};
  ASSERT_EQ(::stat((Folder / "DBInfo.db").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(Db.SelectValue("PRAGMA journal_mode").toString(), "wal");
  EXPECT_EQ(Db.SelectValue("PRAGMA synchronous").toInt(), 1);
  for (auto& Entry : std::filesystem::directory_iterator(Folder.path()))
    EXPECT_TRUE(Entry.path().filename().string().rfind("DBInfo.db", 0) == 0) << Entry.path();
}

// 10500 rows of 3000-byte zero blobs, 31,500,000 bytes, go into one commit. The loop waits up to
// 20 s for the main file to reach that size, which needs the log to be copied back into it after
// the writes pause.
TEST_F(Engine, ALongLogGoesBackToTheFileOnceTheWritesPause) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (b BLOB)");
  // One commit of more than 10,000 pages, all of them in the log.
  Db.ExecSQL("INSERT INTO t SELECT zeroblob(3000) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
             "SELECT x + 1 FROM c WHERE x < 10500) SELECT x FROM c)");
  const auto File = Folder / "DBInfo.db";
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(File) < 10500u * 3000u && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(std::filesystem::file_size(File), 10500u * 3000u);
  EXPECT_EQ(Db.SelectValue("SELECT COUNT(*) FROM t").toInt(), 10500);
}

// The last statement goes through ExecSQL and still reports one row, so the table survived the
// bound text.
TEST_F(Engine, BoundValuesAreDataNeverSQL) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a VARCHAR(10))");
  const QString Evil = "x'); DROP TABLE t; --";
  EXPECT_EQ(Db.ExecSQL("INSERT INTO t VALUES (:a)", {{"a", Evil}}), 1);
  EXPECT_EQ(Db.SelectValue("SELECT a FROM t").toString(), Evil);
  EXPECT_EQ(Db.ExecSQL("SELECT * FROM t"), 1);
}

// The worker's ExecSQL opens a second connection under another name, and QSqlDatabase no longer
// knows that name once the thread has ended. The worker's row is still visible to the main
// thread's connection.
TEST_F(Engine, EachThreadHasItsOwnConnection) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  QString MainName = Db.Connection().connectionName();
  QString WorkerName;
  std::thread Worker([&] {
    Db.ExecSQL("INSERT INTO t VALUES (1)");
    WorkerName = Db.Connection().connectionName();
  });
  Worker.join();
  EXPECT_NE(MainName, WorkerName);
  EXPECT_FALSE(QSqlDatabase::contains(WorkerName));  // closed when its thread ended
  EXPECT_EQ(Db.SelectValue("SELECT COUNT(*) FROM t").toInt(), 1);
}

TEST_F(Engine, ClosedDatabaseReopensAtTheNextStatement) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  Db.Close();
  EXPECT_FALSE(Db.Connected());
  EXPECT_EQ(Db.ExecSQL("INSERT INTO t VALUES (1)"), 1);
  EXPECT_TRUE(Db.Connected());
}

// Each outside file is written and closed inside its own block before the engine reads. The engine
// follows a SetDirectory to another folder (value 2) and then a file replaced in the same folder
// between statements (value 3).
TEST_F(Engine, ReplacedFileOrFolderIsFollowed) {
  test::TempFolder Other{"dusklane-db"};
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  Db.ExecSQL("INSERT INTO t VALUES (1)");
  {
    test::SqliteFile Outside(Other / "DBInfo.db");
    Outside.Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (2);");
  }
  // Another folder.
  Db.SetDirectory(QString::fromStdString(Other.path().string()));
  EXPECT_EQ(Db.SelectValue("SELECT a FROM t").toInt(), 2);
  // The same folder, a new file.
  std::filesystem::remove(Other / "DBInfo.db");
  {
    test::SqliteFile Outside(Other / "DBInfo.db");
    Outside.Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (3);");
  }
  EXPECT_EQ(Db.SelectValue("SELECT a FROM t").toInt(), 3);
}

// A one-argument object with SetDatabaseName becomes a carrier of the pair ("S", "Log"). The
// two-argument constructor joins the latest living carrier and shares its folder and connection
// state. Joining ("T", "Log"), which has no carrier, throws.
TEST_F(Engine, ObjectsJoinedToAPairShareFolderAndState) {
  db::TDBDatabase Carrier("S");
  Carrier.SetDatabaseName("Log");
  Carrier.SetDirectory(Dir());
  Carrier.ExecSQL("CREATE TABLE t (a INTEGER)");
  db::TDBDatabase Joined("S", "Log");
  EXPECT_EQ(Joined.Directory(), Dir());
  EXPECT_TRUE(Joined.Connected());
  EXPECT_THROW(db::TDBDatabase("T", "Log"), db::EDBEngineError);

  // A close through one closes the pair; a statement on either opens it.
  Joined.Close();
  EXPECT_FALSE(Carrier.Connected());
  EXPECT_EQ(Joined.ExecSQL("INSERT INTO t VALUES (1)"), 1);
  EXPECT_TRUE(Carrier.Connected());

  // Another carrier of the same pair elsewhere leaves the first alone; a
  // join finds the latest while it lives.
  test::TempFolder Other{"dusklane-db"};
  {
    db::TDBDatabase Second("S");
    Second.SetDatabaseName("Log");
    Second.SetDirectory(QString::fromStdString(Other.path().string()));
    Second.Close();
    EXPECT_TRUE(Carrier.Connected());
    EXPECT_EQ(db::TDBDatabase("S", "Log").Directory(), Second.Directory());
  }
  // With Second destroyed, a join finds the first carrier again.
  EXPECT_EQ(db::TDBDatabase("S", "Log").Directory(), Dir());

  // Renamed, a joined object leaves the pair and keeps its folder.
  Joined.SetDatabaseName("Elsewhere");
  Joined.SetDirectory(QString::fromStdString(Other.path().string()));
  EXPECT_EQ(Carrier.Directory(), Dir());
  EXPECT_EQ(Carrier.SelectValue("SELECT COUNT(*) FROM t").toInt(), 1);
}

// The statement is tied to its database, not to one connection. After the folder changes and the
// database closes, it writes into the new file from the main thread and from a worker alike. The
// string "2; DROP TABLE t" is stored as data.
TEST_F(Engine, PreparedStatementFollowsItsDatabaseToANewFile) {
  test::TempFolder Other{"dusklane-db"};
  for (const auto& Where : {Folder.path(), Other.path()}) test::SqliteFile(Where / "DBInfo.db").Exec("CREATE TABLE t (a INTEGER)");
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  db::TDBStatement Insert(Db, "INSERT INTO t VALUES (:a)");
  EXPECT_EQ(Insert.Exec({{"a", 1}}), 1);
  EXPECT_EQ(Insert.Exec({{"a", "2; DROP TABLE t"}}), 1);
  Db.SetDirectory(QString::fromStdString(Other.path().string()));
  Db.Close();
  EXPECT_EQ(Insert.Exec({{"a", 3}}), 1);
  std::thread Worker([&] { Insert.Exec({{"a", 4}}); });
  Worker.join();
  EXPECT_EQ(test::SqliteFile(Folder / "DBInfo.db").Rows("SELECT a FROM t"),
            (std::vector<std::vector<std::string>>{{"1"}, {"2; DROP TABLE t"}}));
  EXPECT_EQ(test::SqliteFile(Other / "DBInfo.db").Rows("SELECT a FROM t"),
            (std::vector<std::vector<std::string>>{{"3"}, {"4"}}));
  // Constructing a statement on a missing table does not throw; the error comes when it runs.
  db::TDBStatement Broken(Db, "INSERT INTO missing VALUES (:a)");
  EXPECT_THROW(Broken.Exec({{"a", 1}}), db::EDBEngineError);
}

// Each run's keys may carry the leading colon or not, in any mix, and each value must land in its
// own column. The rows read back in order of a show this.
TEST_F(Engine, StatementBindsEachKeyToItsOwnPlaceholderWhateverTheKeysOfEarlierRuns) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)");
  db::TDBStatement Insert(Db, "INSERT INTO t VALUES (:a, :b, :c)");
  // Keys with and without the colon, in runs whose key sets differ from the
  // one before.
  const std::vector<QVariantMap> Runs{
      {{"a", 1}, {"b", 2}, {"c", 3}},
      {{":a", 4}, {"b", 5}, {":c", 6}},
      {{"a", 7}, {":b", 8}, {"c", 9}},
      {{":a", 10}, {":b", 11}, {":c", 12}},
      {{"a", 13}, {"b", 14}, {"c", 15}},
  };
  for (const QVariantMap& Run : Runs) EXPECT_EQ(Insert.Exec(Run), 1);
  EXPECT_EQ(test::SqliteFile(Folder / "DBInfo.db").Rows("SELECT a, b, c FROM t ORDER BY a"),
            (std::vector<std::vector<std::string>>{
                {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"10", "11", "12"}, {"13", "14", "15"}}));
  // A failed run says why and leaves the statement usable.
  db::TDBStatement Unique(Db, "INSERT INTO u VALUES (:a)");
  Db.ExecSQL("CREATE TABLE u (a INTEGER UNIQUE)");
  EXPECT_EQ(Unique.Exec({{"a", 1}}), 1);
  try {
    Unique.Exec({{"a", 1}});
    ADD_FAILURE() << "a duplicate was stored";
  } catch (const db::EDBEngineError& E) {
    EXPECT_TRUE(E.Message().contains("UNIQUE")) << E.what();
  }
  EXPECT_EQ(Unique.Exec({{"a", 2}}), 1);
}

// A missing folder is not created: the statement throws, and the folder is still absent
// afterwards.
TEST_F(Engine, MissingFolderIsAnError) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir() + "/missing");
  EXPECT_THROW(Db.ExecSQL("SELECT 1"), db::EDBEngineError);
  EXPECT_FALSE(std::filesystem::exists(Folder / "missing"));
}

// The error names the folder as the caller did, a drive path as that path:
// callers and the event log are told the machine's folder, not where it lies
// on the host.
TEST_F(Engine, AMissingFolderIsNamedAsTheCallerNamedIt) {
  // The drive path corresponds to drives/C/ProgramData/Gone under the machine root, and that
  // folder must stay absent after the failure.
  test::ScopedMachineRoot Machine;
  db::TDBDatabase Db;
  Db.SetDirectory(QStringLiteral("C:\\ProgramData\\Gone"));
  try {
    Db.ExecSQL("SELECT 1");
    ADD_FAILURE() << "no error";
  } catch (const db::EDBEngineError& E) {
    EXPECT_EQ(E.Message().toStdString(), "The database directory 'C:\\ProgramData\\Gone' does not exist");
  }
  EXPECT_FALSE(std::filesystem::exists(Machine / "drives/C/ProgramData/Gone"));
}

// The first inner transaction ends without Commit and drops only its own insert, 2. The second
// commits 3, which the outer commit then keeps. The last block never commits and drops 4, leaving
// 1 and 3.
TEST_F(Engine, TransactionsNestAndRollBackUnlessCommitted) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  {
    db::TDBTransaction Outer(Db);
    Db.ExecSQL("INSERT INTO t VALUES (1)");
    {
      db::TDBTransaction Inner(Db);
      Db.ExecSQL("INSERT INTO t VALUES (2)");
    }
    {
      db::TDBTransaction Inner(Db);
      Db.ExecSQL("INSERT INTO t VALUES (3)");
      Inner.Commit();
    }
    Outer.Commit();
  }
  {
    db::TDBTransaction Dropped(Db);
    Db.ExecSQL("INSERT INTO t VALUES (4)");
  }
  test::SqliteFile Outside(Folder / "DBInfo.db");
  EXPECT_EQ(Outside.Rows("SELECT a FROM t ORDER BY a"), (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
}

// A transaction runs on the connection of its moment: after a close, and
// after a move to another folder, it commits into the file then open.
TEST_F(Engine, TransactionsFollowAReopenedConnection) {
  // Insert nests two transactions and commits the outer one only when asked, so 2 and 5 roll back.
  // Rows 1 and 3 reach the first file across a Close, and row 4 reaches the second file after the
  // move.
  test::TempFolder Other("dusklane-db-other");
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  auto Insert = [&Db](int Value, bool Commit) {
    db::TDBTransaction Outer(Db);
    db::TDBTransaction Inner(Db);
    Db.ExecSQL("INSERT INTO t VALUES (:a)", {{"a", Value}});
    Inner.Commit();
    if (Commit) Outer.Commit();
  };
  Insert(1, true);
  Db.Close();
  Insert(2, false);
  Insert(3, true);
  Db.SetDirectory(QString::fromStdString(Other.path().string()));
  Db.ExecSQL("CREATE TABLE t (a INTEGER)");
  Insert(4, true);
  Insert(5, false);
  test::SqliteFile First(Folder / "DBInfo.db"), Second(Other.path() / "DBInfo.db");
  EXPECT_EQ(First.Rows("SELECT a FROM t ORDER BY a"), (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
  EXPECT_EQ(Second.Rows("SELECT a FROM t ORDER BY a"), (std::vector<std::vector<std::string>>{{"4"}}));
}

// RebuildTable takes a schema with %1 for the table name and a map from new column to old column.
// It also takes index statements to run afterwards. Columns only in the new schema come out NULL,
// dropped ones disappear, and no table or index with "rebuild" in its name is left behind.
TEST_F(Engine, RebuildKeepsRowsRenamesColumnsAndRemakesIndexes) {
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  Db.ExecSQL("CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, Old VARCHAR(5), keep INTEGER, gone INTEGER)");
  Db.ExecSQL("CREATE UNIQUE INDEX log_idx ON log (id)");
  Db.ExecSQL("INSERT INTO log (Old, keep, gone) VALUES ('a', 1, 9), ('b', 2, 9)");
  db::TDBTransaction T(Db);
  Db.RebuildTable("log", "CREATE TABLE %1 (id INTEGER NOT NULL, new VARCHAR(50), keep INTEGER, added INTEGER, "
                         "PRIMARY KEY (id))",
                  {{"new", "Old"}}, {"CREATE UNIQUE INDEX log_idx ON log (id)"});
  T.Commit();
  test::SqliteFile Outside(Folder / "DBInfo.db");
  EXPECT_EQ(Outside.Rows("SELECT id, new, keep, added FROM log ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "a", "1", "NULL"}, {"2", "b", "2", "NULL"}}));
  EXPECT_EQ(Outside.Value("SELECT type FROM pragma_table_info('log') WHERE name='new'"), "VARCHAR(50)");
  EXPECT_EQ(Outside.Value("SELECT tbl_name FROM sqlite_master WHERE name='log_idx'"), "log");
  EXPECT_EQ(Outside.Value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%rebuild%'"), "0");
}

// writable_schema rewrites t_idx to claim it indexes b while its entries still index a, so
// CheckTable reports a problem. RepairTables then mends t and reports through the callback. The
// missing table comes back as not existing rather than failing the call.
TEST_F(Engine, CheckFindsMissingTablesAndMismatchedIndexesThatRepairMends) {
  {
    db::TDBDatabase Db;
    Db.SetDirectory(Dir());
    Db.ExecSQL("CREATE TABLE t (a INTEGER, b INTEGER)");
    Db.ExecSQL("CREATE UNIQUE INDEX t_idx ON t (a)");
    Db.ExecSQL("INSERT INTO t VALUES (1, 10), (2, 20)");
    // An empty string means no problem was found; otherwise the string is a message naming the
    // problem.
    EXPECT_EQ(Db.CheckTable("t"), "");
    EXPECT_EQ(Db.CheckTable("nothing"), "no such table: nothing");
  }
  {
    test::SqliteFile Outside(Folder / "DBInfo.db");
    Outside.Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE UNIQUE INDEX t_idx ON t (b)' "
                 "WHERE name='t_idx'; PRAGMA writable_schema=OFF;");
  }
  db::TDBDatabase Db;
  Db.SetDirectory(Dir());
  EXPECT_NE(Db.CheckTable("t"), "");
  QStringList Messages;
  auto Results = Db.RepairTables({"t", "nothing"}, [&](const QString& Line) { Messages << Line; });
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_TRUE(Results[0].Exists);
  EXPECT_TRUE(Results[0].Repaired) << Results[0].Message.toStdString();
  EXPECT_FALSE(Results[1].Exists);
  EXPECT_FALSE(Messages.isEmpty());
  EXPECT_EQ(Db.CheckTable("t"), "");
}

}  // namespace
