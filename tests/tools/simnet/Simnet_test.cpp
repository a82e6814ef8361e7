// simnet: network creation with its defaults, and the tools it plays.
#include <gtest/gtest.h>

#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "SimNetwork.h"
#include "win/EventLog.h"
#include "win/Machine.h"
#include "win/Power.h"
#include "win/Services.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

TEST(Simnet, CreateGivesDefaultsAndTheMachineFiles) {
  test::SimNetwork net(R"(
[machine PC11]
windows = 6.1 workstation
bits = 32
workgroup = WORKGROUP
accounts = admin:Secret1:admin

[machine PC12]
windows = 10.0 server
domain = CORP
)",
                       false);
  auto pc11 = ReadIniFile((net.Root("PC11") / "machine.ini").string());
  auto pc12 = ReadIniFile((net.Root("PC12") / "machine.ini").string());
  EXPECT_EQ(pc11["HOST"]["ADDRESS"], "127.0.0.11");
  EXPECT_EQ(pc12["HOST"]["ADDRESS"], "127.0.0.12");
  EXPECT_EQ(pc11["HOST"]["ADMINPORT"], "44445");
  EXPECT_EQ(pc11["MACHINE"]["IS64BIT"], "0");
  EXPECT_EQ(pc12["MACHINE"]["DOMAIN"], "CORP");
  // PC12's hosts file must also name PC11, so machines find one another through their own hosts
  // files and not only themselves.
  std::string hosts = test::ReadFile(net.Root("PC12") / "drives/C/Windows/System32/drivers/etc/hosts");
  EXPECT_NE(hosts.find("127.0.0.11 PC11"), std::string::npos);
  EXPECT_NE(hosts.find("127.0.0.12 PC12"), std::string::npos);
  for (const char* folder : {"Windows/Temp", "Program Files", "Users"})
    EXPECT_TRUE(std::filesystem::is_directory(net.Root("PC11") / "drives/C" / folder)) << folder;
  // Only the key's size is checked, 32 bytes, not its contents.
  EXPECT_EQ(std::filesystem::file_size(net.Root("PC11") / "machine.key"), 32u);
  // Outside loopback is refused.
  test::WriteFile(net.folder() / "bad.desc", "[machine X]\naddress = 10.0.0.1\n");
  std::string output;
  // The create subcommand is run directly, with a description and target inside the network's
  // folder so both go with it. A nonzero exit and an output naming loopback are both required, so
  // a refusal for another reason fails the test.
  EXPECT_NE(test::RunProgram({SIMNET_PATH, "create", (net.folder() / "bad.desc").string(),
                              (net.folder() / "bad").string()},
                             &output),
            0);
  EXPECT_NE(output.find("loopback"), std::string::npos);
}

// Reserve is used here with a first value a, a starting block and a count. The messages below show
// that (a, 7, 2) covers blocks 7 and 8, so (a, 8, 1) and (a, 6, 2), which covers 6 and 7, collide,
// while (a, 9, 1) is free.
TEST(Simnet, ALoopbackBlockHeldByOneNetworkIsNotHandedToAnother) {
  // Networks of tests running side by side draw their blocks at random; a
  // block in use must not be drawn again until its network is gone.
  auto first = std::make_unique<test::LoopbackBlocks>();
  // The search starts at a = 1 and moves on while blocks 7 and 8 are held elsewhere, as by a test
  // running alongside. Reaching 255 fails the test instead of looping on.
  int a = 1;
  while (!first->Reserve(a, 7, 2)) ASSERT_LT(++a, 255) << "every test block is taken";
  test::LoopbackBlocks second;
  EXPECT_FALSE(second.Reserve(a, 8, 1)) << "the second block of a two-block network";
  EXPECT_FALSE(second.Reserve(a, 6, 2)) << "a range overlapping the first block";
  EXPECT_TRUE(second.Reserve(a, 9, 1));
  // Destroying the first holder must release its blocks, so third can take back the exact range.
  // second still holds block 9, which does not overlap it.
  first.reset();
  test::LoopbackBlocks third;
  EXPECT_TRUE(third.Reserve(a, 7, 2)) << "freed with the first network";
}

// The processes a machine's host runs for it: the host and its children (the
// machine's bus daemon among them).
std::vector<pid_t> HostProcesses(pid_t Host) {
  // The kernel's children file for the host's main thread lists only the direct children of that
  // thread, as whitespace-separated pids. When the file cannot be read the result is just {Host}.
  std::vector<pid_t> pids{Host};
  std::ifstream children("/proc/" + std::to_string(Host) + "/task/" + std::to_string(Host) + "/children");
  for (pid_t child; children >> child;) pids.push_back(child);
  return pids;
}

