// Tarnhub.exe as the service of a simulated machine: start and stop, its COM
// registration and bus name only while it runs, its event-log records, and
// the failures that keep it from starting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "ImmutableFiles.h"
#include "ServerTestSupport.h"
#include "SqliteFile.h"
#include "UiDriveClient.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"
#include "win/Processes.h"

#include <signal.h>

using namespace servertest;

namespace {

// The bus name the running server owns on ADMIN's bus; its suffix is the same identifier as in the
// keys below, with underscores in place of the braces and hyphens.
const QString kBusName = QStringLiteral("com.quorlin.Dusklane.CLSID_684FC04C_F862_4AEA_87FD_91285B83171E");
// Registration keys the running server writes under HKEY_CLASSES_ROOT and removes at stop;
// kAppIdText is the value that both AppID entries must hold while it runs.
const std::u16string kAppIdKey = u"AppID\\{684FC04C-F862-4AEA-87FD-91285B83171E}";
const std::u16string kClsidKey = u"CLSID\\{684FC04C-F862-4AEA-87FD-91285B83171E}";
const std::u16string kAppIdExeKey = u"AppID\\Tarnhub.exe";
const std::string kAppIdText = "{684FC04C-F862-4AEA-87FD-91285B83171E}";

// One parsed line of the host's status file, its fields in the order of the sscanf format below.
struct StatusLine {
  DWORD state, controls, exit, specific, checkpoint, hint;
};

// The host's log of the service's status reports, oldest first.
std::vector<StatusLine> StatusLog(const test::SimNetwork& net) {
  // Reads the whole file at once, so the result reflects the reports written so far; any line that
  // does not yield all six fields is dropped rather than failing the test.
  std::vector<StatusLine> lines;
  std::istringstream in(
      test::ReadFile(net.Root("ADMIN") / "run" / "services" / "QuorlinDusklaneControlServer5.status"));
  std::string line;
  while (std::getline(in, line)) {
    StatusLine l{};
    // sscanf returns 6 only when every field converts; for example "state=2 controls=0x0 exit=0
    // specific=0 checkpoint=1 hint=5000" gives state 2, checkpoint 1 and hint 5000, with controls
    // read as hexadecimal.
    if (std::sscanf(line.c_str(), "state=%u controls=0x%X exit=%u specific=%u checkpoint=%u hint=%u", &l.state,
                    &l.controls, &l.exit, &l.specific, &l.checkpoint, &l.hint) == 6)
      lines.push_back(l);
  }
  return lines;
}

// Answers on a private connection opened for this one question, so a test can poll it through
// WaitFor without sharing a connection with anything else.
bool NameHasOwner(const test::SimNetwork& net) {
  // Each call takes the next connection name (servertest-1, servertest-2, ...), so a name is never
  // reused while Qt may still know the previous connection.
  static int serial = 0;
  const QString name = QStringLiteral("servertest-%1").arg(++serial);
  bool owned = false;
  {
    // Kept in its own block so this handle is destroyed before disconnectFromBus below; the
    // interface is queried only when the connection succeeded, so an unreachable bus reads as not
    // owned.
    QDBusConnection bus = QDBusConnection::connectToBus(ComBusAddress(net.Root("ADMIN")), name);
    owned = bus.isConnected() && bus.interface()->isServiceRegistered(kBusName).value();
  }
  // Runs whether or not the connection succeeded, so every call leaves no named connection behind.
  QDBusConnection::disconnectFromBus(name);
  return owned;
}

// Adds nothing: the tests use its net, manager and service members and its start and stop helpers.
class ServiceMode : public ServerServiceTest {};

TEST_F(ServiceMode, RunsWithItsRegistrationAndStopsWithout) {
  // The one-shot folder is set before the start so that the start consumes it; the check after the
  // registry values shows it is gone.
  ASSERT_TRUE(SetStringValue(u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB", u"C:\\Data\\Forced"));
  const SERVICE_STATUS running = StartAndWait();
  ASSERT_EQ(running.dwCurrentState, SERVICE_RUNNING) << running.dwWin32ExitCode;
  // Only stop and shutdown are accepted, which is why the pause request below is refused.
  EXPECT_EQ(running.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_EQ(running.dwCheckPoint, 0u);

  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey, nullptr), "Dusklane Control Server");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey, u"LocalService"), "QuorlinDusklaneControlServer5");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClsidKey, u"AppID"), kAppIdText);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdExeKey, u"AppID"), kAppIdText);
  EXPECT_TRUE(NameHasOwner(net));
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE,
                        u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quorlin Dusklane",
                        u"EventMessageFile"),
            "C:\\Program Files\\Quorlin\\Dusklane\\Tarnhub.Messages.dll");
  // The one-shot value is taken; its key stays.
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB"), "<missing>");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorlin\\Dusklane\\v5"));

  SERVICE_STATUS status{};
  // 200 lies in the range 128 to 255 that Windows leaves to user-defined controls; the call
  // succeeds and the service stays running.
  EXPECT_TRUE(ControlService(service, 200, &status)) << GetLastError();
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
  // Pause is not among the accepted controls, so the call fails with 1052, the Win32 code for a
  // control the service does not accept.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), 1052u);
  // None of the three controls above changed the state.
  EXPECT_EQ(StatusOf(service).dwCurrentState, SERVICE_RUNNING);

  // After the stop every registration key and the bus name are gone again, while the exit codes
  // stay zero.
  StopAndWait();
  const SERVICE_STATUS stopped = StatusOf(service);
  EXPECT_EQ(stopped.dwWin32ExitCode, 0u);
  EXPECT_EQ(stopped.dwServiceSpecificExitCode, 0u);
  EXPECT_EQ(stopped.dwCheckPoint, 0u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdExeKey));
  EXPECT_FALSE(NameHasOwner(net));
  // A clean start and stop write nothing.
  EXPECT_TRUE(ReadEventLog(net).empty());

  // Start pending from checkpoint 1 (the first two reports at once, then one
  // a second), running, stop pending from 0, stopped.
  const auto log = StatusLog(net);
  // The smallest valid log: two start-pending reports, one running, one stop-pending and one
  // stopped.
  ASSERT_GE(log.size(), 5u);
  std::size_t i = 0;
  // Start-pending checkpoints count from 1: with three pending reports they read 1, 2, 3 and the
  // loop leaves i at 3, the first report of another state.
  for (; i < log.size() && log[i].state == SERVICE_START_PENDING; ++i) {
    EXPECT_EQ(log[i].checkpoint, i + 1);
    EXPECT_EQ(log[i].controls, 0u);
    EXPECT_EQ(log[i].hint, 5000u);
  }
  // At least the two reports described above must come before the running one.
  EXPECT_GE(i, 2u);
  // A log holding only start-pending reports would leave i past the end, so this stops the test
  // before log[i] is read.
  ASSERT_LT(i, log.size());
  EXPECT_EQ(log[i].state, SERVICE_RUNNING);
  EXPECT_EQ(log[i].checkpoint, 0u);
  // 5 is SERVICE_ACCEPT_STOP (1) plus SERVICE_ACCEPT_SHUTDOWN (4), the same controls the running
  // status showed at the top.
  EXPECT_EQ(log[i].controls, 5u);
  while (i < log.size() && log[i].state == SERVICE_RUNNING) ++i;  // interrogations
  ASSERT_LT(i, log.size());
  // The first report after the running ones must be stop-pending with checkpoint 0; the loop then
  // checks that each further stop-pending report counts up by one.
  EXPECT_EQ(log[i].state, SERVICE_STOP_PENDING);
  EXPECT_EQ(log[i].checkpoint, 0u);
  for (DWORD expected = 0; i < log.size() && log[i].state == SERVICE_STOP_PENDING; ++i, ++expected)
    EXPECT_EQ(log[i].checkpoint, expected);
  // The stopped report must be the very last line: nothing is reported after it.
  ASSERT_EQ(i, log.size() - 1);
  EXPECT_EQ(log[i].state, SERVICE_STOPPED);
  EXPECT_EQ(log[i].checkpoint, 0u);
  EXPECT_EQ(log[i].exit, 0u);
}

