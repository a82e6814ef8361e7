// The remote-operation lines of inventory-probe on ADMIN, with a copy of the
// probe beside the built agent folder: install, a second run, a version
// query, the clean-up, MAC retrieval, and a shutdown run and its abort
// through the real module.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <map>
#include <fstream>
#include <thread>

#include "ProbeDriver.h"
#include "SimNetwork.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// PC11 is a 32-bit Windows 6.1 machine that trusts ADMIN, so it takes the x86 folder and needs no
// credentials; PC12 is a 64-bit server in CORP that accepts only admin:Pc12Pw, which SetUp stores
// for it.
const char kNetwork[] = R"(
[domain CORP]
dns = corp.test

[machine ADMIN]
address = {net}.10
windows = 10.0
adapters = 00-1A-2B-3C-4D-10

[machine PC11]
address = {net}.11
windows = 6.1
bits = 32
trusted = ADMIN
sessions = user1
adapters = 00-1A-2B-3C-4D-11

[machine PC12]
address = {net}.12
windows = 10.0 server
domain = CORP
accounts = admin:Pc12Pw:admin
adapters = 00-1A-2B-3C-4D-12
)";

// Relative to a machine's root in the simulated network, not to the host.
const char kInstallDir[] = "drives/C/Program Files/Quorlin/Farcourt/Dusklane/v5";
const char16_t kServiceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\QuorlinDusklane5";
const char16_t kCommands[] =
    u"SOFTWARE\\Quorlin\\Farcourt\\Dusklane\\v5\\Commands\\{67073388-aca2-43d2-8df0-a6c386b9e156}";

