// Two servers, on ADMIN and ADMIN2, whose database folders are one place on
// disk: ADMIN2 reaches ADMIN's folders through a link on its drive C and
// through a drive S mapped onto ADMIN's drive C. While one server has a
// folder open the other's open of it is refused, its own database staying
// open; once the holder is killed or closes the folder, the other opens it.
#include <gtest/gtest.h>

#include <algorithm>

#include "../core/ServerTestSupport.h"
#include "ClientOutput.h"
#include "SqliteFile.h"

using namespace servertest;
using namespace clientoutput;

namespace {

namespace fs = std::filesystem;

const char kTwoServers[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine ADMIN2]
address = {net}.11
accounts = admin:Secret1:admin
)";

const std::string kSystemFolder = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data";
const std::string kDataFolder = kSystemFolder + "\\Default";
// ADMIN's folders as ADMIN2 reaches them.
const std::string kLinkedData = "C:\\Shared";
const std::string kLinkedSystem = "C:\\SharedSystem";
const std::string kMappedData = "S:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Default";
const std::string kMappedSystem = "S:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data";

const std::string kPreamble =
    "connect\n"
    "sink GetDBManager ISrvDataDBEvents\n"
    "sink GetDBManager ISrvSystemDBEvents\n"
    "sink GetDBManager ISrvPrepareDBEvents\n";
const std::string kWaitOpened = "expect 1 ISrvDataDBEvents.OnAfterDBOpen timeout=20000\n";

std::string OpenDatabase(const std::string& Name, const std::string& Path, int Repair = 0) {
  return "call GetDBManager OpenDatabase s:\"" + Name + "\" s:\"" + Path + "\" i:" + std::to_string(Repair) + "\n";
}

std::string OpenSystemDB(const std::string& Path, int Repair = 0) {
  return "call GetDBManager OpenSystemDB s:\"" + Path + "\" i:" + std::to_string(Repair) + " i:1\n";
}

std::string InUse(const std::string& Path) {
  return "The database directory '" + Path + "' is in use by another server";
}

// The first line that starts with Start, or "<none>".
std::string LineStarting(const Lines& Output, const std::string& Start) {
  for (const std::string& line : Output)
    if (line.rfind(Start, 0) == 0) return line;
  return "<none>";
}

int Callbacks(const Lines& Output) {
  return static_cast<int>(
      std::count_if(Output.begin(), Output.end(), [](const std::string& L) { return L.rfind("callback ", 0) == 0; }));
}

class OneServerPerFolder : public ServerServiceTest {
 protected:
  OneServerPerFolder() : ServerServiceTest(kTwoServers) {}

  void SetUp() override {
    ServerServiceTest::SetUp();
    const fs::path folder = net.Root("ADMIN2") / "drives" / "C" / "Program Files" / "Quorlin" / "Dusklane";
    fs::create_directories(folder);
    fs::copy_file(TARNHUB_EXE, folder / "Tarnhub.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(TARNHUB_MESSAGES, folder / "Tarnhub.Messages.dll", fs::copy_options::overwrite_existing);
    test::OnMachine second{net.Root("ADMIN2")};
    manager2 = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager2, nullptr) << GetLastError();
    service2 = CreateServerService(manager2);
    ASSERT_NE(service2, nullptr) << GetLastError();
  }

  void TearDown() override {
    if (service2) {
      SERVICE_STATUS status{};
      ControlService(service2, SERVICE_CONTROL_STOP, &status);
      WaitFor([&] { return StatusOf(service2).dwCurrentState == SERVICE_STOPPED; });
      DeleteService(service2);
      CloseServiceHandle(service2);
    }
    if (manager2) CloseServiceHandle(manager2);
    ServerServiceTest::TearDown();
  }

  SC_HANDLE Service(const std::string& Machine) const { return Machine == "ADMIN" ? service : service2; }