TEST_F(ServiceMode, SessionsChangeNothingAndASystemShutdownStopsIt) {
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  // Logging a user on and off on the simulated machine sends the service nothing that changes its
  // state or its bus name.
  EXPECT_EQ(net.Simnet({"session", "ADMIN", "logon", "admin"}), 0);
  EXPECT_EQ(net.Simnet({"session", "ADMIN", "logoff", "admin"}), 0);
  EXPECT_EQ(StatusOf(service).dwCurrentState, SERVICE_RUNNING);
  EXPECT_TRUE(NameHasOwner(net));
  // The count taken before the shutdown makes log[reports] the first report caused by it.
  const std::size_t reports = StatusLog(net).size();
  // The machine going down sends control 5.
  std::string output;
  ASSERT_EQ(net.Simnet({"down", "ADMIN"}, &output), 0) << output;
  const auto log = StatusLog(net);
  ASSERT_GT(log.size(), reports);
  // The service treats the machine's shutdown as a stop: stop-pending first, stopped with exit 0
  // last.
  EXPECT_EQ(log[reports].state, SERVICE_STOP_PENDING);
  EXPECT_EQ(log.back().state, SERVICE_STOPPED);
  EXPECT_EQ(log.back().exit, 0u);
  // The machine is off: nothing to stop or delete any more.
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Nulled after closing, so the fixture's members no longer hold handles that were already
  // closed.
  service = nullptr;
  manager = nullptr;
}

// What a failed start leaves: one error record with the text, STOPPED with
// the failing step's code, and no AppID key.
void ExpectFailedStart(const test::SimNetwork& net, SC_HANDLE service, const QString& text, DWORD code) {
  // A failed start is only seen as the service reaching STOPPED, so this waits before reading the
  // status.
  ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
  const SERVICE_STATUS status = StatusOf(service);
  // 1066 is the Win32 code meaning the service reports its own error, which it puts in the
  // service-specific field compared with the failing step's code on the next line.
  EXPECT_EQ(status.dwWin32ExitCode, 1066u);
  EXPECT_EQ(status.dwServiceSpecificExitCode, code);
  const auto records = ReadEventLog(net);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "Quorlin Dusklane");
  // Event type 1 is an error record; the warning test below expects type 2 under the same event
  // id.
  EXPECT_EQ(records[0].type, 1);
  EXPECT_EQ(records[0].eventId, 4096u);
  EXPECT_EQ(records[0].strings, QStringList{text});
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
}

