// Wendral.exe as the service of simulated machines: installed with simnet
// or over the administrative share, driven through its records, control
// codes and the machine's shutdown and session notices. Each test has a
// machine of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "EventRows.h"
#include "SimNetwork.h"
#include "TestFolders.h"
#include "values/RegistryData.h"
#include "win/Files.h"
#include "win/Logon.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

// Each test uses its own machine, which keeps registry records, call logs and event logs apart.
// PC2 alone declares an older Windows, which the test of accepted controls relies on. Every
// machine has the admin:Secret1 account that the admin-share test logs on with.
const char kNetwork[] = R"(
[machine PC1]
address = {net}.31
accounts = admin:Secret1:admin

[machine PC2]
address = {net}.32
windows = 5.0 workstation
accounts = admin:Secret1:admin

[machine PC3]
address = {net}.33
accounts = admin:Secret1:admin

[machine PC4]
address = {net}.34
accounts = admin:Secret1:admin

[machine PC5]
address = {net}.35
accounts = admin:Secret1:admin

[machine PC6]
address = {net}.36
accounts = admin:Secret1:admin

[machine PC7]
address = {net}.37
accounts = admin:Secret1:admin

[machine PC8]
address = {net}.38
accounts = admin:Secret1:admin

[machine PC9]
address = {net}.39
accounts = admin:Secret1:admin

[machine PC10]
address = {net}.40
accounts = admin:Secret1:admin