  void Start(const std::string& Machine) {
    ASSERT_TRUE(StartServiceW(Service(Machine), 0, nullptr)) << Machine << " " << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(Service(Machine)).dwCurrentState == SERVICE_RUNNING; })) << Machine;
  }

  // The server process of Machine.
  pid_t ServerPid(const std::string& Machine) const {
    std::error_code ec;
    const fs::path program = fs::canonical(
        net.Root(Machine) / "drives" / "C" / "Program Files" / "Quorlin" / "Dusklane" / "Tarnhub.exe", ec);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fs::read_symlink(entry.path() / "exe", ec) == program && !ec) return std::stoi(name);
    }
    return -1;
  }

  void Kill(const std::string& Machine) {
    const pid_t pid = ServerPid(Machine);
    ASSERT_GT(pid, 0) << Machine;
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return StatusOf(Service(Machine)).dwCurrentState == SERVICE_STOPPED; })) << Machine;
  }

  // A folder of Machine's drive C on disk.
  fs::path Host(const std::string& Machine, const std::string& WindowsPath) const {
    std::string rest = WindowsPath.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return net.Root(Machine) / "drives" / "C" / rest;
  }

  // Runs one client of Machine's server to its end; its output lines.
  Lines Client(const std::string& Machine, const std::string& Body) {
    const fs::path script = net.folder() / ("client" + std::to_string(++clients) + ".script");
    const fs::path output = net.folder() / ("client" + std::to_string(clients) + ".out");
    test::WriteFile(script, kPreamble + Body);
    pid_t pid;
    {
      test::OnMachine machine{net.Root(Machine)};
      pid = Spawn({FAKE_CLIENT, script.string()}, output);
    }
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(output);
    return SplitLines(test::ReadFile(output));
  }

  // The reply of Machine's server to one call.
  std::string Reply(const std::string& Machine, const std::string& Call) {
    return LineStarting(Client(Machine, "call GetDBManager " + Call + "\n"), "reply " + Call + " ");
  }

  SC_HANDLE manager2 = nullptr;
  SC_HANDLE service2 = nullptr;
  int clients = 0;
};

// What ADMIN2 asks for, and where ADMIN holds that folder.
struct Case {
  const char* name;
  bool system;
  std::string path;
};

const std::vector<Case> kCases = {
    {"data folder through a link", false, kLinkedData},
    {"data folder on a mapped drive", false, kMappedData},
    {"system folder through a link", true, kLinkedSystem},
    {"system folder on a mapped drive", true, kMappedSystem},
};