TEST_F(ServiceMode, NameHeldByADesktopServerFailsTheStart) {
  const auto output = net.folder() / "desktop.out";
  // A desktop-mode server started first takes the bus name before the service tries to.
  const pid_t desktop = Spawn({(InstallFolder(net) / "Tarnhub.exe").string(), "-UI"}, output);
  ASSERT_GT(desktop, 0);
  ASSERT_TRUE(WaitFor([&] { return NameHasOwner(net); })) << test::ReadFile(output);
  // Desktop mode registers its AppID without the LocalService value, as DesktopModeRunsUntilClosed
  // checks too.
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey, u"LocalService"), "<missing>");
  // The start request itself succeeds; the failure shows only later as the stopped state.
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ExpectFailedStart(net, service,
                    QStringLiteral("Quorlin Dusklane error is occured.\rFailed to register server in ROT. Reason: Object "
                                   "is already registered. Error Code: 0x800401FB."),
                    0x800401FBu);
  // The failed service does not take the name from the desktop server or remove its ownership.
  EXPECT_TRUE(NameHasOwner(net));  // the desktop server keeps it
  ::kill(desktop, SIGTERM);
  EXPECT_EQ(WaitExit(desktop), 0) << test::ReadFile(output);
}

TEST_F(ServiceMode, BrokenTypeLibraryFailsTheStart) {
  // The installed program is replaced with a copy whose type library cannot be loaded, so the
  // start fails while its class factory is set up.
  CopyWithBrokenTypeLibrary(TARNHUB_EXE, InstallFolder(net) / "Tarnhub.exe");
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ExpectFailedStart(net, service,
                    QStringLiteral("Quorlin Dusklane error is occured.\rFailed initialize server class factory. Reason: "
                                   "Error loading type library/DLL. Error Code: 0x80029C4A."),
                    0x80029C4Au);
  // This start fails before the bus name is ever taken.
  EXPECT_FALSE(NameHasOwner(net));
}

TEST_F(ServiceMode, BrokenSettingsFileIsAWarningAndTheServiceRuns) {
  // A settings file cut off mid-document; loading it fails, but the service still reaches RUNNING
  // with default settings.
  test::WriteFile(net.Root("ADMIN") / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml",
                  "<Root><Preferences>");
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  const auto records = ReadEventLog(net);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "Quorlin Dusklane");
  // Type 2 marks the record as a warning, unlike the type 1 records of the failed starts.
  EXPECT_EQ(records[0].type, 2);
  EXPECT_EQ(records[0].category, 0);
  EXPECT_EQ(records[0].eventId, 4096u);
  EXPECT_EQ(records[0].strings,
            QStringList{QStringLiteral("Operation 'Load Application Registry' finished with warning. Application "
                                       "Preferences could not be loaded. Error Code: 0xC00CE500. The file is kept "
                                       "as \"C:\\ProgramData\\Quorlin\\Dusklane\\v5\\ServerAppRegistry.xml."
                                       "damaged\". All the settings have been reset to their defaults.")});
}

// The server's data folder on ADMIN and its application log there.
std::filesystem::path DataFolder(const test::SimNetwork& net) {
  // The default folder of the system database; the default data database lies in its Default
  // subfolder.
  return net.Root("ADMIN") / "drives/C/ProgramData/Quorlin/Dusklane/v5/Data";
}

using Rows = std::vector<std::vector<std::string>>;

// Opens the file anew on each call, so polling sees each row the server has written; the column
// order makes index 2 the message type and index 3 the operation name.
Rows LogRows(const test::SimNetwork& net) {
  test::SqliteFile file(DataFolder(net) / "DBInfo.db");
  return file.Rows("SELECT id, parent_id, message_type, operation, message FROM application_log ORDER BY id");
}

// The reason text that the data-database failure below appends, followed by a full stop, to its
// log message.
const char kNewer[] =
    "The current application database was created by a newer version of the application and is not supported. "
    "Please choose another database to work with";

