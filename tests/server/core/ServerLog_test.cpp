// The server log in database mode: entries in the system database, the log
// controller's records and date filter, the clean-up by "AutoRemoveEvents"
// at attach and after midnight, the clear command, logging while the
// database goes away, and entries the database refuses.
#include <QCoreApplication>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PayloadBytes.h"
#include "TAutoClearLog_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TServerLogManager_Unit.h"
#include "TSrvTreeModelControllers_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "ImmutableFiles.h"
#include "SqliteFile.h"
#include "TestFolders.h"
#include "com/ComErrors.h"
#include "db/DBEngine.h"

namespace {

class TLogTestApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// The machine's event log: source|type|category|id|strings, oldest first.
std::vector<std::string> EventRows(const std::filesystem::path& File) {
  std::vector<std::string> Rows;
  if (!std::filesystem::exists(File)) return Rows;
  for (const auto& Row :
       test::SqliteFile(File).Rows("SELECT source, type, category, event_id, strings FROM events ORDER BY record")) {
    std::string Line;
    for (const std::string& Field : Row) Line += (Line.empty() ? "" : "|") + Field;
    Rows.push_back(Line);
  }
  return Rows;
}

// True only for a variant whose type is std::nullptr_t; an invalid QVariant or an empty byte array
// gives false, so a check made with it tells apart a null answer from an empty one.
bool IsNull(const QVariant& V) { return V.metaType() == QMetaType::fromType<std::nullptr_t>(); }

// Local date and time turned into the database's timestamp text by way of an OLE date, e.g.
// At(2025, 3, 1, 10, 0) is 1 March 2025 at 10:00 local time.
QString At(int Year, int Month, int Day, int Hour, int Minute) {
  return db::OleDateToTimestamp(LocalDateTimeToOleDate(QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute))));
}

class ServerLogTest : public ::testing::Test {
 protected:
  // One QCoreApplication serves the whole suite and is made only if none exists; Argc and Argv are
  // static because QCoreApplication keeps references to them for its whole life.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "server_log_test";
    static char* Argv[] = {Name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(Argc, Argv);
  }

  // The classes are registered before the application is created, and the database manager exists
  // before the threads, preferences and operations managers; the system database is opened in a
  // fresh temporary folder for each test.
  void SetUp() override {
    RegisterLogManagerClass<TServerLogManager>();
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    CreateApplication<TLogTestApplication>()->Initialize();
    RegisterServerDatabaseManager();
    Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
    TThreadsManager::CreateThreadsManager();
    TPreferencesManager::CreateInstance();
    TOperationsManager::CreateInstance();
    Databases->OpenSystemDatabase(QString::fromStdString(System.path().string()), false);
    Log = GetServerLogManager();
    // A short wait makes the clear thread's loop turn often, so the midnight test sees rounds
    // quickly; TearDown puts back 60000.
    TAutoClearLogThread::WaitInterval = 5;
  }

  void TearDown() override {
    // The fixed clock is dropped first so no later test inherits it, and the log is detached
    // before the managers and the system database it writes to are freed.
    SetLogClock(nullptr);
    Log->DetachDatabase();
    TOperationsManager::DestroyInstance();
    TPreferencesManager::DestroyInstance();
    Databases->CloseSystemDatabase();
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
    FreeApplication();
    TAutoClearLogThread::WaitInterval = 60000;
  }