[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

// PC8's install folder as reached through its C$ share, the same folder kFolder names on the
// machine itself.
constexpr char16_t kShareFolder[] = u"\\\\PC8\\C$\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5";
// The record the code 250 query uses, equal to RecordKey(250) with the default instance.
constexpr char16_t kVersionRecord[] =
    u"Software\\Quorlin\\Farcourt\\Dusklane\\v5\\Commands\\{67073388-aca2-43d2-8df0-a6c386b9e156}\\250\\{rec}";

constexpr char kFolder[] = "C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5";
constexpr char16_t kBase[] = u"Software\\Quorlin\\Farcourt\\Dusklane\\v5";
// The agent's own id: the parent of every record key, and the first entry of a version list, where
// it reports 2.
constexpr char16_t kAgentId[] = u"{67073388-aca2-43d2-8df0-a6c386b9e156}";
// The test module's id, the same one AbiCheck expects the module's GetInfo to fill in.
constexpr char16_t kModuleId[] = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";

// Polls every 20 ms, for 20 s by default. The condition is tested at least once, and false comes
// back only after a test past the deadline has failed.
template <typename F>
bool WaitFor(F&& condition, int milliseconds = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

SERVICE_STATUS StatusOf(SC_HANDLE service) {
  // Zero-initialised, so a failed query reads as state 0, which none of the waits accepts as done.
  SERVICE_STATUS status{};
  QueryServiceStatus(service, &status);
  return status;
}

// getline drops each newline, and a text ending in one gives no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One status report of the machine host's log.
struct Report {
  DWORD state = 0, controls = 0, exit = 0, checkpoint = 0, hint = 0;
};

// Keeps only lines that carry all six fields; specific is read and dropped. So "state=4
// controls=0x85 exit=0 specific=0 checkpoint=0 hint=0" becomes Report{4, 0x85, 0, 0, 0}.
std::vector<Report> ParseStatusLog(const std::string& text) {
  std::vector<Report> reports;
  for (const std::string& line : Lines(text)) {
    Report r;
    unsigned specific = 0;
    if (std::sscanf(line.c_str(), "state=%u controls=0x%X exit=%u specific=%u checkpoint=%u hint=%u", &r.state,
                    &r.controls, &r.exit, &specific, &r.checkpoint, &r.hint) == 6)
      reports.push_back(r);
  }
  return reports;
}

// The simulated network is created once for the suite and shared through net_; every other member
// belongs to one test. A test must call Use before Install, and Install before the service
// helpers.
class AgentOnMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { net_ = new test::SimNetwork(kNetwork); }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }

  // Stops a service the test left running and waits up to 20 s for STOPPED before closing its
  // handle; on_ is released only after the service handles are closed.
  void TearDown() override {
    if (service_) {
      SERVICE_STATUS status{};
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      WaitFor([&] { return Status().dwCurrentState == SERVICE_STOPPED; });
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
    on_.reset();
  }

  // The machine of the test: its folder for module scripts and logs, and
  // this process as one of its programs.
  void Use(const std::string& machine) {
    // Sets the machine every other helper uses; test-modules is where the test module reads its
    // .script and writes its .log.
    machine_ = machine;
    root_ = net_->Root(machine);
    fs::create_directories(root_ / "test-modules");
    on_ = std::make_unique<test::OnMachine>(root_);
  }
  void Script(const std::string& module, const std::string& text) {
    test::WriteFile(root_ / "test-modules" / (module + ".script"), text);
  }
  std::string CallLog(const std::string& module = "TestModule") {
    return test::ReadFile(root_ / "test-modules" / (module + ".log"));
  }
  // Matches by line prefix, so Logged("Finalize") would also accept a FinalizeEnd line; the module
  // argument picks whose log is read.
  bool Logged(const std::string& line, const std::string& module = "TestModule") {
    for (const std::string& l : Lines(CallLog(module)))
      if (l.rfind(line, 0) == 0) return true;
    return false;
  }

  // The agent, its library and message library and the test module, plus
  // any other files, installed with simnet, then started.
  void Install(std::vector<std::string> extra = {}) {
    // Extra files go after the test module and before --display; a nonzero Simnet exit fails with
    // its captured output.
    std::vector<std::string> args{"install",   machine_,    "QuorlinDusklane5", kFolder,
                                  WENDRAL_EXE, WENDRAL_DLL, WENDRAL_MESSAGES,   TEST_MODULE};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--display", "Quorlin Dusklane 5"});
    std::string output;
    ASSERT_EQ(net_->Simnet(args, &output), 0) << output;
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr) << GetLastError();
    service_ = OpenServiceW(manager_, u"QuorlinDusklane5", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, nullptr) << GetLastError();
  }
  // Starts the agent; the state it settles in.
  DWORD Start() {
    // Returns 0, which is no service state, when the start request fails. Otherwise it waits until
    // RUNNING or STOPPED, so an agent that fails during start shows as STOPPED.
    if (!StartServiceW(service_, 0, nullptr)) return 0;
    WaitFor([&] {
      DWORD state = Status().dwCurrentState;
      return state == SERVICE_RUNNING || state == SERVICE_STOPPED;
    });
    return Status().dwCurrentState;
  }
  void Stop() {
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return Status().dwCurrentState == SERVICE_STOPPED; }));
  }
  SERVICE_STATUS Status() {
    SERVICE_STATUS status{};
    QueryServiceStatus(service_, &status);
    return status;
  }
  std::vector<Report> StatusLog() {
    // The machine host writes one line per status report here, and ParseStatusLog turns them into
    // Reports in the same order.
    return ParseStatusLog(test::ReadFile(root_ / "run" / "services" / "QuorlinDusklane5.status"));
  }
  std::vector<std::string> Events() { return test::EventRows(root_ / "eventlog.db"); }

  // Records, as the control server posts them: Type, Modules, Parameters,
  // then State 0 last.
  static std::u16string RecordKey(DWORD code, const std::u16string& instance = u"{rec}") {
    // For example, RecordKey(128) is kBase\Commands\, then the agent id, then \128\{rec}. Other
    // instances name stale records or, for codes 0 and 1, the agent id itself.
    return std::u16string(kBase) + u"\\Commands\\" + kAgentId + u"\\" + Utf8ToUtf16(std::to_string(code)) + u"\\" +
           instance;
  }
  static void SetStrings(HKEY key, const char16_t* name, const std::vector<std::u16string>& strings,
                         DWORD type = REG_MULTI_SZ) {
    std::u16string block;
    for (const auto& s : strings) block += s + u'\0';
    // Each string gets its own NUL, and REG_MULTI_SZ one more. So {"", "1", "30"} becomes 7 UTF-16
    // units or 14 bytes, while REG_SZ {"1"} is 2 units or 4 bytes.
    if (type == REG_MULTI_SZ) block += u'\0';
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(block.data()),
                   static_cast<DWORD>(block.size() * 2));
  }
  // Writes Type, then Modules, then Parameters only when given, and State 0 last, because the
  // agent refuses a record that has no State yet, as the admin-share test shows.
  static void Post(DWORD code, const std::vector<std::u16string>& modules,
                   const std::vector<std::u16string>& parameters = {}, DWORD type = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4);
    SetStrings(key, u"Modules", modules);
    if (!parameters.empty()) SetStrings(key, u"Parameters", parameters);
    const DWORD zero = 0;
    RegSetValueExW(key, u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegCloseKey(key);
  }
  // Posts a record, sends its code and waits for its result. The agent's
  // answer (0, or the error ControlService gave) in *answer; without it,
  // only an answer of 0 counts.
  bool Send(DWORD code, const std::vector<std::u16string>& modules, const std::vector<std::u16string>& parameters = {},
            DWORD type = 0, DWORD* answer = nullptr) {
    // Deleting the earlier record of the same code first keeps its old Result Code from ending the
    // wait at once.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str());
    Post(code, modules, parameters, type);
    SERVICE_STATUS status{};
    // GetLastError is read straight after the call, before any other call can change it.
    const DWORD error = ControlService(service_, code, &status) ? 0 : GetLastError();
    // When answer is given, a refusal is not a failure, because refused codes also get a Result
    // Code. Without it, a refusal returns false at once without waiting.
    if (answer)
      *answer = error;
    else if (error)
      return false;
    // Done once the agent writes Result Code, waiting up to 20 s.
    return WaitFor([&] { return !Value(RecordKey(code), u"Result Code").empty(); });
  }
  static std::vector<BYTE> Value(const std::u16string& key, const char16_t* name, DWORD* type = nullptr) {
    HKEY handle = nullptr;
    // Returns empty for a missing key or value, and for a value larger than the 4096-byte buffer;
    // callers cannot tell these cases apart.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != 0) return {};
    BYTE buffer[4096];
    DWORD size = sizeof buffer, t = 0;
    LSTATUS status = RegQueryValueExW(handle, name, nullptr, &t, buffer, &size);
    RegCloseKey(handle);
    if (type) *type = t;
    return status ? std::vector<BYTE>{} : std::vector<BYTE>(buffer, buffer + size);
  }
  static DWORD Number(const std::u16string& key, const char16_t* name) {
    std::vector<BYTE> bytes = Value(key, name);
    // 0xFFFFFFFF stands for a value that is missing or not four bytes, so an expected 0 fails on
    // an absent value instead of passing.
    DWORD n = 0xFFFFFFFF;
    if (bytes.size() == 4) std::memcpy(&n, bytes.data(), 4);
    return n;
  }
  static std::u16string Text(const std::u16string& key, const char16_t* name) {
    std::vector<BYTE> bytes = Value(key, name);
    std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    // Going through c_str cuts at the first NUL, dropping the terminator the registry stores.
    return text.c_str();
  }

  // Shared by every test of the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
  static test::SimNetwork* net_;
  std::string machine_;
  fs::path root_;
  std::unique_ptr<test::OnMachine> on_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