// Both databases open at start, the data database in the folder that
// "ForceOpenDB" names this once; at stop both close, sound, and the next
// start opens the same two again (not repaired, not recreated).
TEST_F(ServiceMode, DatabasesOpenAtStartAndCloseAtStop) {
  // Sets the folder before the first start only; the second start gets the same folder from the
  // remembered DataDBPath setting instead.
  ASSERT_TRUE(SetStringValue(u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB", u"C:\\Data\\Forced"));
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  const auto system = DataFolder(net) / "DBInfo.db";
  const auto data = net.Root("ADMIN") / "drives/C/Data/Forced/DBInfo.db";
  EXPECT_TRUE(std::filesystem::exists(system));
  EXPECT_TRUE(std::filesystem::exists(data));
  // The forced folder takes the place of the default one, so no Default data database is created.
  EXPECT_FALSE(std::filesystem::exists(DataFolder(net) / "Default"));
  // The start's open is logged in the system database, and its folder is
  // remembered.
  ASSERT_TRUE(WaitFor([&] { return !LogRows(net).empty(); }));
  // Message type 0 marks this open as successful, as the failure tests below use 2 for errors.
  EXPECT_EQ(LogRows(net)[0][2], "0");
  EXPECT_EQ(LogRows(net)[0][3], "Open 'Forced' Database");
  EXPECT_EQ(SettingsValue(net, "DataDBPath"), "C:\\Data\\Forced");

  StopAndWait();
  EXPECT_EQ(StatusOf(service).dwWin32ExitCode, 0u);
  std::vector<std::string> guids;
  // Both files are checked after the stop, and their GUIDs are kept to show that the next start
  // reuses the same files.
  for (const auto& file : {system, data}) {
    SCOPED_TRACE(file.string());
    test::SqliteFile sqlite(file);
    EXPECT_EQ(sqlite.Value("PRAGMA integrity_check"), "ok");
    guids.push_back(sqlite.Value("SELECT GUID FROM DBInfo"));
  }
  // A snapshot of the first run's rows, so the second run's rows are found at the indexes after
  // it.
  const auto firstRun = LogRows(net);

  // The remembered folder is the data database of the next start.
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(WaitFor([&] { return LogRows(net).size() > firstRun.size(); }));
  // The first row written by the second start is again the open of the forced folder, without
  // ForceOpenDB being set.
  EXPECT_EQ(LogRows(net)[firstRun.size()][3], "Open 'Forced' Database");
  StopAndWait();
  // Unchanged GUIDs show that the second run neither recreated nor replaced either database.
  EXPECT_EQ(test::SqliteFile(system).Value("SELECT GUID FROM DBInfo"), guids[0]);
  EXPECT_EQ(test::SqliteFile(data).Value("SELECT GUID FROM DBInfo"), guids[1]);
  EXPECT_FALSE(std::filesystem::exists(DataFolder(net) / "Default"));
  EXPECT_TRUE(ReadEventLog(net).empty());
}

// A database that cannot be opened at start leaves the service running: a
// system database that fails keeps the data database from being opened (and
// is logged nowhere, the log living in it); a data database that fails is
// logged in the system database with the command's texts.
TEST_F(ServiceMode, SystemDatabaseThatCannotBeOpenedKeepsTheDataDatabaseClosed) {
  std::filesystem::create_directories(DataFolder(net));
  // The system database is created by hand before the first start, holding only a DBInfo table, as
  // a file that the server cannot open.
  test::SqliteFile(DataFolder(net) / "DBInfo.db")
      .Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
            "'{0A1B2C3D-0000-1111-2222-333344445555}', ConfigDBVersion INTEGER);"
            "INSERT INTO DBInfo (ConfigDBVersion) VALUES (4);");
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  // With the system database failed, the data database is never created, yet the service runs and
  // stops with exit code 0.
  EXPECT_FALSE(std::filesystem::exists(DataFolder(net) / "Default"));
  StopAndWait();
  EXPECT_EQ(StatusOf(service).dwWin32ExitCode, 0u);
  // The event log stays empty too, so the system database's failure is recorded nowhere.
  EXPECT_TRUE(ReadEventLog(net).empty());
}

TEST_F(ServiceMode, DataDatabaseThatCannotBeOpenedIsLogged) {
  std::filesystem::create_directories(DataFolder(net) / "Default");
  // A data database built by hand in the default folder; the server refuses it with the kNewer
  // reason.
  test::SqliteFile(DataFolder(net) / "Default" / "DBInfo.db")
      .Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
            "'{0A1B2C3D-0000-1111-2222-333344445555}', BaseAppDBVersion INTEGER, DusklaneDBVersion INTEGER);"
            "INSERT INTO DBInfo (BaseAppDBVersion, DusklaneDBVersion) VALUES (3, 5);");
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  // Polls until both rows exist, then checks that no third row was added.
  ASSERT_TRUE(WaitFor([&] { return LogRows(net).size() >= 2; }));
  const Rows rows = LogRows(net);
  ASSERT_EQ(rows.size(), 2u);
  // Ids are copied from the rows themselves since their values are not fixed; the parent row has
  // parent id -1 and the child row points to it, both with message type 2.
  EXPECT_EQ(rows[0], (std::vector<std::string>{rows[0][0], "-1", "2", "Open 'Default' Database",
                                               "Some errors took place during operation execution. See child nodes "
                                               "for details."}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{rows[1][0], rows[0][0], "2", "Open Database",
                                               std::string("Cannot open 'Default' database. ") + kNewer + "."}));
  StopAndWait();
  EXPECT_EQ(StatusOf(service).dwWin32ExitCode, 0u);
  EXPECT_TRUE(ReadEventLog(net).empty());
}