// A stat line reads "pid (comm) state ...", and comm may hold spaces or parentheses, so the state
// is taken two characters after the last ')'. In "12 (a b) S 1" the last ')' is at index 7 and the
// state 'S' at 9. No stat file, or state 'Z' (exited, awaiting reaping), counts as not running.
bool Running(pid_t Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A test process that dies with its network up (as under a sanitizer's
// report) leaves no host, no bus daemon and no folder behind.
TEST(Simnet, TheNetworkOfATestProcessThatDiesGoesDownWithIt) {
  // The note lives in a folder made by the parent, so it outlives the death test's child and tells
  // the parent what the child saw.
  test::TempFolder shared("simnet-died");
  const std::filesystem::path note = shared / "network";
  // The block runs in a child that aborts with its network up. SIGABRT unwinds nothing, so
  // SimNetwork's destructor never runs and only teardown outside the child can remove the network.
  // The child waits up to 100 × 50 ms for the bus daemon, then writes the folder on the first line
  // and the pids after it.
  EXPECT_EXIT(
      {
        // The death test's own pipe stays here: a host that kept it would
        // hold the wait below open.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        test::SimNetwork net("[machine PC21]\naddress = {net}.21\n");
        std::ifstream pid(net.Root("PC21") / "run" / "host.pid");
        pid_t host = 0;
        pid >> host;
        // The bus daemon comes with the host's first start.
        for (int i = 0; i < 100 && HostProcesses(host).size() < 2; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ostringstream text;
        text << net.folder().string() << "\n";
        for (pid_t process : HostProcesses(host)) text << process << " ";
        test::WriteFile(note, text.str());
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // This reads the note in the order the child wrote it. If the child died before writing, the
  // note is empty and the assertion below stops the test.
  std::istringstream text(test::ReadFile(note));
  std::string folder;
  std::getline(text, folder);
  std::vector<pid_t> processes;
  for (pid_t process; text >> process;) processes.push_back(process);
  ASSERT_GE(processes.size(), 2u) << "the host and its bus daemon";
  // Teardown may lag the child's death, so this polls every 50 ms for up to 30 s until no recorded
  // process runs and the folder is gone. It then checks each one alone so the failure names what
  // stayed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto anyRunning = [&] {
    for (pid_t process : processes)
      if (Running(process)) return true;
    return std::filesystem::exists(folder);
  };
  while (anyRunning() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (pid_t process : processes) EXPECT_FALSE(Running(process)) << process;
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

TEST(Simnet, DomainSectionsGiveEveryMachineTheDirectoryDomains) {
  // Only two of the three domains carry ldap, and both machines, one in CORP and one in a
  // workgroup, must list exactly those two. Keys come out upper-cased (child becomes CHILD) and
  // values read "dns host:port".
  test::SimNetwork net(R"(
[domain CORP]
dns = corp.test
ldap = 127.0.0.1:38901

[domain child]
dns = child.corp.test
ldap = 127.0.0.1:38902

[domain NODIR]
dns = nodir.test

[machine ADMIN]
domain = CORP

[machine PC1]
workgroup = WORKGROUP
)",
                       false);
  for (const char* machine : {"ADMIN", "PC1"}) {
    auto ini = ReadIniFile((net.Root(machine) / "machine.ini").string());
    EXPECT_EQ(ini["DOMAINS"].size(), 2u) << machine;  // a domain without ldap has no server
    EXPECT_EQ(ini["DOMAINS"]["CORP"], "corp.test 127.0.0.1:38901") << machine;
    EXPECT_EQ(ini["DOMAINS"]["CHILD"], "child.corp.test 127.0.0.1:38902") << machine;
  }
  // DNSDOMAIN comes from the dns of the machine's own domain, CORP.
  EXPECT_EQ(ReadIniFile((net.Root("ADMIN") / "machine.ini").string())["MACHINE"]["DNSDOMAIN"], "corp.test");
  // A directory server outside loopback is refused.
  test::WriteFile(net.folder() / "bad.desc", "[domain CORP]\ndns = corp.test\nldap = 10.0.0.1:389\n");
  std::string output;
  EXPECT_NE(test::RunProgram({SIMNET_PATH, "create", (net.folder() / "bad.desc").string(),
                              (net.folder() / "bad").string()},
                             &output),
            0);
  // The output must name ldap, so the refusal is traced to the directory server and not to a
  // machine address.
  EXPECT_NE(output.find("ldap"), std::string::npos);
}

// One network serves the whole suite. It is made before the first test and deleted after the last,
// so registry keys, services and power settings left by one test are seen by the next.
class SimnetTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new test::SimNetwork("[machine PC21]\naddress = {net}.21\naccounts = admin:Secret1:admin\n");
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  // Checks the exit code against expected and prints the output on a mismatch. The output is
  // returned either way, so callers can still compare it.
  static std::string Run(std::vector<std::string> args, int expected = 0) {
    std::string output;
    EXPECT_EQ(net_->Simnet(std::move(args), &output), expected) << output;
    return output;
  }
  static test::SimNetwork* net_;
};
test::SimNetwork* SimnetTools::net_ = nullptr;

TEST_F(SimnetTools, RegPrintsAsTheRegTool) {
  // The DWORD 26 is printed in hexadecimal as 0x1a. Values come before subkeys, columns are four
  // spaces apart, and each key block is framed by blank lines.
  EXPECT_EQ(Run({"reg", "PC21", "add", "HKLM\\SOFTWARE\\Quorlin\\Test", "/v", "Count", "/t", "REG_DWORD", "/d", "26",
                 "/f"}),
            "The operation completed successfully.\n");
  Run({"reg", "PC21", "add", "HKLM\\SOFTWARE\\Quorlin\\Test", "/v", "Name", "/d", "two words", "/f"});
  Run({"reg", "PC21", "add", "HKLM\\SOFTWARE\\Quorlin\\Test\\Sub", "/f"});
  EXPECT_EQ(Run({"reg", "PC21", "query", "HKLM\\SOFTWARE\\Quorlin\\Test"}),
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Quorlin\\Test\n"
            "    Count    REG_DWORD    0x1a\n"
            "    Name    REG_SZ    two words\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorlin\\Test\\Sub\n"
            "\n");
  EXPECT_EQ(Run({"reg", "PC21", "query", "HKLM\\SOFTWARE\\Quorlin\\Test", "/v", "Name"}),
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Quorlin\\Test\n    Name    REG_SZ    two words\n\n");
  Run({"reg", "PC21", "delete", "HKLM\\SOFTWARE\\Quorlin\\Test", "/v", "Name", "/f"});
  // After its value is deleted, the query must exit with 1 and print the not-found error.
  EXPECT_EQ(Run({"reg", "PC21", "query", "HKLM\\SOFTWARE\\Quorlin\\Test", "/v", "Name"}, 1),
            "ERROR: The system was unable to find the specified registry key or value.\n");
  // Deleting the parent removes the test's key and its subkeys, so the shared machine keeps none
  // of them. The later query must then exit with 1.
  Run({"reg", "PC21", "delete", "HKLM\\SOFTWARE\\Quorlin", "/f"});
  Run({"reg", "PC21", "query", "HKLM\\SOFTWARE\\Quorlin"}, 1);
}

TEST_F(SimnetTools, ScPrintsAsTheScTool) {
  // A service record made on the machine itself.
  std::filesystem::create_directories(net_->Root("PC21") / "drives/C/Dummy");
  // The binary is copied onto the machine's C: drive so that C:\Dummy\Dummy.exe, given to
  // CreateServiceW, resolves inside PC21.
  std::filesystem::copy_file(DUMMY_SERVICE_PATH, net_->Root("PC21") / "drives/C/Dummy/Dummy.exe");
  {
    // The service made here through the service calls is the one simnet then starts on PC21. Both
    // handles are closed before simnet touches it.
    test::OnMachine on(net_->Root("PC21"));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    SC_HANDLE service = CreateServiceW(manager, u"DuskDummy", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\Dummy\\Dummy.exe", nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  Run({"sc", "PC21", "start", "DuskDummy"});
  std::string query;
  // start may return before the service runs, so the query is repeated up to 500 times until
  // RUNNING appears. The exact text then pins sc's layout, trailing spaces included.
  for (int i = 0; i < 500 && query.find("RUNNING") == std::string::npos; ++i)
    query = Run({"sc", "PC21", "query", "DuskDummy"});
  EXPECT_EQ(query,
            "\nSERVICE_NAME: DuskDummy \n"
            "        TYPE               : 10  WIN32_OWN_PROCESS  \n"
            "        STATE              : 4  RUNNING \n"
            "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"
            "        WIN32_EXIT_CODE    : 0  (0x0)\n"
            "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
            "        CHECKPOINT         : 0x0\n"
            "        WAIT_HINT          : 0x0\n");
  Run({"sc", "PC21", "control", "DuskDummy", "200"});
  std::string refused;
  // Control 200 is accepted, while 201 must fail with error 120 in sc's FAILED form. Simnet is
  // called directly because a nonzero exit is expected but not its exact value.
  EXPECT_NE(net_->Simnet({"sc", "PC21", "control", "DuskDummy", "201"}, &refused), 0);
  EXPECT_EQ(refused, "[SC] ControlService FAILED 120:\n\nThis function is not supported on this system.\n\n");
  EXPECT_NE(Run({"sc", "PC21", "stop", "DuskDummy"}).find("STOP_PENDING"), std::string::npos);
  std::string missing;
  // Only the message is checked here, not the exit code.
  net_->Simnet({"sc", "PC21", "query", "NoSuch"}, &missing);
  EXPECT_EQ(missing, "[SC] OpenService FAILED 1060:\n\nThe specified service does not exist as an installed service.\n\n");
}

TEST_F(SimnetTools, PowerEventLogAndFiles) {
  // With --fail ExitWindowsEx=1314, ExitWindowsEx on PC21 must return false and leave
  // ERROR_PRIVILEGE_NOT_HELD as the last error.
  Run({"power", "PC21", "--fail", "ExitWindowsEx=1314"});
  {
    test::OnMachine on(net_->Root("PC21"));
    EXPECT_FALSE(ExitWindowsEx(6, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    HANDLE source = RegisterEventSourceW(nullptr, u"Quorlin Dusklane 5");
    LPCWSTR strings[] = {u"text"};
    // The event is type 2, category 3, ID 0x80001002, with one string. The log prints the ID in
    // decimal: 0x80000000 + 0x1002 = 2147483648 + 4098 = 2147487746.
    EXPECT_TRUE(ReportEventW(source, 2, 3, 0x80001002, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(source);
  }
  std::string power = Run({"power", "PC21"});
  // Each record is tab-separated: the call's name, its arguments as flags and reason, and the
  // error it gave. The regex skips whatever precedes the first tab.
  EXPECT_TRUE(std::regex_search(power, std::regex("\\tExitWindowsEx\\tflags=6 reason=0\\t1314\\n"))) << power;
  Run({"power", "PC21", "--clear"});
  // --clear must leave machine.ini with no POWER section at all, not just an empty one.
  EXPECT_EQ(ReadIniFile((net_->Root("PC21") / "machine.ini").string()).count("POWER"), 0u);
  std::string events = Run({"eventlog", "PC21"});
  EXPECT_NE(events.find("\tQuorlin Dusklane 5\t2\t3\t2147487746\t[\"text\"]"), std::string::npos) << events;

  test::WriteFile(net_->Root("PC21") / "drives/C/Users/note.txt", "hello");
  EXPECT_EQ(Run({"cat", "PC21", "C:\\Users\\note.txt"}), "hello");
  EXPECT_NE(Run({"ls", "PC21", "C:\\Users"}).find("             5 note.txt"), std::string::npos);
  EXPECT_NE(Run({"ls", "PC21", "C:\\"}).find("<DIR>          Windows"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(SimnetTools, InstallThenAShutdownNotice) {
  std::string output;
  // A folder with no drive letter is refused with exit 2 and leaves no service, which the failing
  // query confirms.
  EXPECT_EQ(net_->Simnet({"install", "PC21", "DuskInstalled", "Apps\\Dusk", DUMMY_SERVICE_PATH}, &output), 2);
  EXPECT_NE(net_->Simnet({"sc", "PC21", "query", "DuskInstalled"}, &output), 0);

  const std::string name = std::filesystem::path(DUMMY_SERVICE_PATH).filename().string();
  EXPECT_EQ(Run({"install", "PC21", "DuskInstalled", "C:\\Apps\\Dusk\\", DUMMY_SERVICE_PATH, "--display", "Dusk"}),
            "[SC] CreateService SUCCESS: C:\\Apps\\Dusk\\" + name + "\n");
  EXPECT_EQ(test::ReadFile(net_->Root("PC21") / "drives/C/Apps/Dusk" / name), test::ReadFile(DUMMY_SERVICE_PATH));
  Run({"sc", "PC21", "start", "DuskInstalled"});
  std::string query;
  for (int i = 0; i < 500 && query.find("RUNNING") == std::string::npos; ++i)
    query = Run({"sc", "PC21", "query", "DuskInstalled"});
  ASSERT_NE(query.find("RUNNING"), std::string::npos) << query;

  // Control 5 reaches the service (this one stops on it); every report is logged.
  Run({"shutdown-notice", "PC21"});
  // The service stops some time after the notice, so the query is polled until STOPPED shows.
  for (int i = 0; i < 500 && query.find("STOPPED") == std::string::npos; ++i)
    query = Run({"sc", "PC21", "query", "DuskInstalled"});
  EXPECT_NE(query.find("STOPPED"), std::string::npos) << query;
  // One line is kept per status the service reported, in order: 4 (RUNNING, as sc showed), then 3
  // with checkpoint 1 and a 3000 ms hint, then 1.
  std::string log = test::ReadFile(net_->Root("PC21") / "run/services/DuskInstalled.status");
  EXPECT_EQ(log,
            "state=4 controls=0x85 exit=0 specific=0 checkpoint=0 hint=0\n"
            "state=3 controls=0x0 exit=0 specific=0 checkpoint=1 hint=3000\n"
            "state=1 controls=0x0 exit=0 specific=0 checkpoint=0 hint=0\n");
  // The service is deleted so the shared machine keeps none of this test's services.
  Run({"sc", "PC21", "delete", "DuskInstalled"});
}

}  // namespace