test::SimNetwork* AgentOnMachine::net_ = nullptr;

TEST_F(AgentOnMachine, StartsAndStopsAsTheServiceControlManagerSees) {
  Use("PC1");
  // What an earlier run left: records and an older message library.
  HKEY stale = nullptr;
  // A record left under code 128 by an earlier run, with no values; the agent must remove the
  // whole key when it starts.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(128, u"{old}").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &stale, nullptr),
            0);
  RegCloseKey(stale);
  const fs::path messages =
      root_ / "drives" / "C" / "Program Files" / "Quorlin" / "Farcourt" / "Event Log Messages" / "Dusklane" / "v5";
  fs::create_directories(messages);
  // An older message library where the new one goes; the start must put Messages2 here and delete
  // this file.
  test::WriteFile(messages / "Wendral.Messages1.dll", "old");

  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING) << Status().dwWin32ExitCode;
  // Both the State value and the key itself must be gone.
  EXPECT_TRUE(Value(RecordKey(128, u"{old}"), u"State").empty());
  HKEY gone = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKey(128, u"{old}").c_str(), 0, KEY_READ, &gone), 0);
  // The start result lives under code 0's record, in a key named by the agent id, with one child
  // key per module; the stop result below uses code 1 the same way.
  const std::u16string startResult = RecordKey(0, kAgentId) + u"\\" + kModuleId;
  EXPECT_EQ(Number(startResult, u"Severity"), 0u);
  EXPECT_EQ(Number(startResult, u"Result Code"), 0u);

  const std::u16string source = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quorlin Dusklane 5";
  // The event source the agent registers must point all three message-file values at the copied
  // Messages2 library.
  EXPECT_EQ(Number(source, u"CategoryCount"), 4u);
  EXPECT_EQ(Number(source, u"TypesSupported"), 7u);
  for (const char16_t* name : {u"EventMessageFile", u"CategoryMessageFile", u"ParameterMessageFile"})
    EXPECT_EQ(Text(source, name),
              u"C:\\Program Files\\Quorlin\\Farcourt\\Event Log Messages\\Dusklane\\v5\\Wendral.Messages2.dll");
  EXPECT_EQ(test::ReadFile(messages / "Wendral.Messages2.dll"), test::ReadFile(WENDRAL_MESSAGES));
  EXPECT_FALSE(fs::exists(messages / "Wendral.Messages1.dll"));

  Stop();
  EXPECT_EQ(Status().dwWin32ExitCode, 0u);
  const std::u16string stopResult = RecordKey(1, kAgentId) + u"\\" + kModuleId;
  EXPECT_EQ(Number(stopResult, u"Severity"), 0u);
  EXPECT_EQ(Number(stopResult, u"Result Code"), 0u);
  const std::string calls = CallLog();
  // Finalize is searched for only after Initialize, so the two must appear in that order.
  const std::size_t initialize = calls.find("Initialize");
  ASSERT_NE(initialize, std::string::npos) << calls;
  EXPECT_NE(calls.find("Finalize", initialize), std::string::npos) << calls;

  // START_PENDING, start progress, RUNNING, STOP_PENDING twice, stop
  // progress, STOPPED; pending checkpoints strictly increase.
  const std::vector<Report> log = StatusLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log.front().state, SERVICE_START_PENDING);
  EXPECT_EQ(log.front().controls, 0u);
  EXPECT_EQ(log.front().hint, 1000u);
  std::size_t running = 0;
  // Every START_PENDING report at the front must accept no controls; running ends at the first
  // report of any other state.
  while (running < log.size() && log[running].state == SERVICE_START_PENDING) {
    EXPECT_EQ(log[running].controls, 0u);
    ++running;
  }
  // Needs RUNNING, two STOP_PENDING reports and at least one report after them.
  ASSERT_LT(running + 3, log.size());
  EXPECT_EQ(log[running].state, SERVICE_RUNNING);
  EXPECT_EQ(log[running].controls, 0x85u);
  EXPECT_EQ(log[running].checkpoint, 0u);
  EXPECT_EQ(log[running].hint, 0u);
  for (std::size_t i = running + 1; i < running + 3; ++i) {
    EXPECT_EQ(log[i].state, SERVICE_STOP_PENDING) << i;
    EXPECT_EQ(log[i].hint, 1000u) << i;
    EXPECT_EQ(log[i].controls, 0x85u) << i;
  }
  // Any reports between the two fixed STOP_PENDING ones and the last report are further stop
  // progress.
  for (std::size_t i = running + 3; i + 1 < log.size(); ++i) EXPECT_EQ(log[i].state, SERVICE_STOP_PENDING) << i;
  EXPECT_EQ(log.back().state, SERVICE_STOPPED);
  EXPECT_EQ(log.back().exit, 0u);
  // last is never reset, so stop checkpoints must keep rising above the start ones; RUNNING and
  // STOPPED reports are skipped.
  DWORD last = 0;
  for (const Report& r : log) {
    if (r.state != SERVICE_START_PENDING && r.state != SERVICE_STOP_PENDING) continue;
    EXPECT_GT(r.checkpoint, last);
    last = r.checkpoint;
  }
}