// A folder of the server's own that is no drive path (a folder of the host,
// held from before a console had to name a drive path) still opens at
// start, and each start says so in the server log, once, with the folder;
// the system database's drive path says nothing.
TEST_F(ServiceMode, AFolderOfItsOwnThatIsNoDrivePathIsToldAtStart) {
  // A folder of the host outside the simulated drives, so it cannot be written as a drive path.
  const std::filesystem::path host = net.folder() / "host-data" / "Archive";
  // The path is stored as UTF-16, the form the registry helper takes.
  ASSERT_TRUE(SetStringValue(u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB", Utf8ToUtf16(host.string())));
  const std::vector<std::string> told{
      "1", "Application Database",
      "The data database folder '" + host.string() +
          "' is not a drive path. The server opens it as before, but a folder given from a console must be a "
          "drive path, such as C:\\Data."};
  // Keeps only the notice rows, reduced to type, operation and message, so they compare directly
  // with told.
  const auto Told = [&] {
    Rows found;
    for (const auto& row : LogRows(net))
      if (row[3] == "Application Database") found.push_back({row[2], row[3], row[4]});
    return found;
  };
  // Counts the successful opens (type 0) of this folder; the database takes its name from the
  // folder's last component, here Archive.
  const auto Opened = [&] {
    int count = 0;
    for (const auto& row : LogRows(net)) count += row[3] == "Open 'Archive' Database" && row[2] == "0";
    return count;
  };
  // The log accumulates across both starts, so after start n it holds n opens and n copies of the
  // notice; Rows(start, told) is that many copies.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
    ASSERT_TRUE(WaitFor([&] { return Opened() == start; })) << ::testing::PrintToString(LogRows(net));
    EXPECT_EQ(Told(), Rows(start, told));
    EXPECT_TRUE(std::filesystem::exists(host / "DBInfo.db"));
    // The host path is remembered as given, so the second start opens it without ForceOpenDB,
    // which the first start consumed.
    EXPECT_EQ(SettingsValue(net, "DataDBPath"), host.string());
    StopAndWait();
  }
  EXPECT_TRUE(ReadEventLog(net).empty());
}

// The system database's file made unwritable while the service is stopped
// (`chattr +i`): the next start opens it for reading, and what the start
// logs, which the database refuses, is in the event log instead, after one
// record that says the log cannot be written.
TEST_F(ServiceMode, ALogTheSystemDatabaseRefusesAtStartIsInTheEventLog) {
  // A first run creates the system database and writes its first log rows, so the file exists
  // before it is made unwritable.
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(WaitFor([&] { return !LogRows(net).empty(); }));
  StopAndWait();
  // Taken with the service stopped, so the row count can be compared after the unwritable run.
  const std::size_t before = LogRows(net).size();
  test::ImmutableFiles unwritable;
  std::string why;
  // Where the immutable flag cannot be set the test is skipped, not failed.
  if (!unwritable.Set({DataFolder(net) / "DBInfo.db"}, &why))
    GTEST_SKIP() << "no immutable flag here (root and ext4 needed): " << why;
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  const QString told = QStringLiteral(
      "The server log cannot be written to the system database: its entries are written to this event log until "
      "the database takes them again. Reason: ");
  const QString opened = QStringLiteral(
      "Operation 'Open 'Default' Database' finished with successfully. The operation was completed successfully.");
  std::vector<EventRecord> records;
  // Each poll stores its result in records, so after the wait it holds the last read.
  EXPECT_TRUE(WaitFor([&] { return (records = ReadEventLog(net)).size() >= 2; }));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].type, 1);
  ASSERT_EQ(records[0].strings.size(), 1);
  // The notice starts with the fixed text, and the length check after it shows that a reason
  // follows.
  EXPECT_TRUE(records[0].strings[0].startsWith(told)) << records[0].strings[0].toStdString();
  EXPECT_GT(records[0].strings[0].size(), told.size());
  // The strings are joined with '|' so that a record carrying more than one string would not match
  // the single expected text.
  EXPECT_EQ(records[1].strings.join(QLatin1Char('|')).toStdString(), opened.toStdString());
  StopAndWait();
  unwritable.Clear();
  // No row reached the database during the unwritable run, and clearing the flag with the service
  // stopped adds none.
  EXPECT_EQ(LogRows(net).size(), before);
}

// Without the service control manager and without the switch, the program
// cannot reach the dispatcher.
TEST(ServerProgram, OutsideTheServiceManagerEndsWith1063) {
  // Builds its own network, since this runs without the service fixture.
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  const auto exitFile = net.folder() / "exit-code";
  ::setenv("DUSKLANE_EXIT_CODE_FILE", exitFile.c_str(), 1);
  // An empty argument and three spellings that are not the desktop switch (no dash, two dashes, an
  // extra letter); each goes the service route and fails.
  for (const char* argument : {"", "UI", "--UI", "-UIX"}) {
    SCOPED_TRACE(argument);
    std::vector<std::string> args{(InstallFolder(net) / "Tarnhub.exe").string()};
    // An empty argument is not passed at all, so the first run has no argument.
    if (*argument) args.emplace_back(argument);
    test::WriteFile(exitFile, "");  // the launcher's fresh file
    const pid_t pid = Spawn(args, net.folder() / "out");
    EXPECT_EQ(WaitExit(pid), 39);
    EXPECT_EQ(test::ReadFile(exitFile), "1063");
  }
  ::unsetenv("DUSKLANE_EXIT_CODE_FILE");
  const auto records = ReadEventLog(net);
  // One error record per run, four in all, each with the same text.
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) {
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.strings, QStringList{QStringLiteral("Quorlin Dusklane error is occured.\rUnable to start service "
                                                         "module. Reason: StartServiceCtrlDispatcher call failed. Error "
                                                         "code: 1063.")});
  }
}