// Polls every 50 ms until Condition holds or the deadline passes; the condition is always checked
// at least once, and the wait can overrun the deadline by one sleep plus one check.
template <typename F>
bool WaitFor(F&& Condition, int Milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The lines of Out that begin with Prefix.
Lines Starting(const Lines& Out, const std::string& Prefix) {
  Lines Found;
  for (const std::string& Line : Out)
    if (Line.rfind(Prefix, 0) == 0) Found.push_back(Line);
  return Found;
}

// The log rows of a line's output numbered from 1, as a fresh log would
// number them: "ID|PARENT|TYPE|OPERATION|MESSAGE".
Lines Rows(const Lines& Out) {
  Lines Found;
  std::map<std::string, std::string> Ids{{"-1", "-1"}};
  for (const std::string& Line : Out) {
    if (Line.rfind("logrow ", 0) != 0) continue;
    const std::string Row = Line.substr(7);
    const std::size_t First = Row.find('|'), Second = Row.find('|', First + 1);
    const std::string Id = std::to_string(Ids.size());
    Ids[Row.substr(0, First)] = Id;
    const std::string Parent = Row.substr(First + 1, Second - First - 1);
    // Row.substr(Second) keeps its leading '|', so TYPE, OPERATION and MESSAGE follow unchanged.
    Found.push_back(Id + "|" + (Ids.count(Parent) ? Ids[Parent] : "?" + Parent) + Row.substr(Second));
  }
  return Found;
}

class ProbeLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the session helper
    // The network is created before the server folder is filled and before ADMIN's scope is
    // entered, since both of those refer to it.
    net.emplace(kNetwork);
    // The server's folder: the probe beside the built agent folders, each
    // marked so that a target's copy shows where it came from.
    fs::copy_file(INVENTORY_PROBE, server.path() / "inventory-probe");
    fs::copy(AGENT_FOLDER, server.path() / "Wendral", fs::copy_options::recursive);
    // Each architecture's folder gets its own marker, so a target's copy shows which of the two it
    // was sent.
    for (const char* arch : {"x86", "x64"}) test::WriteFile(server.path() / "Wendral" / arch / "marker.txt", arch);
    admin.emplace(net->Root("ADMIN"));
    probe.emplace(std::vector<std::string>{(server.path() / "inventory-probe").string(), "--no-com"});
    ASSERT_EQ(probe->Started.back(), "ready");
    // Each setup line must be answered with "ok" plus its first word; e.g. "add group WORKGROUP
    // Network" expects "ok add". PC12's credentials use the ".\\admin" form.
    for (const char* line : {"open", "add group WORKGROUP Network", "add machine PC11 Network/WORKGROUP",
                             "add group CORP Network dns=corp.test", "add machine PC12 Network/CORP",
                             "credentials Network/CORP/PC12 .\\admin Pc12Pw"})
      ASSERT_EQ(probe->Run(line).back(), "ok " + std::string(line).substr(0, std::string(line).find(' ')));
  }
  // The probe is told to quit and waited for before the agents are stopped, and ADMIN's scope is
  // left before the network goes away.
  void TearDown() override {
    if (probe) {
      probe->Run("quit");
      probe->Wait();
    }
    // Installed agents run as services on the simulated targets, so they are stopped here even
    // when a test failed halfway.
    for (const char* machine : {"PC11", "PC12"}) StopAgent(machine);
    admin.reset();
    net.reset();
  }

  // Works as the given machine; if the stop request is accepted it waits up to 20 s for the
  // stopped state, and it reports no failure. Handles are closed in the reverse order they were
  // opened.
  void StopAgent(const char* Machine) {
    test::OnMachine on(net->Root(Machine));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    if (service && ControlService(service, SERVICE_CONTROL_STOP, &status))
      WaitFor([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; }, 20000);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }

  // The agent's running process on a machine, 0 when there is none.
  DWORD AgentProcess(const char* Machine) {
    const std::string root = net->Root(Machine).string();
    // Only numeric entries are processes; among those, only Wendral.exe command lines count.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (test::ReadFile(entry.path() / "cmdline").find("Wendral.exe") == std::string::npos) continue;
      const std::string stat = test::ReadFile(entry.path() / "stat");
      // The last ')' is searched for because the command name in stat may itself hold parentheses;
      // the character two places after it is the state, and zombies ('Z') are skipped.
      const std::size_t paren = stat.rfind(')');
      if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
      // The trailing NUL makes the match exact, so a root that is a prefix of another machine's
      // root does not match.
      if (test::ReadFile(entry.path() / "environ").find("DUSKLANE_MACHINE_ROOT=" + root + '\0') != std::string::npos)
        return static_cast<DWORD>(std::stoul(name));
    }
    return 0;
  }

  // Reads a value under HKLM as the given machine; "(no key)" and "(none)" mark a missing key or
  // value, and a REG_DWORD is rendered in decimal.
  std::u16string Text(const char* Machine, const std::u16string& Key, const char16_t* Name) {
    test::OnMachine on(net->Root(Machine));
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ, &handle) != 0) return u"(no key)";
    char16_t buffer[1024] = {};
    // Two bytes fewer than the buffer keep a final NUL for a string that fills it.
    DWORD size = sizeof buffer - 2, type = 0;
    LSTATUS status = RegQueryValueExW(handle, Name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    DWORD number = 0;
    std::memcpy(&number, buffer, 4);
    RegCloseKey(handle);
    if (status != 0) return u"(none)";
    if (type == REG_DWORD) return Utf8ToUtf16(std::to_string(number));
    return buffer;
  }

  // The sub-keys of a key, "(no key)" when it does not exist.
  std::vector<std::u16string> SubKeys(const char* Machine, const std::u16string& Key) {
    test::OnMachine on(net->Root(Machine));
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ, &handle) != 0) return {u"(no key)"};
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // The length is in and out, so it is reset before every call; enumeration ends at the first
      // non-zero result.
      DWORD length = 256;
      if (RegEnumKeyExW(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, length);
    }
    RegCloseKey(handle);
    return names;
  }

  // Held in optionals so that SetUp and TearDown decide the order in which they are built and
  // released.
  std::optional<test::SimNetwork> net;
  test::TempFolder server{"probe-server"};
  std::optional<test::OnMachine> admin;
  std::optional<probe_test::TProbe> probe;
};