TEST_F(AgentOnMachine, OnWindows2000OnlyStopAndShutdownAreAccepted) {
  Use("PC2");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);
  // On this machine the accepted controls are 5 instead of the 0x85 the other machines report,
  // both in the manager's status and in the host's log.
  EXPECT_EQ(Status().dwControlsAccepted, 5u);
  Stop();
  bool sawRunning = false;
  for (const Report& r : StatusLog())
    if (r.state == SERVICE_RUNNING) {
      sawRunning = true;
      EXPECT_EQ(r.controls, 5u);
    }
  EXPECT_TRUE(sawRunning);
}

TEST_F(AgentOnMachine, ModuleResultsReachTheRecordAndTheEventLog) {
  Use("PC3");
  // The script makes the module answer code 128 with severity 2, its own code and system error 5,
  // and also write one extra event.
  Script("TestModule", "code 128 severity=2 code=0xD3003005 system=5 event=4,0xD3003006,1,x\n");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);
  ASSERT_TRUE(Send(128, {kModuleId}, {u"", u"1", u"30"}, 7));
  // The three parameters are joined with |, so the empty first one makes the argv text start with
  // |.
  EXPECT_TRUE(Logged("ExecuteCommand code=128 type=7 argc=3 argv=|1|30")) << CallLog();
  EXPECT_EQ(Number(RecordKey(128), u"Result Code"), 0xD3003005u);
  EXPECT_EQ(Number(RecordKey(128), u"Severity"), 2u);
  // The message combines the module's text with the system text and number of error 5.
  EXPECT_EQ(Text(RecordKey(128), u"Error Message"), u"Test module failed: Access is denied (5).");

  const std::vector<std::string> events = Events();
  auto has = [&](const std::string& row) { return std::find(events.begin(), events.end(), row) != events.end(); };
  std::string all;
  for (const auto& e : events) all += e + "\n";
  // Both the module's own event and the failed command's event must be present; the latter carries
  // the result code, the control code and the parameters.
  EXPECT_TRUE(has("Quorlin Dusklane 5|2|4|2147487749|[\"Test Module\",\"Test module note x.\",\"0xD3003006\"]")) << all;
  EXPECT_TRUE(
      has("Quorlin Dusklane 5|1|3|3221229826|[\"Test Module\",\"Test module failed: Access is denied (5).\","
          "\"0xD3003005\",\"128\",\"\\r\\n\\r\\n1\\r\\n30\"]"))
      << all;
  // The environment as the machine gives it to its services.
  ASSERT_TRUE(Send(252, {}));
  // Code 252 sent without modules is answered by the agent itself, with the environment as a
  // multi-string in Result.
  std::vector<BYTE> environment = Value(RecordKey(252), u"Result");
  EXPECT_EQ(MultiStringData::Split(environment.data(), static_cast<DWORD>(environment.size())),
            (std::vector<std::u16string>{u"CommonFilesDir=C:\\Program Files\\Common Files",
                                         u"ProgramFilesDir=C:\\Program Files", u"windir=C:\\Windows", u"SystemDrive=C:",
                                         u"TMP=C:\\Windows\\TEMP"}));
  EXPECT_EQ(Number(RecordKey(252), u"Severity"), 0u);
}