// Desktop mode: the switch in its spellings, the registration without the
// local service, the window's marker, and SIGTERM as the user's close.
TEST(ServerProgram, DesktopModeRunsUntilClosed) {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  // The switch is recognised with either a dash or a slash and in any letter case.
  for (const char* argument : {"-UI", "/ui", "-Ui"}) {
    SCOPED_TRACE(argument);
    const auto output = net.folder() / "out";
    const pid_t pid = Spawn({(InstallFolder(net) / "Tarnhub.exe").string(), argument}, output);
    // The window's marker file is named after the process id, so each run looks for its own.
    const auto marker = net.Root("ADMIN") / "run" / "windows" / ("TControlServerUI." + std::to_string(pid));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); })) << test::ReadFile(output);
    EXPECT_TRUE(NameHasOwner(net));
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey, nullptr), "Dusklane Control Server");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey, u"LocalService"), "<missing>");
    ::kill(pid, SIGTERM);
    // SIGTERM stands for the user's close, and the program ends with code 0 after removing its
    // name, its key and the marker.
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
    EXPECT_FALSE(NameHasOwner(net));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
  EXPECT_TRUE(ReadEventLog(net).empty());
}

// With the automation channel on, the window is read and driven through it.
TEST(ServerProgram, DesktopModeWindowSpeaksTheAutomationChannel) {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  const auto automation = net.folder() / "automation";
  ::setenv("DUSKLANE_UI_AUTOMATION", automation.c_str(), 1);
  const auto output = net.folder() / "out";
  // Spawned while the variable is set; it is unset right away so only this child gets the channel.
  const pid_t pid = Spawn({(InstallFolder(net) / "Tarnhub.exe").string(), "-UI"}, output);
  ::unsetenv("DUSKLANE_UI_AUTOMATION");
  // Each process has its own subfolder of the channel, named by its id.
  const std::string folder = (automation / std::to_string(pid)).string();
  uidrive::Query query;
  // Waits for the system database path field to show a text containing ProgramData, which means
  // the window has filled it.
  ASSERT_TRUE(uidrive::ParseQuery("widget:Dusklane Control Server UI:edSystemDBPath", {"text~ProgramData"}, query));
  QJsonObject match;
  EXPECT_TRUE(uidrive::Wait(folder, query, std::chrono::seconds(60), false, &match)) << test::ReadFile(output);
  EXPECT_EQ(uidrive::ReadState(folder).value_or(QJsonObject())["program"].toString(), "Tarnhub.exe");
  // The close command sent through the channel is answered "ok", and the program then ends with
  // code 0.
  EXPECT_EQ(uidrive::Send(folder, "close").value_or("no answer"), "ok");
  EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
}

// A close request while the server is still starting (its name is owned,
// the databases are still opening) is not lost: the window closes as soon as
// it is up, and the stop sequence runs.
TEST(ServerProgram, DesktopModeClosedWhileStartingEnds) {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  const auto output = net.folder() / "out";
  const pid_t pid = Spawn({(InstallFolder(net) / "Tarnhub.exe").string(), "-UI"}, output);
  // Only the name is awaited, not the window's marker, so the close request comes while the start
  // is still going on.
  ASSERT_TRUE(WaitFor([&] { return NameHasOwner(net); })) << test::ReadFile(output);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
  EXPECT_FALSE(NameHasOwner(net));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
  // The window marker is gone as well, so the window was shut down despite the early close.
  EXPECT_FALSE(std::filesystem::exists(net.Root("ADMIN") / "run" / "windows" / ("TControlServerUI." + std::to_string(pid))));
  EXPECT_TRUE(ReadEventLog(net).empty());
}