TEST_F(OneServerPerFolder, AFolderAnotherServerHoldsIsRefusedUntilItIsLetGo) {
  Start("ADMIN");
  Start("ADMIN2");
  fs::create_directory_symlink(Host("ADMIN", kDataFolder), Host("ADMIN2", kLinkedData));
  fs::create_directory_symlink(Host("ADMIN", kSystemFolder), Host("ADMIN2", kLinkedSystem));
  fs::create_directory_symlink(net.Root("ADMIN") / "drives" / "C", net.Root("ADMIN2") / "drives" / "S");
  const std::string ownData = Reply("ADMIN2", "GetDataDBInfo");
  const std::string ownSystem = Reply("ADMIN2", "GetSystemDBInfo");
  ASSERT_EQ(ownData.back(), '1') << ownData;
  ASSERT_EQ(ownSystem.back(), '1') << ownSystem;

  // ADMIN2 is refused at once, and tells why; its own databases stay open
  // and nobody is told of a close or an open.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string kind = c.system ? "System" : "Data";
    const Lines output = Client("ADMIN2", (c.system ? OpenSystemDB(c.path) : OpenDatabase("Shared", c.path)) +
                                              "call GetDBManager GetLast" + kind + "DBError\n" +
                                              "call GetDBManager Get" + kind + "DBInfo\n");
    EXPECT_EQ(LineStarting(output, c.system ? "reply OpenSystemDB " : "reply OpenDatabase "),
              std::string(c.system ? "reply OpenSystemDB" : "reply OpenDatabase") + " 0x8004A003 " + InUse(c.path));
    const std::string error = LineStarting(output, "reply GetLast" + kind + "DBError ");
    EXPECT_EQ(error.rfind("reply GetLast" + kind + "DBError 0x00000000 \"" + InUse(c.path) + "\"", 0), 0u) << error;
    EXPECT_EQ(DecodeLog(error).join(QLatin1Char('\n')).toStdString(),
              "== Open Database. Name: '" + std::string(c.system ? "System Database" : "Shared") + "'. Location: '" +
                  c.path + "'. ==\n" + InUse(c.path));
    EXPECT_EQ(LineStarting(output, "reply Get" + kind + "DBInfo "), c.system ? ownSystem : ownData);
    EXPECT_EQ(Callbacks(output), 0);
  }
  EXPECT_FALSE(fs::exists(Host("ADMIN", kDataFolder) / "OpenDatabase.log"));
  EXPECT_FALSE(fs::exists(Host("ADMIN", kSystemFolder) / "OpenDatabase.log"));
  // ADMIN works on: its databases are open and its schedule gives out ids.
  EXPECT_EQ(Reply("ADMIN", "GetDataDBInfo").back(), '1');
  EXPECT_EQ(Reply("ADMIN", "GetSystemDBInfo").back(), '1');
  EXPECT_EQ(LineStarting(Client("ADMIN", "call GetScheduleManager GenerateServerID i:1\n"), "reply GenerateServerID "),
            "reply GenerateServerID 0x00000000 1");

  // ADMIN killed: its folders are free, ADMIN2 opens them, and reopens and
  // repairs them as its own, by either path.
  Kill("ADMIN");
  const std::string adminData =
      test::SqliteFile(Host("ADMIN", kDataFolder) / "DBInfo.db").Value("SELECT GUID FROM DBInfo");
  const std::string adminSystem =
      test::SqliteFile(Host("ADMIN", kSystemFolder) / "DBInfo.db").Value("SELECT GUID FROM DBInfo");
  const std::string close = "call GetDBManager CloseDatabase\n";
  struct Open {
    const char* name;
    std::string calls;
    bool system;  // ADMIN's system folder is open too by now
  };
  const std::vector<Open> opens = {
      {"open", OpenDatabase("Shared", kLinkedData) + kWaitOpened, false},
      {"close, open", close + OpenDatabase("Shared", kLinkedData) + kWaitOpened, false},
      {"close, repair by the other path", close + OpenDatabase("Shared", kMappedData, 1) + kWaitOpened, false},
      {"open the system folder", OpenSystemDB(kLinkedSystem), true},
      {"repair the system folder by the other path", OpenSystemDB(kMappedSystem, 1), true},
  };
  for (const Open& o : opens) {
    SCOPED_TRACE(o.name);
    const Lines output =
        Client("ADMIN2", o.calls + "call GetDBManager GetDataDBInfo\ncall GetDBManager GetSystemDBInfo\n");
    EXPECT_EQ(std::count_if(output.begin(), output.end(),
                            [](const std::string& L) { return L.find(" 0x8004A003 ") != std::string::npos; }),
              0);
    const std::string data = LineStarting(output, "reply GetDataDBInfo ");
    EXPECT_EQ(QuotedWords(data)[2], adminData) << data;
    EXPECT_EQ(data.back(), '1');
    const std::string system = LineStarting(output, "reply GetSystemDBInfo ");
    EXPECT_EQ(QuotedWords(system)[1] == adminSystem, o.system) << system;
    EXPECT_EQ(system.back(), '1');
  }

  // ADMIN started again finds its folders held: it runs with neither
  // database open and tells why.
  Start("ADMIN");
  const std::string refused = Reply("ADMIN", "GetLastSystemDBError");
  EXPECT_EQ(refused.rfind("reply GetLastSystemDBError 0x00000000 \"" + InUse(kSystemFolder) + "\"", 0), 0u) << refused;
  EXPECT_EQ(Reply("ADMIN", "GetSystemDBInfo").back(), '0');
  EXPECT_EQ(Reply("ADMIN", "GetDataDBInfo").back(), '0');

  // ADMIN2 closes them: ADMIN opens them again.
  Client("ADMIN2",
         close + "expect 1 ISrvDataDBEvents.OnAfterDBClose timeout=20000\n" +
             "call GetDBManager CloseSystemDB\nexpect 1 ISrvSystemDBEvents.OnAfterSystemDBClose timeout=20000\n");
  const Lines reopened =
      Client("ADMIN", OpenSystemDB(kSystemFolder) + OpenDatabase("Default", kDataFolder) + kWaitOpened +
                          "call GetDBManager GetSystemDBInfo\ncall GetDBManager GetDataDBInfo\n");
  EXPECT_EQ(LineStarting(reopened, "reply OpenSystemDB "), "reply OpenSystemDB 0x00000000");
  EXPECT_EQ(LineStarting(reopened, "reply GetSystemDBInfo ").back(), '1');
  EXPECT_EQ(LineStarting(reopened, "reply GetDataDBInfo ").back(), '1');
}

}  // namespace