TEST_F(AgentOnMachine, ProgressAndIdleThroughTheExports) {
  Use("PC4");
  // Code 129 makes two progress reports of 5000 ms. Code 130 starts a module thread that runs
  // until the .release file appears.
  Script("TestModule", "code 129 progress2=5000\ncode 130 thread=-1\n");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);
  // Two reports of 5000 ms within one second: the second promises nothing new.
  ASSERT_TRUE(Send(129, {kModuleId}));
  // Both reports advance Checkpoint, up to 2, while Wait Hint stays 5000.
  EXPECT_EQ(Number(RecordKey(129), u"Checkpoint"), 2u);
  EXPECT_EQ(Number(RecordKey(129), u"Wait Hint"), 5000u);

  // A module thread keeps the agent busy until it ends.
  ASSERT_TRUE(Send(130, {kModuleId}));
  ASSERT_TRUE(Logged("GetThread 0")) << CallLog();
  ASSERT_TRUE(Send(249, {}));
  // Code 249 answers 0 while the module thread is running, and 1 once it has ended.
  EXPECT_EQ(Number(RecordKey(249), u"Result"), 0u);
  // Creating the .release file lets the module thread finish.
  test::WriteFile(root_ / "test-modules" / "TestModule.release", "");
  ASSERT_TRUE(WaitFor([&] { return Logged("ThreadEnd"); }));
  // Send is repeated inside the wait, each time replacing the record, until the agent reports 1.
  ASSERT_TRUE(WaitFor([&] { return Send(249, {}) && Number(RecordKey(249), u"Result") == 1u; }));
}

TEST_F(AgentOnMachine, ForcedStopWhileAModuleThreadRunsUnloadsWhenItEnds) {
  Use("PC5");
  Script("TestModule", "code 131 thread=-1\n");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);
  ASSERT_TRUE(Send(131, {kModuleId}));
  ASSERT_TRUE(Logged("GetThread 0")) << CallLog();

  DWORD answer = 0;
  // With a second parameter of 0, the stop is refused while the thread runs: answer 120 and code
  // 0xD2001011. With 1 it goes through as the forced stop.
  ASSERT_TRUE(Send(248, {kModuleId}, {kModuleId, u"0"}, 0, &answer));
  EXPECT_EQ(answer, 120u);
  EXPECT_EQ(Number(RecordKey(248), u"Result Code"), 0xD2001011u);
  ASSERT_TRUE(Send(248, {kModuleId}, {kModuleId, u"1"}));
  EXPECT_EQ(Number(RecordKey(248), u"Severity"), 0u);
  // Finalize ran to its end, yet the library stays attached until the thread leaves it.
  EXPECT_TRUE(Logged("FinalizeEnd")) << CallLog();
  EXPECT_FALSE(Logged("Detach")) << CallLog();  // the thread still runs in the library

  test::WriteFile(root_ / "test-modules" / "TestModule.release", "");
  ASSERT_TRUE(WaitFor([&] { return Logged("Detach"); })) << CallLog();
  const std::string calls = CallLog();
  // The detach comes only after the thread has ended, and the service keeps running throughout.
  EXPECT_LT(calls.find("ThreadEnd"), calls.find("Detach")) << calls;
  EXPECT_EQ(Status().dwCurrentState, SERVICE_RUNNING);

  // Started again, the library is loaded and initialised anew.
  ASSERT_TRUE(Send(247, {kModuleId}));
  // Code 247 starts the module again; a second Attach line shows the library was loaded anew
  // rather than reused.
  EXPECT_EQ(Number(RecordKey(247), u"Severity"), 0u);
  std::size_t attaches = 0;
  for (const std::string& line : Lines(CallLog())) attaches += line.rfind("Attach", 0) == 0;
  EXPECT_EQ(attaches, 2u);
}

TEST_F(AgentOnMachine, AModuleThatDoesNotLoadStopsTheStart) {
  Use("PC6");
  test::TempFolder files("dusklane-bad");
  std::string bytes(4096, '\0');
  // Fixed filler that is not a loadable library: byte i is (7919·i + 13) mod 251, so the first two
  // bytes are 13 and 151.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  test::WriteFile(files.path() / "BadModule.dll", bytes);
  Install({(files.path() / "BadModule.dll").string()});
  // The returned state is not checked here; the wait below requires STOPPED instead.
  Start();
  ASSERT_TRUE(WaitFor([&] { return Status().dwCurrentState == SERVICE_STOPPED; }));
  EXPECT_EQ(Status().dwWin32ExitCode, 0xD2001000u);
  // 3523219456 is the same 0xD2001000 written in decimal, as the host's log records it.
  EXPECT_EQ(StatusLog().back().exit, 3523219456u);
  // The event names the module's full install path and the system text of the load error.
  const std::string expected =
      "Quorlin Dusklane 5|1|3|3221229827|[\"The 'C:\\\\Program Files\\\\Quorlin\\\\Farcourt\\\\Dusklane\\\\v5\\\\"
      "BadModule.dll' module could not be loaded. The module is not a valid Win32 application (193).\","
      "\"0xD2001000\"]";
  const std::vector<std::string> events = Events();
  std::string all;
  for (const auto& e : events) all += e + "\n";
  EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << all;
}