// Desktop mode with its databases: once the window is up both are open in
// their default folders; SIGTERM tells the connected client that its
// connection closed, and both databases are closed cleanly (no journal left).
TEST(ServerProgram, DesktopModeOpensBothDatabasesAndClosesThemAtTheEnd) {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  const auto folder = net.folder();
  const auto output = folder / "out";
  const pid_t pid = Spawn({(InstallFolder(net) / "Tarnhub.exe").string(), "-UI"}, output);
  const auto marker = net.Root("ADMIN") / "run" / "windows" / ("TControlServerUI." + std::to_string(pid));
  // A longer wait here, since the window appears only after both databases are open.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }, 60000)) << test::ReadFile(output);
  // The client asks for both databases' details, then waits up to 60 seconds for the one
  // connection-closed notice.
  test::WriteFile(folder / "client.script",
                  "connect\ncall GetDBManager GetSystemDBInfo\ncall GetDBManager GetDataDBInfo\n"
                  "expect 1 IConnectionEvents.OnConnectionClosed timeout=60000\n");
  const pid_t client = Spawn({FAKE_CLIENT, (folder / "client.script").string()}, folder / "client.out");
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(folder / "client.out").find("reply GetDataDBInfo") != std::string::npos; }))
      << test::ReadFile(folder / "client.out");
  // Each answer: the folder (and name), a GUID, and 1 for open.
  const std::string data = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data";
  // The GUID in the middle of each reply varies, so each reply is compared by its start and by its
  // last four characters, "}\" 1".
  const std::pair<std::string, std::string> answers[] = {
      {"reply GetSystemDBInfo 0x00000000 \"" + data + "\" \"{", "}\" 1"},
      {"reply GetDataDBInfo 0x00000000 \"Default\" \"" + data + "\\Default\" \"{", "}\" 1"},
  };
  std::istringstream lines(test::ReadFile(folder / "client.out"));
  std::vector<std::string> replies;
  // rfind with position 0 tests whether the line starts with the prefix.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("reply Get", 0) == 0) replies.push_back(line);
  ASSERT_EQ(replies.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(replies[i].rfind(answers[i].first, 0), 0u) << replies[i];
    EXPECT_EQ(replies[i].substr(replies[i].size() - 4), answers[i].second) << replies[i];
  }

  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
  // The client's output must also hold the connection-closed notice, checked on the next line.
  EXPECT_EQ(WaitExit(client), 0) << test::ReadFile(folder / "client.out");
  EXPECT_NE(test::ReadFile(folder / "client.out").find("IConnectionEvents.OnConnectionClosed"), std::string::npos);
  for (const auto& file : {DataFolder(net) / "DBInfo.db", DataFolder(net) / "Default" / "DBInfo.db"}) {
    SCOPED_TRACE(file.string());
    // No leftover -wal file next to either database shows that it was closed and not merely
    // abandoned.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_EQ(test::SqliteFile(file).Value("PRAGMA integrity_check"), "ok");
  }
}

TEST(ServerProgram, DesktopModeWithTheNameHeldElsewhereShowsTheFailure) {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  const std::string program = (InstallFolder(net) / "Tarnhub.exe").string();
  // The first desktop server takes the name; the second must fail to register.
  const pid_t first = Spawn({program, "-UI"}, net.folder() / "first");
  ASSERT_TRUE(WaitFor([&] { return NameHasOwner(net); }));
  const auto output = net.folder() / "second";
  const pid_t second = Spawn({program, "-UI"}, output);
  // The second prints its failure and keeps running until terminated, then exits with 1 rather
  // than 0.
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(output).find("See event log") != std::string::npos; }));
  EXPECT_NE(test::ReadFile(output).find("COM Server initialization failure. See event log for more details.\n"),
            std::string::npos);
  ::kill(second, SIGTERM);
  EXPECT_EQ(WaitExit(second), 1);
  const auto records = ReadEventLog(net);
  // Only the second server's failure is recorded; the first one writes nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].strings,
            QStringList{QStringLiteral("Quorlin Dusklane error is occured.\rFailed to register server in ROT. Reason: "
                                       "Object is already registered. Error Code: 0x800401FB.")});
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
}