TEST_F(ProbeLines, InstallLeavesCurrentAgentsAloneAndCleanUpRemovesThem) {
  EXPECT_EQ(Rows(probe->Ok("install PC11 PC12")),
            (Lines{"1|-1|0|Install|Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)",
                   "2|1|0|PC11|The operation was completed successfully.",
                   "3|1|0|PC12|The operation was completed successfully."}));
  // Each target got its processor's folder, byte for byte.
  EXPECT_EQ(test::ReadFile(net->Root("PC11") / kInstallDir / "marker.txt"), "x86");
  // PC12 is 64-bit and got the x64 folder.
  EXPECT_EQ(test::ReadFile(net->Root("PC12") / kInstallDir / "marker.txt"), "x64");
  EXPECT_EQ(test::ReadFile(net->Root("PC12") / kInstallDir / "CorvaneModule.dll"),
            test::ReadFile(server.path() / "Wendral/x64/CorvaneModule.dll"));
  EXPECT_EQ(Text("PC12", kServiceKey, u"ImagePath"),
            u"\"C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5\\Wendral.exe\"");
  // 3 is the demand-start type, so the service does not start on its own at boot.
  EXPECT_EQ(Text("PC12", kServiceKey, u"Start"), u"3");
  EXPECT_EQ(Text("PC12", kServiceKey, u"ObjectName"), u"LocalSystem");
  // No version query came before the install.
  auto versionQueries = [&] {
    const std::vector<std::u16string> keys = SubKeys("PC12", kCommands);
    return std::count(keys.begin(), keys.end(), u"250");
  };
  EXPECT_EQ(versionQueries(), 0);
  const DWORD pc11 = AgentProcess("PC11"), pc12 = AgentProcess("PC12");
  EXPECT_NE(pc11, 0u);
  EXPECT_NE(pc12, 0u);

  // A second run leaves both alone; its version query was posted, read and
  // deleted.
  EXPECT_EQ(Rows(probe->Ok("install PC11 PC12")).size(), 3u);
  EXPECT_EQ(AgentProcess("PC11"), pc11);
  EXPECT_EQ(AgentProcess("PC12"), pc12);
  EXPECT_EQ(versionQueries(), 1);
  // The "250" key exists but holds no sub-keys.
  EXPECT_EQ(SubKeys("PC12", std::u16string(kCommands) + u"\\250"), std::vector<std::u16string>{});

  EXPECT_EQ(Starting(probe->Ok("send PC12 250 0"), "result"),
            Lines{"result\tPC12\t0\t0x00000000\t\t{67073388-aca2-43d2-8df0-a6c386b9e156}=2|"
                  "{109A6AC9-15BD-4669-91DF-6861EE47F8C3}=1"});

  EXPECT_EQ(Rows(probe->Ok("cleanup PC11 PC12")),
            (Lines{"1|-1|0|Clean Up|Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)",
                   "2|1|0|PC11|The operation was completed successfully.",
                   "3|1|0|PC12|The operation was completed successfully."}));
  // The family folder stays: it holds the agent's event-log messages.
  EXPECT_FALSE(fs::exists(net->Root("PC11") / "drives/C/Program Files/Quorlin/Farcourt/Dusklane"));
  // Only the Dusklane folder is removed; its parent is left in place.
  EXPECT_TRUE(fs::exists(net->Root("PC11") / "drives/C/Program Files/Quorlin/Farcourt"));
  EXPECT_EQ(AgentProcess("PC12"), 0u);
  // The service key is gone, not just the service stopped.
  EXPECT_EQ(Text("PC12", kServiceKey, u"Start"), u"(no key)");
}

TEST_F(ProbeLines, MacAddressesAndAShutdownWithItsAbort) {
  // The addresses come from each machine's adapters line in kNetwork.
  EXPECT_EQ(Starting(probe->Ok("mac PC11 PC12"), "mac\t"),
            (Lines{"mac\tPC11\t00-1A-2B-3C-4D-11", "mac\tPC12\t00-1A-2B-3C-4D-12"}));

  // The same rows are expected for both shutdown runs below.
  const Lines shutdown{"1|-1|0|Shutdown|Processed: 1 item (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)",
                       "2|1|0|PC11|The operation was completed successfully."};
  EXPECT_EQ(Rows(probe->Ok("run Shutdown EnableTimeout=1 TimeOut=3 ShowDialog=1 PC11")), shutdown);
  // Timed from when the run line has returned, so the 8 s limit below covers only the abort.
  const auto countdown = std::chrono::steady_clock::now();
  EXPECT_EQ(Rows(probe->Ok("abort PC11")),
            (Lines{"1|-1|0|Abort|Processed: 1 item (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)",
                   "2|1|0|PC11|The operation was completed successfully."}));
  ASSERT_LT(std::chrono::steady_clock::now() - countdown, std::chrono::seconds(8)) << "the abort came too late";
  // The module logs the aborted run's end; no power call came before it.
  EXPECT_TRUE(WaitFor(
      [&] {
        std::string events;
        // Dumps PC11's event log through the simulator into events.
        net->Simnet({"eventlog", "PC11"}, &events);
        return events.find("Operation was terminated.") != std::string::npos;
      },
      60000));
  // The power log must not show ExitWindowsEx at all after the abort.
  EXPECT_EQ(test::ReadFile(net->Root("PC11") / "power.log").find("ExitWindowsEx"), std::string::npos);

  // Without an abort the power call follows the countdown and the grace.
  EXPECT_EQ(Rows(probe->Ok("run Shutdown EnableTimeout=1 TimeOut=3 ShowDialog=1 PC11")), shutdown);
  // Waits up to 30 s for ExitWindowsEx with flags=1, the shutdown flag.
  EXPECT_TRUE(WaitFor(
      [&] { return test::ReadFile(net->Root("PC11") / "power.log").find("\tExitWindowsEx\tflags=1 ") != std::string::npos; },
      30000));
}

}  // namespace