TEST_F(AgentOnMachine, SystemShutdownGivesUpOnAFinalizeThatNeverReturns) {
  Use("PC7");
  HKEY control = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &control, nullptr),
            0);
  // A 4000 ms limit on stopping services at shutdown, for a module whose Finalize the script keeps
  // from ever returning.
  const DWORD limit = 4000;
  RegSetValueExW(control, u"WaitToKillServiceTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&limit), 4);
  RegCloseKey(control);
  Script("TestModule", "finalize delay=-1\n");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);

  // Session changes reach the started module.
  std::string output;
  ASSERT_EQ(net_->Simnet({"session", machine_, "logon", "user7"}, &output), 0) << output;
  // The session id is the text between the first space and the first newline of Simnet's output.
  const std::string session = output.substr(output.find(' ') + 1, output.find('\n') - output.find(' ') - 1);
  // The logon reaches the started module as session event 5 with that id.
  EXPECT_TRUE(WaitFor([&] { return Logged("OnWindowsSessionChange event=5 session=" + session); })) << CallLog();

  ASSERT_EQ(net_->Simnet({"shutdown-notice", machine_}, &output), 0) << output;
  const std::u16string stopResult = RecordKey(1, kAgentId) + u"\\" + kModuleId;
  // After the shutdown notice, the module's stop result becomes 0xD2001008 while the service
  // itself keeps running.
  EXPECT_TRUE(WaitFor([&] { return Number(stopResult, u"Result Code") == 0xD2001008u; }))
      << std::hex << Number(stopResult, u"Result Code");
  EXPECT_EQ(Status().dwCurrentState, SERVICE_RUNNING);

  // Later codes are answered, and their records are left alone.
  Post(128, {kModuleId});
  SERVICE_STATUS status{};
  // A code sent after the shutdown is accepted, but its record stays at State 0 and the module
  // runs nothing.
  EXPECT_TRUE(ControlService(service_, 128, &status)) << GetLastError();
  EXPECT_EQ(Number(RecordKey(128), u"State"), 0u);
  EXPECT_FALSE(Logged("ExecuteCommand"));

  // A module that is stopped hears no session change.
  ASSERT_EQ(net_->Simnet({"session", machine_, "logoff", "user7"}, &output), 0) << output;
  // Checked without waiting, right after the logoff is sent.
  EXPECT_FALSE(Logged("OnWindowsSessionChange event=6"));
}

TEST_F(AgentOnMachine, RefusalsReachTheRecordTheAnswerAndTheEventLog) {
  Use("PC9");
  // Code 133 is declared with mode=1, and Finalize fails with severity 2, which the stop near the
  // end relies on.
  Script("TestModule", "code 133 mode=1\nfinalize severity=2 code=0xD3003005\n");
  Install();
  ASSERT_EQ(Start(), SERVICE_RUNNING);
  // An id that no installed module has.
  const std::u16string unknown = u"{00000000-0000-0000-0000-000000000000}";
  // Each case gives the code, the Modules and Parameters values and the type Parameters is written
  // with. It then gives the expected Result Code, Severity, message text and ControlService
  // answer. Every case but the parallel one is answered 120.
  struct Case {
    DWORD code;
    std::vector<std::u16string> modules;
    std::vector<std::u16string> parameters;
    DWORD parametersType;
    DWORD resultCode;
    DWORD severity;
    std::u16string text;
    DWORD answer;
  } cases[] = {
      {130,
       {},
       {},
       REG_MULTI_SZ,
       0xD2001001,
       2,
       u"The '130' control code is not supported by any of the modules.",
       120},
      {128,
       {unknown},
       {},
       REG_MULTI_SZ,
       0xD2001010,
       2,
       u"The list of Modules defined for command execution is invalid. Provided module IDs: " + unknown + u".",
       120},
      {136,
       {kModuleId},
       {},
       REG_MULTI_SZ,
       0xD200100F,
       2,
       u"The '136' control code is not supported by the 'Test Module' module.",
       120},
      {129,
       {kModuleId},
       {u"1"},
       REG_SZ,
       0xD200100B,
       2,
       u"Could not read the command parameters. Function failed during execution (1627).",
       120},
      {133, {kModuleId}, {}, REG_MULTI_SZ, 0xD2001005, 2, u"The module can not execute the command in parallel.", 0},
  };
  // Searches every event row for the text, converted to UTF-8, anywhere in the row.
  auto logged = [&](const std::u16string& text) {
    for (const std::string& row : Events())
      if (row.find(Utf16ToUtf8(text)) != std::string::npos) return true;
    return false;
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey(c.code).c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(c.code).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              0);
    SetStrings(key, u"Modules", c.modules);
    // The record is written by hand rather than with Post, so Parameters can be REG_SZ; no Type
    // value is written.
    if (!c.parameters.empty()) SetStrings(key, u"Parameters", c.parameters, c.parametersType);
    const DWORD zero = 0;
    RegSetValueExW(key, u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegCloseKey(key);
    SERVICE_STATUS status{};
    const DWORD answer = ControlService(service_, c.code, &status) ? 0 : GetLastError();
    EXPECT_EQ(answer, c.answer) << c.code;
    // Refused codes still get a Result Code, so the wait applies to every case.
    ASSERT_TRUE(WaitFor([&] { return !Value(RecordKey(c.code), u"Result Code").empty(); })) << c.code;
    EXPECT_EQ(Number(RecordKey(c.code), u"Result Code"), c.resultCode) << c.code;
    EXPECT_EQ(Number(RecordKey(c.code), u"Severity"), c.severity) << c.code;
    EXPECT_EQ(Text(RecordKey(c.code), u"Error Message"), c.text) << c.code;
    EXPECT_TRUE(logged(c.text)) << c.code;
  }
  // No case reached the module's ExecuteCommand, not even the accepted 133.
  EXPECT_FALSE(Logged("ExecuteCommand")) << CallLog();

  // No pending record: nothing to write to, only the event.
  SERVICE_STATUS status{};
  // Code 131 has no record at all: the answer is 120, and only an event tells of it.
  EXPECT_FALSE(ControlService(service_, 131, &status));
  EXPECT_EQ(GetLastError(), 120u);
  EXPECT_TRUE(logged(u"The client session to execute the command is not found."));

  // A module whose stop failed is still started, but runs nothing.
  ASSERT_TRUE(Send(248, {kModuleId}));
  // The stop result is the failing Finalize's code from the script.
  EXPECT_EQ(Number(RecordKey(248), u"Result Code"), 0xD3003005u);
  DWORD answer = 0;
  ASSERT_TRUE(Send(128, {kModuleId}, {}, 0, &answer));
  EXPECT_EQ(answer, 120u);
  // A later command is refused with answer 120 and code 0xD2001002, and ExecuteCommand is still
  // never called.
  EXPECT_EQ(Number(RecordKey(128), u"Result Code"), 0xD2001002u);
  EXPECT_FALSE(Logged("ExecuteCommand")) << CallLog();
}