// Clients of the running service (fake clients on ADMIN's bus): version,
// connection ids, the managers, sinks, and the notice at stop.
TEST_F(ServiceMode, ClientsConnectAndAreToldAtStop) {
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  const auto folder = net.folder();
  // Every manager getter a client can call; each is asked twice to show that the path stays the
  // same.
  const char* getters[] = {"GetDBManager", "GetOperationsManager", "GetNetworkManager", "GetLogManager",
                           "GetScheduleManager", "GetExecutionResultsManager", "GetTrayNotificator",
                           "GetPreferencesManager"};
  // For each getter, the event interfaces its object accepts as sinks; the log and preferences
  // managers accept none.
  const std::pair<const char*, std::vector<const char*>> sinks[] = {
      {"GetLogManager", {}},
      {"GetPreferencesManager", {}},
      {"GetDBManager", {"ISrvDataDBEvents", "ISrvSystemDBEvents", "ISrvPrepareDBEvents"}},
      {"GetOperationsManager", {"ISrvOperationsManagerEvents"}},
      {"GetNetworkManager", {"ISrvNetworkManagerEvents"}},
      {"GetScheduleManager", {"ISrvScheduleManagerEvents"}},
      {"GetExecutionResultsManager", {"ISrvExecutionResultsManagerEvents"}},
      {"GetTrayNotificator", {"ISrvTrayNotificatorEvents"}},
  };
  // Each of the eight event interfaces is offered to each of the eight getters: 64 sink requests.
  const char* events[] = {"ISrvDataDBEvents", "ISrvSystemDBEvents", "ISrvPrepareDBEvents",
                          "ISrvOperationsManagerEvents", "ISrvNetworkManagerEvents", "ISrvScheduleManagerEvents",
                          "ISrvExecutionResultsManagerEvents", "ISrvTrayNotificatorEvents"};
  std::string script = "connect\nopen\n";
  for (const char* g : getters) script += std::string("get ") + g + "\nget " + g + "\n";
  int expectedSinks = 0, refusedSinks = 0;
  // The accepted requests add up to 0+0+3+1+1+1+1+1 = 8, leaving 56 refused, which is what the
  // counts at the end expect.
  for (const auto& [getter, accepted] : sinks)
    for (const char* e : events) {
      script += std::string("sink ") + getter + " " + e + "\n";
      (std::find_if(accepted.begin(), accepted.end(), [&](const char* a) { return std::string(a) == e; }) !=
               accepted.end()
           ? expectedSinks
           : refusedSinks)++;
    }
  // A sink under connection id 99, which does not exist, then a close of that id, one call to the
  // schedule manager, and a wait for two notices.
  script += "sink GetTrayNotificator ISrvTrayNotificatorEvents id=99\nclose 99\n"
            "call GetScheduleManager GenerateServerID i:1\n"
            "expect 2 IConnectionEvents.OnConnectionClosed timeout=30000\nsleep 300\n";
  test::WriteFile(folder / "client1.script", script);
  const pid_t client1 = Spawn({FAKE_CLIENT, (folder / "client1.script").string()}, folder / "client1.out");
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(folder / "client1.out").find("reply GenerateServerID") != std::string::npos; }))
      << test::ReadFile(folder / "client1.out");

  // A second client that tries the first one's connection and never answers
  // the notice; a third that closes its own.
  test::WriteFile(folder / "client2.script",
                  "connect\nsink GetTrayNotificator ISrvTrayNotificatorEvents id=1\nclose 1\n"
                  "answer IConnectionEvents.OnConnectionClosed delay=never\nsleep 60000\n");
  const pid_t client2 = Spawn({FAKE_CLIENT, (folder / "client2.script").string()}, folder / "client2.out");
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(folder / "client2.out").find("reply CloseConnection") != std::string::npos; }));
  // Client 3 closes its own connection, so it should receive no notice at the stop.
  test::WriteFile(folder / "client3.script", "connect\nclose\nsleep 60000\n");
  const pid_t client3 = Spawn({FAKE_CLIENT, (folder / "client3.script").string()}, folder / "client3.out");
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(folder / "client3.out").find("reply CloseConnection") != std::string::npos; }));

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  // The stop must finish within 5 seconds even though client 2 never answers its notice.
  EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }, 5000));
  EXPECT_EQ(WaitExit(client1), 0);
  ::kill(client2, SIGKILL);
  ::kill(client3, SIGKILL);
  WaitExit(client2);
  WaitExit(client3);

  const std::string out1 = test::ReadFile(folder / "client1.out");
  const std::string out2 = test::ReadFile(folder / "client2.out");
  const std::string out3 = test::ReadFile(folder / "client3.out");
  auto lines = [](const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
  };
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    // Searching again from at + 1 also counts matches that overlap.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(lines(out1, "reply get_Version"), std::vector<std::string>{"reply get_Version 0x00000000 1"});
  // Client 1's connect and open get ids 1 and 2; clients 2 and 3, started later, get 3 and 4.
  EXPECT_EQ(lines(out1, "connection"), (std::vector<std::string>{"connection 1", "connection 2"})) << out1;
  EXPECT_EQ(lines(out2, "connection"), std::vector<std::string>{"connection 3"}) << out2;
  EXPECT_EQ(lines(out3, "connection"), std::vector<std::string>{"connection 4"}) << out3;
  // Each getter gives a path, the same when asked again.
  for (const char* g : getters) {
    const auto replies = lines(out1, std::string("reply ") + g + " ");
    ASSERT_EQ(replies.size(), 2u) << g;
    EXPECT_EQ(replies[0], replies[1]);
    EXPECT_NE(replies[0].find(" 0x00000000 /com/quorlin/Dusklane/Objects/"), std::string::npos) << replies[0];
  }
  // The 8 accepted sinks succeed and the 56 others are refused, with one more failure for the sink
  // under id 99.
  EXPECT_EQ(count(out1, "reply Connect 0x00000000"), expectedSinks) << out1;
  EXPECT_EQ(count(out1, "reply Connect 0x8004A003 CallbackConnectionPoint item was not found."), refusedSinks);
  EXPECT_EQ(count(out1, "reply Connect 0x8000FFFF Specified Client Connection was not found."), 1);
  // Closing the unknown id 99 still reports success.
  EXPECT_EQ(count(out1, "reply CloseConnection 0x00000000"), 1);
  // The data database opened at start, and the schedule with it: a new
  // database's first id.
  EXPECT_EQ(count(out1, "reply GenerateServerID 0x00000000 1\n"), 1) << out1;
  // The owner check: another client's id is unknown to it, and closing it closes nothing.
  EXPECT_EQ(count(out2, "reply Connect 0x8000FFFF Specified Client Connection was not found."), 1) << out2;
  // Closing client 1's id also reports success, yet client 1 still gets both its notices, so
  // nothing was closed.
  EXPECT_EQ(count(out2, "reply CloseConnection 0x00000000"), 1);
  // One notice per open connection, none for a connection its client closed.
  EXPECT_EQ(count(out1, "IConnectionEvents.OnConnectionClosed"), 2) << out1;
  EXPECT_EQ(count(out2, "IConnectionEvents.OnConnectionClosed"), 1) << out2;
  // The connection that client 3 closed itself gets no notice, while client 2's open connection
  // does.
  EXPECT_EQ(count(out3, "IConnectionEvents.OnConnectionClosed"), 0) << out3;
}

}  // namespace