  db::TDBDatabase& Db() { return Databases->GetSystemDatabase()->Database(); }
  // The log is attached to the system database by its name and session, which loads the log model
  // and starts the AutoRemoveEvents clean-up.
  void Attach() { Log->AttachDatabase(Db().DatabaseName(), Db().SessionName()); }
  // The tests use 0 to 3 for a cut date (now, a week, a month, a year), 4 for no clean-up, and 9
  // for a value outside the table.
  void SetAutoRemove(int Value) {
    TPreferencesManager::GetInstance()
        ->GetGroup("Application Log Configuration")
        ->GetParameter("AutoRemoveEvents")
        ->SetAsInteger(Value);
  }
  // Rows written straight into the table bypass the log manager, so tests can seed chosen ids,
  // parents and dates, unreadable dates included, before Attach loads them; each has message_type
  // 0 and an empty message.
  void Row(int ID, int Parent, const QString& Operation, const QString& Date) {
    Db().ExecSQL("INSERT INTO application_log (id, parent_id, message_type, operation, message, date) VALUES (:id, "
                 ":parent, 0, :op, '', :date)",
                 {{"id", ID}, {"parent", Parent}, {"op", Operation}, {"date", Date}});
  }
  // Waits until the log holds these operations (the clean-up runs on an
  // operations-manager thread); answers what it holds then.
  std::string WaitForOperations(const std::string& Expected) {
    // Gives up after 4000 tries of about 5 ms each, about 20 seconds, and returns what the log
    // holds then, so a failed EXPECT shows the actual operations; Qt events are processed on each
    // try.
    for (int i = 0; i < 4000 && Operations() != Expected; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Operations();
  }
  std::string Ids() {
    // group_concat over an empty table gives NULL, which comes back as an empty string; ids 1 and
    // 3 give "1,3".
    const QVariant V = Db().SelectValue("SELECT group_concat(id) FROM (SELECT id FROM application_log ORDER BY id)");
    return V.isNull() ? "" : V.toString().toStdString();
  }
  std::string Operations() {
    // Operations are joined with '|' in id order, e.g. "Newer|Clear Log Events Older than a Week".
    const QVariant V =
        Db().SelectValue("SELECT group_concat(operation, '|') FROM (SELECT operation FROM application_log ORDER BY id)");
    return V.isNull() ? "" : V.toString().toStdString();
  }

  // The root under which the machine's event log file eventlog.db is found by the last test.
  test::ScopedMachineRoot Machine;
  // The folder that holds the system database files DBInfo.db and DBInfo.db-wal.
  test::TempFolder System{"dusklane-server-log"};
  TServerDatabaseManager* Databases = nullptr;
  TServerLogManager* Log = nullptr;
};

TEST_F(ServerLogTest, TheFirstEntryOfAnEmptyLogAndItsRecord) {
  SetAutoRemove(4);
  Attach();
  // The controller is created after the log is attached, so it only hears changes made from here
  // on.
  TSrvLogModelController Controller(Log->GetLogModel());
  std::vector<QVariant> New;
  Controller.OnFireDataChanged = [&](const QVariant& N, const QVariant&, const QVariant&) { New.push_back(N); };
  EXPECT_EQ(Log->Log("Operation", "Message", crcWarning, -1), 1);
  // A timer tick hands pending model changes to the controllers; the single Log call must come out
  // as exactly one change.
  Log->GetLogModel()->TimerTick();
  ASSERT_EQ(New.size(), 1u);
  const QByteArray Bytes = New[0].toByteArray();
  // Record layout: id 1, parent -1, operation, type 1 for crcWarning, then message; the trailing 8
  // bytes are checked only by length and are the date read as a double in the next test.
  const QByteArray Head = test::Int32(1) + test::Int32(-1) + test::WideString("Operation") + test::Int32(1) +
                          test::WideString("Message");
  ASSERT_EQ(Bytes.size(), Head.size() + 8);
  EXPECT_EQ(Bytes.left(Head.size()), Head);
  Controller.Release();
}

TEST_F(ServerLogTest, TheDateFilterSendsNewerEntriesWithTheirAncestors) {
  SetAutoRemove(4);
  // Filter at 1 February 2025: rows 2 and 3 are newer, row 1 is older but is the parent of row 2,
  // and row 4 is older with no newer child.
  Row(1, -1, "Old", At(2025, 1, 1, 10, 0));
  Row(2, 1, "New child", At(2025, 3, 1, 10, 0));
  Row(3, -1, "New", At(2025, 3, 2, 10, 0));
  Row(4, -1, "Older", At(2024, 1, 1, 10, 0));
  Attach();
  Log->GetLogModel()->TimerTick();
  TSrvLogModelController Controller(Log->GetLogModel());
  QVariant Data;
  Controller.GetInitModelData(QVariant::fromValue(OleDate{LocalDateTimeToOleDate(QDateTime(QDate(2025, 2, 1), QTime(0, 0)))}),
                              Data);
  std::vector<int> Order;
  TOleSerializationStream S;
  S.LoadFromVariant(Data);
  // Each record holds an int id, an int parent, the operation, an int type, the message and a
  // double date; only the ids are kept to check the order.
  while (S.GetPosition() < S.GetSize()) {
    Order.push_back(S.ReadInteger());
    S.ReadInteger();
    S.ReadWideString();
    S.ReadInteger();
    S.ReadWideString();
    S.ReadDouble();
  }
  // The older parent 1 comes right after its newer child 2, and row 4 is left out.
  EXPECT_EQ(Order, (std::vector<int>{2, 1, 3}));
  Controller.GetInitModelData(QVariant::fromValue(OleDate{LocalDateTimeToOleDate(QDateTime(QDate(2026, 1, 1), QTime(0, 0)))}),
                              Data);
  // No entry is newer than 1 January 2026, so the answer is the null kind, not empty bytes.
  EXPECT_TRUE(IsNull(Data));
  // A null filter sends every entry, so even the 2024 row "Older" appears, exactly once.
  Controller.GetInitModelData(VarNull(), Data);
  EXPECT_EQ(Data.toByteArray().count(test::WideString("Older")), 1);
  EXPECT_THROW(Controller.GetInitModelData(QVariant(QStringLiteral("2025")), Data), EOleSysError);
  Controller.Release();
}

TEST_F(ServerLogTest, AutoRemoveEventsCutsAtItsDateWhenTheDatabaseIsAttached) {
  // With now at 31 March 2025 10:00, the cut dates are a week earlier on 24 March and a month
  // earlier on 28 February, since March 31 has no February match.
  SetLogClock([] { return QDateTime(QDate(2025, 3, 31), QTime(10, 0)); });
  struct Case {
    int Value;
    QDateTime CutOff;
    const char* Caption;
  };
  const std::vector<Case> Cases = {
      {0, QDateTime(QDate(2025, 3, 31), QTime(10, 0)), "Clear Log at Application Startup"},
      {1, QDateTime(QDate(2025, 3, 24), QTime(10, 0)), "Clear Log Events Older than a Week"},
      {2, QDateTime(QDate(2025, 2, 28), QTime(10, 0)), "Clear Log Events Older than a Month"},
      {3, QDateTime(QDate(2024, 3, 31), QTime(10, 0)), "Clear Log Events Older than a Year"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(AutoClearLogCaption(C.Value), C.Caption);
    // Detaching before reseeding makes the next Attach load the rows fresh and run the clean-up
    // again.
    Log->DetachDatabase();
    Db().ExecSQL("DELETE FROM application_log");
    auto Stamp = [](const QDateTime& T) { return db::OleDateToTimestamp(LocalDateTimeToOleDate(T)); };
    // Each case puts one row a minute before its cut and two a minute after; the newer child of
    // the older row goes with its parent, and the command adds an entry named by its caption.
    Row(1, -1, "Older", Stamp(C.CutOff.addSecs(-60)));
    Row(2, 1, "Newer child", Stamp(C.CutOff.addSecs(60)));
    Row(3, -1, "Newer", Stamp(C.CutOff.addSecs(60)));
    SetAutoRemove(C.Value);
    Attach();
    EXPECT_EQ(WaitForOperations(std::string("Newer|") + C.Caption), std::string("Newer|") + C.Caption);
  }
  // 4 makes no command; a value out of the table makes "Clear Log", which
  // deletes nothing.
  Log->DetachDatabase();
  Db().ExecSQL("DELETE FROM application_log");
  Row(1, -1, "Ancient", At(1999, 1, 1, 0, 0));
  SetAutoRemove(4);
  Attach();
  // With 4, no clean-up command is made at attach.
  EXPECT_FALSE(Log->AutoClearLog());
  SetAutoRemove(9);
  EXPECT_EQ(AutoClearLogCaption(9), "Clear Log");
  TAutoClearLogCommand* Nine = new TAutoClearLogCommand(9);
  EXPECT_EQ(Nine->Name, "Clear Log");
  TOperationsManager::Instance()->ExecuteSynchronously(Nine);
  // The "Clear Log" command made for 9 keeps even the 1999 row.
  EXPECT_EQ(Operations(), "Ancient");
}

// A row whose date does not read is left out of the log and told once, in
// a warning entry of its own, as the console does with its log; the rows
// around it load as usual.
TEST_F(ServerLogTest, ARowWhoseDateDoesNotReadIsToldOnce) {
  SetAutoRemove(4);
  Row(1, -1, "Sound", At(2025, 1, 1, 10, 0));
  Row(2, -1, "Damaged", "garbage-date");
  Row(3, 2, "Child", At(2025, 1, 2, 10, 0));
  Row(4, -1, "Also damaged", "2025-02-30T10:00:00.000");
  Attach();
  // The WHERE clause that picks out the warnings the load writes about unreadable rows.
  const std::string Told = "operation = 'Load Server Log'";
  const auto Warnings = [&] {
    const QVariant V = Db().SelectValue(QString::fromStdString(
        "SELECT group_concat(parent_id || ' ' || message_type || ' ' || message, '|') FROM "
        "(SELECT * FROM application_log WHERE " + Told + " ORDER BY id)"));
    return V.isNull() ? std::string() : V.toString().toStdString();
  };
  // Each warning is a top-level entry (parent -1) of type 1 that names the row's id and quotes its
  // date; 2025-02-30 fails because February has no 30th.
  EXPECT_EQ(Warnings(),
            "-1 1 The server log entry 2 cannot be read and is left out. Reason: 'garbage-date' is not a valid date "
            "and time|-1 1 The server log entry 4 cannot be read and is left out. Reason: '2025-02-30T10:00:00.000' is "
            "not a valid date and time");
  // The entries loaded and the warnings are in the log as clients see it.
  QStringList Operations;
  for (int i = 0; i < Log->GetLogModel()->GetNodeCount(); ++i)
    Operations << Log->GetLogModel()->GetNode(i)->GetName();
  // Row 3 loads although its parent, row 2, was left out; the two warnings follow the loaded rows.
  EXPECT_EQ(Operations, (QStringList{"Sound", "Child", "Load Server Log", "Load Server Log"}));
}

TEST_F(ServerLogTest, TheCleanUpRunsOnceInTheFirstHourOfANewDay) {
  // The clock is read on the clear thread, so its fields are atomics.
  std::atomic<int> Hour{10}, Minute{0}, Day{31}, Month{3};
  SetLogClock([&] { return QDateTime(QDate(2025, Month, Day), QTime(Hour, Minute)); });
  Row(100, -1, "Old", At(2000, 1, 1, 0, 0));
  // 4 at attach keeps the clean-up from running then; 1 is the setting the midnight run should
  // use.
  SetAutoRemove(4);
  Attach();
  SetAutoRemove(1);
  TAutoClearLogThread* Thread = Log->GetClearThread();
  ASSERT_NE(Thread, nullptr);
  auto Advance = [&](int NewMonth, int NewDay, int NewHour, int NewMinute) {
    Month = NewMonth, Day = NewDay, Hour = NewHour, Minute = NewMinute;
    // Waiting three rounds after moving the clock makes sure the thread has looked at the new time
    // at least once.
    const int Start = Thread->GetRounds();
    while (Thread->GetRounds() < Start + 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  Advance(3, 31, 23, 59);
  EXPECT_EQ(Thread->GetRuns(), 0);
  // The first tick of 1 April runs the clean-up once; it removes the 2000 row and leaves its own
  // entry.
  Advance(4, 1, 0, 30);
  EXPECT_EQ(Thread->GetRuns(), 1);
  EXPECT_EQ(WaitForOperations("Clear Log Events Older than a Week"), "Clear Log Events Older than a Week");
  Advance(4, 1, 0, 40);
  // Later times in the same first hour and the next hour start no second run.
  Advance(4, 1, 1, 0);
  EXPECT_EQ(Thread->GetRuns(), 1);
}

TEST_F(ServerLogTest, ClearLogLeavesItsOwnEntry) {
  SetAutoRemove(4);
  Attach();
  // Log returns the new entry's id, used here as the parent of "Two".
  const int Parent = Log->Log("One", "", crcSuccess, -1);
  Log->Log("Two", "", crcError, Parent);
  TOperationsManager::Instance()->ExecuteSynchronously(new TClearLogCommand);
  EXPECT_EQ(Operations(), "Clear Log");
  // Only the command's own entry remains, with message_type 0.
  EXPECT_EQ(Db().SelectValue("SELECT message_type FROM application_log").toInt(), 0);
}

// Writers on several threads while the database comes and goes: each entry
// is written to the log or to the event log, and its id is read before the
// model can be unloaded under it.
TEST_F(ServerLogTest, LoggingWhileTheDatabaseGoesAwayGivesIdsOrMinusOne) {
  SetAutoRemove(4);
  std::atomic<bool> Stop{false};
  std::atomic<int> Failures{0}, Ids{0}, Fallbacks{0};
  std::vector<std::thread> Writers;
  for (int i = 0; i < 4; ++i)
    Writers.emplace_back([&] {
      // Each writer thread is registered with the threads manager before it logs and unregistered
      // before it ends.
      TThreadsManager::Instance()->RegisterThread();
      while (!Stop) {
        try {
          (Log->Log("Loop", "", crcSuccess, -1) == -1 ? Fallbacks : Ids)++;
        } catch (...) {
          Failures++;
        }
      }
      TThreadsManager::Instance()->UnregisterThread();
    });
  // The counters add up across rounds, so each of the 20 rounds waits for at least 20 more ids
  // while attached and 5 more fallbacks while detached.
  for (int Round = 1; Round <= 20; ++Round) {
    Attach();
    while (Ids < Round * 20) std::this_thread::yield();
    Log->DetachDatabase();
    while (Fallbacks < Round * 5) std::this_thread::yield();
  }
  Stop = true;
  for (std::thread& Writer : Writers) Writer.join();
  // No Log call may throw, attached or detached, while the database is attached and detached under
  // the writers.
  EXPECT_EQ(Failures, 0);
}

// The system database's files made unwritable under the attached log (the
// immutable flag): each entry the database refuses goes to the machine's
// event log instead, and the first of them also says there, once, that the
// log cannot be written and why. An entry the database takes again ends
// that; the next refusal says so again.
TEST_F(ServerLogTest, AnEntryTheDatabaseRefusesGoesToTheEventLog) {
  SetAutoRemove(4);
  Attach();
  // One entry is written while the files can still be written, so the database works before the
  // first refusal.
  ASSERT_GE(Log->Log("Before", "", crcSuccess, -1), 0);
  const std::vector<std::filesystem::path> Files{System / "DBInfo.db", System / "DBInfo.db-wal"};
  const std::string Told =
      "Quorlin Dusklane|1|0|4096|[\"The server log cannot be written to the system database: its entries are "
      "written to this event log until the database takes them again. Reason: ";
  // A second period checks that the notice comes again after an entry was taken in between.
  for (int Period = 0; Period < 2; ++Period) {
    SCOPED_TRACE(Period);
    test::ImmutableFiles Unwritable;
    std::string Why;
    if (!Unwritable.Set(Files, &Why)) GTEST_SKIP() << "no immutable flag here (root and ext4 needed): " << Why;
    // Refused entries give -1; both come after the notice in the event log.
    EXPECT_EQ(Log->Log("Lock the desks", "PC11 did not answer", crcError, -1), -1);
    EXPECT_EQ(Log->Log("Lock the desks", "PC12 locked", crcWarning, -1), -1);
    Unwritable.Clear();
    EXPECT_GE(Log->Log("After", "", crcSuccess, -1), 0);
  }
  // Three rows per period: the notice, the error entry with type 1 and the warning entry with type
  // 2.
  const std::vector<std::string> Rows = EventRows(Machine / "eventlog.db");
  ASSERT_EQ(Rows.size(), 6u) << ::testing::PrintToString(Rows);
  for (std::size_t First : {0u, 3u}) {
    EXPECT_EQ(Rows[First].rfind(Told, 0), 0u) << Rows[First];
    // The notice must carry a reason: more than the prefix plus the closing two characters.
    EXPECT_GT(Rows[First].size(), Told.size() + 2) << "no reason: " << Rows[First];
    EXPECT_EQ(Rows[First + 1],
              "Quorlin Dusklane|1|0|4096|[\"Operation 'Lock the desks' finished with error. PC11 did not answer\"]");
    EXPECT_EQ(Rows[First + 2],
              "Quorlin Dusklane|2|0|4096|[\"Operation 'Lock the desks' finished with warning. PC12 locked\"]");
  }
  // The database holds only the entries it took: the one before and one after each period.
  EXPECT_EQ(Operations(), "Before|After|After");
}

}  // namespace