TEST_F(AgentOnMachine, CommandsForSeveralModulesAndAStopOfAll) {
  Use("PC10");
  const std::u16string alpha = u"{00000000-0000-0000-0000-0000000000A1}";
  const std::u16string beta = u"{00000000-0000-0000-0000-0000000000B2}";
  test::TempFolder files("dusklane-modules");
  // Two copies of the test module, told apart only by their scripts, which give each its own id
  // and name.
  for (const char* name : {"AlphaModule.dll", "BetaModule.dll"}) fs::copy_file(TEST_MODULE, files.path() / name);
  // Alpha succeeds on 253 and fails on 128; Beta warns on both, with note texts b and w.
  Script("AlphaModule", "id=" + Utf16ToUtf8(alpha) + " name=Alpha\ncode 253\ncode 128 severity=2 code=0xD3003005\n");
  Script("BetaModule", "id=" + Utf16ToUtf8(beta) +
                           " name=Beta\ncode 253 severity=1 code=0xD3003006 strings=b\n"
                           "code 128 severity=1 code=0xD3003006 strings=w\n");
  Install({(files.path() / "AlphaModule.dll").string(), (files.path() / "BetaModule.dll").string()});
  ASSERT_EQ(Start(), SERVICE_RUNNING);

  // One child key per module, each with its own result; the record takes
  // the most severe one, without a text.
  ASSERT_TRUE(Send(253, {alpha, beta}));
  // The record takes Beta's severity 1 and code, the more severe of the two, but leaves Error
  // Message empty; each module's own result is in its child key.
  EXPECT_EQ(Number(RecordKey(253), u"Severity"), 1u);
  EXPECT_EQ(Number(RecordKey(253), u"Result Code"), 0xD3003006u);
  EXPECT_EQ(Text(RecordKey(253), u"Error Message"), u"");
  EXPECT_EQ(Number(RecordKey(253) + u"\\" + alpha, u"Severity"), 0u);
  EXPECT_EQ(Number(RecordKey(253) + u"\\" + alpha, u"Result Code"), 0u);
  EXPECT_EQ(Number(RecordKey(253) + u"\\" + beta, u"Severity"), 1u);
  EXPECT_EQ(Text(RecordKey(253) + u"\\" + beta, u"Error Message"), u"Test module note b.");
  // An error, then a warning: the error wins.
  ASSERT_TRUE(Send(128, {kModuleId, alpha, beta}));
  // Alpha errs and Beta warns, so the error's severity and code win.
  EXPECT_EQ(Number(RecordKey(128), u"Severity"), 2u);
  EXPECT_EQ(Number(RecordKey(128), u"Result Code"), 0xD3003005u);

  // A stop without modules stops every started one; all stay listed.
  ASSERT_TRUE(Send(248, {}));
  // A stop with no modules runs Finalize to its end in all three modules.
  for (const char* module : {"AlphaModule", "BetaModule", "TestModule"})
    EXPECT_TRUE(Logged("FinalizeEnd", module)) << module;
  ASSERT_TRUE(Send(250, {}));
  std::vector<BYTE> versions = Value(RecordKey(250), u"Result");
  // After the stop every module is still listed, with the agent's id first. The modules follow in
  // ascending id order, not install order, since the test module was installed first.
  EXPECT_EQ(MultiStringData::Split(versions.data(), static_cast<DWORD>(versions.size())),
            (std::vector<std::u16string>{std::u16string(kAgentId) + u"=2", alpha + u"=1", beta + u"=1",
                                         std::u16string(kModuleId) + u"=1"}));
}

TEST_F(AgentOnMachine, InstalledOverTheAdminShareItAnswersAVersionQuery) {
  test::SimNetwork& net = *net_;
  test::OnMachine on(net.Root("ADMIN"));
  HANDLE token = nullptr;
  // Logs on as the admin account with new credentials, so the share, registry and service calls to
  // PC8 use admin:Secret1 while this process stays on ADMIN.
  ASSERT_TRUE(LogonUserW(u"admin", u".", u"Secret1", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));

  std::u16string folder = u"\\\\PC8\\C$\\Program Files";
  // CreateDirectoryW makes one level at a time, so the path is built part by part and its results
  // are not checked.
  for (const char16_t* part : {u"\\Quorlin", u"\\Farcourt", u"\\Dusklane", u"\\v5"}) {
    folder += part;
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  // Only the agent, its library and the test module are copied; the message library is left out.
  for (const char* file : {WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE}) {
    std::string name = std::filesystem::path(file).filename().string();
    ASSERT_TRUE(
        CopyFileW(Utf8ToUtf16(file).c_str(), (std::u16string(kShareFolder) + u"\\" + Utf8ToUtf16(name)).c_str(), FALSE))
        << name << " " << GetLastError();
  }

  // Made directly through PC8's root, for the module's call log.
  std::filesystem::create_directories(net.Root("PC8") / "test-modules");  // the module's call log
  SC_HANDLE manager = OpenSCManagerW(u"PC8", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << GetLastError();
  // Created remotely as a demand-start service, with the path as PC8 itself sees it.
  SC_HANDLE service = CreateServiceW(manager, u"QuorlinDusklane5", u"Quorlin Dusklane 5", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     u"C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5\\Wendral.exe", nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitFor([&] {
    DWORD state = StatusOf(service).dwCurrentState;
    return state == SERVICE_RUNNING || state == SERVICE_STOPPED;
  }));
  SERVICE_STATUS running = StatusOf(service);
  ASSERT_EQ(running.dwCurrentState, SERVICE_RUNNING) << running.dwWin32ExitCode;

  // A version query, posted as the control server posts it.
  HKEY remote = nullptr;
  ASSERT_EQ(RegConnectRegistryW(u"PC8", HKEY_LOCAL_MACHINE, &remote), 0);
  HKEY record = nullptr;
  // Written over the remote registry in the control server's order, except that State is held back
  // at first.
  ASSERT_EQ(RegCreateKeyExW(remote, kVersionRecord, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &record, nullptr), 0);
  DWORD zero = 0;
  RegSetValueExW(record, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  // The literal's explicit \0 plus its own terminator give the double NUL a multi-string needs,
  // and sizeof counts both.
  const char16_t modules[] = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}\0";
  RegSetValueExW(record, u"Modules", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(modules), sizeof modules);
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, 250, &status));  // not complete before its State
  EXPECT_EQ(GetLastError(), 120u);
  RegSetValueExW(record, u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  // Result is read at once without a wait, so the agent must have written it by the time
  // ControlService returns.
  EXPECT_TRUE(ControlService(service, 250, &status)) << GetLastError();
  BYTE buffer[1024];
  DWORD size = sizeof buffer, type = 0;
  ASSERT_EQ(RegQueryValueExW(record, u"Result", nullptr, &type, buffer, &size), 0);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The agent reports 2 and the one installed module 1.
  EXPECT_EQ(MultiStringData::Split(buffer, size),
            (std::vector<std::u16string>{u"{67073388-aca2-43d2-8df0-a6c386b9e156}=2",
                                         u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}=1"}));
  RegCloseKey(record);
  RegCloseKey(remote);
  // A code with no record: the agent answers 120.
  EXPECT_FALSE(ControlService(service, 128, &status));
  EXPECT_EQ(GetLastError(), 120u);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
  EXPECT_EQ(StatusOf(service).dwWin32ExitCode, 0u);
  // The module writes its log to PC8's test-modules folder, where Initialize must come before
  // Finalize.
  std::string calls = test::ReadFile(net.Root("PC8") / "test-modules" / "TestModule.log");
  std::size_t initialize = calls.find("Initialize");
  EXPECT_NE(initialize, std::string::npos) << calls;
  EXPECT_NE(calls.find("Finalize", initialize), std::string::npos) << calls;

  // This test does not use the fixture's handles, so it deletes the service, closes its handles
  // and ends the impersonation itself.
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  RevertToSelf();
  CloseHandle(token);
}

}  // namespace
