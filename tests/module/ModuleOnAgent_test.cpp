// The module as the agent runs it on a simulated machine: records posted
// as the control server posts them, control codes, logons and logoffs
// through the machine host, the real or the stub helper beside the agent.
// Each case is a CTest test of its own with a machine of its own.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "SimNetwork.h"
#include "TestFolders.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinStrings.h"
#include "../agent/EventRows.h"

namespace fs = std::filesystem;

namespace {

const char kNetwork[] = R"(
[machine PC1]
address = {net}.31
sessions = user1,user2
accounts = admin:Secret1:admin
)";

// The install folder passed to simnet install for the agent and the module.
constexpr char kFolder[] = "C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5";
// Registry path under HKEY_LOCAL_MACHINE that RecordKey builds every command record below.
constexpr char16_t kBase[] = u"Software\\Quorlin\\Farcourt\\Dusklane\\v5";
constexpr char16_t kAgentId[] = u"{67073388-aca2-43d2-8df0-a6c386b9e156}";
constexpr char16_t kModuleId[] = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";
// The start of an event row, up to the opening quote of the second string. HasEvent compares whole
// rows to this prefix plus a text, so each text a test passes must carry the rest of the row: the
// message, the closing quote, the code string and the closing bracket.
const std::string kEventSource = "Quorlin Dusklane 5|1|4|3221229831|[\"Quorlin Corvane 5\",\"";

// Polls every 50 ms and returns false only once the deadline has passed and the condition is still
// false. The condition is checked again after each sleep and before the deadline test, so a
// condition that turns true during the last sleep still counts.
template <typename F>
bool WaitFor(F&& condition, int milliseconds = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// One record key per control code: code 128 gives kBase\Commands\<agent id>\128\{rec}. Two sends
// of the same code therefore share a key, which is why Send deletes it first.
std::u16string RecordKey(DWORD code) {
  return std::u16string(kBase) + u"\\Commands\\" + kAgentId + u"\\" + Utf8ToUtf16(std::to_string(code)) + u"\\{rec}";
}

// Raw bytes of a machine-wide value; empty when the key can't be opened or the query fails, which
// includes values larger than the 4096-byte buffer.
std::vector<BYTE> Value(const std::u16string& key, const char16_t* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != 0) return {};
  BYTE buffer[4096];
  DWORD size = sizeof buffer, type = 0;
  LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, buffer, &size);
  RegCloseKey(handle);
  return status ? std::vector<BYTE>{} : std::vector<BYTE>(buffer, buffer + size);
}

// 0xFFFFFFFF unless the value is exactly four bytes, so a missing value never matches the 0 that
// tests expect for a result.
DWORD Number(const std::u16string& key, const char16_t* name) {
  std::vector<BYTE> bytes = Value(key, name);
  DWORD n = 0xFFFFFFFF;
  if (bytes.size() == 4) std::memcpy(&n, bytes.data(), 4);
  return n;
}

std::u16string Text(const std::u16string& key, const char16_t* name) {
  std::vector<BYTE> bytes = Value(key, name);
  // UTF-16 units of the value; returning through c_str() cuts the text at its first null, which
  // drops the terminator stored with the string.
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return text.c_str();
}

// The session helpers still running on the machine.
std::vector<pid_t> RunningHelpers(const fs::path& root) {
  std::vector<pid_t> found;
  // Scans every process of the host, not just this machine's; the environment check below narrows
  // the list to this root.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only numeric /proc entries are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = test::ReadFile(entry.path() / "cmdline");
    // cmdline holds the arguments separated by nulls, so this matches a program named Nimbrel.exe
    // given with or without a folder.
    if (command.rfind("Nimbrel.exe", 0) != 0 && command.find("/Nimbrel.exe") == std::string::npos) continue;
    std::string stat = test::ReadFile(entry.path() / "stat");
    // The state letter sits two characters after the last ')', since the command name in
    // parentheses may itself contain ')'. Zombies ('Z') are skipped, so a killed but unreaped
    // helper no longer counts.
    std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    std::string environment = test::ReadFile(entry.path() / "environ");
    // Entries of environ end in a null, so appending '\0' matches this root exactly rather than a
    // longer root that begins with it.
    if (environment.find("DUSKLANE_MACHINE_ROOT=" + root.string() + '\0') != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Each test gets a fresh simulated network and machine PC1, so service state, logs and helpers
// never leak between cases.
class ModuleOnAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = std::make_unique<test::SimNetwork>(kNetwork);
    root_ = net_->Root("PC1");
    on_ = std::make_unique<test::OnMachine>(root_);
  }
  // The order matters. The service is stopped first so it can close its helpers itself. Any
  // helpers still running for this root are then killed. Finally the machine objects are released,
  // on_ before net_, the reverse of their creation.
  void TearDown() override {
    if (service_) {
      SERVICE_STATUS status{};
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      WaitFor([&] { return Status().dwCurrentState == SERVICE_STOPPED; });
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
    for (pid_t pid : RunningHelpers(root_)) kill(pid, SIGKILL);
    on_.reset();
    net_.reset();
  }

  // The agent with the module and a helper (none, the real one or the stub).
  void Install(const char* helper) {
    // A null helper installs the agent without the helper or its file; AMissingHelperIsLogged
    // relies on that.
    std::vector<std::string> args{"install", "PC1", "QuorlinDusklane5", kFolder, WENDRAL_EXE, WENDRAL_DLL,
                                  WENDRAL_MESSAGES, MODULE_FILE};
    if (helper) args.insert(args.end(), {helper, PELLWICK_FILE});
    args.insert(args.end(), {"--display", "Quorlin Dusklane 5"});
    std::string output;
    ASSERT_EQ(net_->Simnet(args, &output), 0) << output;
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    service_ = OpenServiceW(manager_, u"QuorlinDusklane5", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, nullptr);
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    // Install returns only once the service reports running, so Send can deliver control codes
    // right away.
    ASSERT_TRUE(WaitFor([&] { return Status().dwCurrentState == SERVICE_RUNNING; }));
  }
  // A failed query leaves dwCurrentState zero, which is neither running nor stopped, so waits on
  // it time out rather than pass.
  SERVICE_STATUS Status() {
    SERVICE_STATUS status{};
    QueryServiceStatus(service_, &status);
    return status;
  }

  // A sessional record as the control server writes it, then its code;
  // waits for the result.
  bool Send(DWORD code, const std::vector<std::u16string>& parameters) {
    // Deleting the record first keeps a Result Code left by an earlier send of the same code from
    // satisfying the wait at the end.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != 0)
      return false;
    const DWORD type = 1, zero = 0;
    RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4);
    // Builds a REG_MULTI_SZ: each string followed by a null, then one more null. For {"", "S1"}
    // that gives \0 S1\0 \0, five units or ten bytes. An empty string still gets its own
    // terminator.
    auto strings = [&](const char16_t* name, const std::vector<std::u16string>& list) {
      std::u16string block;
      for (const auto& s : list) block += s + u'\0';
      block += u'\0';
      RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                     static_cast<DWORD>(block.size() * 2));
    };
    strings(u"Modules", {kModuleId});
    strings(u"Parameters", parameters);
    RegSetValueExW(key, u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegCloseKey(key);
    SERVICE_STATUS status{};
    // The control code is what makes the service read the record; without it the record is never
    // looked at.
    if (!ControlService(service_, code, &status)) return false;
    // The module's answer is complete once Result Code appears in the record.
    return WaitFor([&] { return !Value(RecordKey(code), u"Result Code").empty(); });
  }
  DWORD ResultCode(DWORD code) { return Number(RecordKey(code), u"Result Code"); }

  // Rereads launch.log on every call, so WaitFor sees lines added since the last poll. Fields are
  // tab-separated, which is why a user is searched as "\tuser3\t".
  std::vector<std::string> Launches(const std::string& text) {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "launch.log");
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  // Exact row match, not a substring match.
  bool HasEvent(const std::string& text) {
    for (const std::string& row : test::EventRows(root_ / "eventlog.db"))
      if (row == kEventSource + text) return true;
    return false;
  }
  std::string AllEvents() {
    std::string all;
    for (const std::string& row : test::EventRows(root_ / "eventlog.db")) all += row + "\n";
    return all;
  }

  std::unique_ptr<test::SimNetwork> net_;
  fs::path root_;
  std::unique_ptr<test::OnMachine> on_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

// Eight parameters: an empty first string, the session id S1, then the rest. The third, 30, is the
// upper bound the later logon check expects for the time left.
const std::vector<std::u16string> kCountdown = {u"", u"S1", u"30", u"-1", u"-1", u"0", u"", u"0"};

}  // namespace

TEST_F(ModuleOnAgent, ACountdownRunsInEveryUserSessionAndTheStopClosesIt) {
  Install(REAL_HELPER);
  ASSERT_TRUE(Send(128, kCountdown));
  EXPECT_EQ(ResultCode(128), 0u);
  EXPECT_EQ(Number(RecordKey(128), u"Severity"), 0u);
  // One -showWaitDlg launch per logged-on user; kNetwork starts the machine with user1 and user2.
  ASSERT_TRUE(WaitFor([&] { return Launches("-showWaitDlg").size() == 2; }));

  // A second shutdown is refused while the first runs.
  std::vector<std::u16string> second = kCountdown;
  // The second send differs only in its session id, so the refusal is not tied to a session.
  second[1] = u"S2";
  ASSERT_TRUE(Send(128, second));
  EXPECT_EQ(ResultCode(128), 0xD2001005u);
  // Refused parameters.
  ASSERT_TRUE(Send(129, {u"", u"S4", u"30", u"-1", u"-1", u"0"}));
  EXPECT_EQ(ResultCode(129), 0xD3003006u);
  EXPECT_EQ(Text(RecordKey(129), u"Error Message"),
            u"Unable to initialize operation. The parameter is incorrect (-2147024809).");

  // A user who logs on later gets the countdown with the time left; one who
  // logs off loses it.
  std::string output;
  ASSERT_EQ(net_->Simnet({"session", "PC1", "logon", "user3"}, &output), 0) << output;
  ASSERT_TRUE(WaitFor([&] { return Launches("\tuser3\t").size() == 1; })) << output;
  const std::string later = Launches("\tuser3\t")[0];
  // The offset 19 is the length of "-showWaitDlg -a -t ", so atoi reads the number right after the
  // option.
  const std::size_t option = later.find("-showWaitDlg -a -t ");
  ASSERT_NE(option, std::string::npos) << later;
  const int left = std::atoi(later.c_str() + option + 19);
  // At most 30 because the countdown started at 30. At least 20 because only the refusals and the
  // logon have passed since it started.
  EXPECT_GE(left, 20) << later;
  EXPECT_LE(left, 30) << later;
  // Three helpers: user1, user2 and the newly logged-on user3.
  ASSERT_TRUE(WaitFor([&] { return RunningHelpers(root_).size() == 3; }));
  ASSERT_EQ(net_->Simnet({"session", "PC1", "logoff", "user2"}, &output), 0) << output;
  // The logoff of user2 must close that user's helper within five seconds, leaving two.
  ASSERT_TRUE(WaitFor([&] { return RunningHelpers(root_).size() == 2; }, 5000));

  // The agent's stop closes the windows; nothing is shut down.
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitFor([&] { return Status().dwCurrentState == SERVICE_STOPPED; }));
  EXPECT_TRUE(WaitFor([&] { return RunningHelpers(root_).empty(); }, 3000));
  // Neither a -shutdown launch nor an ExitWindowsEx call may follow the stop.
  EXPECT_TRUE(Launches("-shutdown").empty());
  EXPECT_EQ(test::ReadFile(root_ / "power.log").find("ExitWindowsEx"), std::string::npos);
}

TEST_F(ModuleOnAgent, AnAbortEndsTheCountdownAndIsLogged) {
  Install(REAL_HELPER);
  ASSERT_TRUE(Send(128, kCountdown));
  ASSERT_TRUE(WaitFor([&] { return RunningHelpers(root_).size() == 2; }));
  // The third parameter names the code of the command to abort.
  ASSERT_TRUE(Send(251, {u"", u"S1", u"128"}));
  EXPECT_EQ(ResultCode(251), 0u);
  EXPECT_EQ(Number(RecordKey(251), u"Severity"), 0u);
  // The abort answers once the windows have closed.
  EXPECT_TRUE(RunningHelpers(root_).empty());
  ASSERT_TRUE(WaitFor([&] { return HasEvent("Operation was terminated.\",\"0xD3003000\"]"); })) << AllEvents();
  EXPECT_TRUE(Launches("-shutdown").empty());
}

TEST_F(ModuleOnAgent, AUsersCancelIsLogged) {
  Install(STUB_HELPER);
  // Makes the stub answer the first -showWaitDlg launch as the line says; the test expects the
  // module to read that as the user's cancel.
  test::WriteFile(root_ / "stub-helper.conf", "-showWaitDlg.1=exit 101 200\n");
  ASSERT_TRUE(Send(128, kCountdown));
  EXPECT_EQ(ResultCode(128), 0u);
  ASSERT_TRUE(WaitFor([&] { return HasEvent("Operation was canceled by user.\",\"0xD3003001\"]"); })) << AllEvents();
  ASSERT_TRUE(WaitFor([&] { return RunningHelpers(root_).empty(); }, 5000));
  EXPECT_TRUE(Launches("-shutdown").empty());
}

// The user guide's "Reading the results" says what a user's cancel leaves:
// the command's result stays a success (what the control server counts as
// Successful), and the machine's event log holds the error under the
// agent's source, in the words the guide quotes.
TEST_F(ModuleOnAgent, TheGuideQuotesTheEventAUsersCancelLeaves) {
  Install(STUB_HELPER);
  test::WriteFile(root_ / "stub-helper.conf", "-showWaitDlg.1=exit 101 200\n");
  ASSERT_TRUE(Send(128, kCountdown));
  EXPECT_EQ(ResultCode(128), 0u);
  EXPECT_EQ(Number(RecordKey(128), u"Severity"), 0u);
  std::string cancel;
  // Keeps the last matching row, if the event was logged more than once.
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& row : test::EventRows(root_ / "eventlog.db"))
      if (row.find("Operation was canceled by user.") != std::string::npos) cancel = row;
    return !cancel.empty();
  })) << AllEvents();
  // source|type|category|event id|["module","text","code"]; type 1 is an error.
  std::vector<std::string> fields;
  std::stringstream split(cancel);
  // Takes only the four '|' fields before the bracketed array; the array itself may contain '|'.
  for (std::string field; fields.size() < 4 && std::getline(split, field, '|');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 4u) << cancel;
  EXPECT_EQ(fields[1], "1") << cancel;
  std::vector<std::string> strings;
  // Each pass reads from an opening quote to the next quote, then jumps past that closing quote.
  // ["A","B","C"] yields A, B and C.
  const std::string array = cancel.substr(cancel.find('['));
  for (std::size_t at = array.find('"'); at != std::string::npos; at = array.find('"', array.find('"', at + 1) + 1))
    strings.push_back(array.substr(at + 1, array.find('"', at + 1) - at - 1));
  ASSERT_EQ(strings.size(), 3u) << cancel;

  std::string guide = test::ReadFile(fs::path(GUIDE_FOLDER) / "tasks.html");
  // The section runs from the results anchor to the next <h2>; with no later <h2>, substr takes
  // the rest of the page.
  const std::size_t from = guide.find("name=\"results\"");
  ASSERT_NE(from, std::string::npos);
  guide = guide.substr(from, guide.find("<h2>", from) - from);
  // As a reader sees it: entities as characters, lines joined.
  for (std::size_t at; (at = guide.find("&quot;")) != std::string::npos;) guide.replace(at, 6, "\"");
  // Wrapped lines in the page become spaces, so a quoted phrase split over two lines still
  // matches.
  for (char& c : guide)
    if (c == '\n') c = ' ';
  EXPECT_NE(guide.find("the result stays Successful"), std::string::npos) << guide;
  EXPECT_NE(guide.find("Application event log, as an error of the source \"" + fields[0] + "\""), std::string::npos)
      << guide;
  // The guide must quote the event as "<first string>: <second string>", built from the row
  // actually logged.
  EXPECT_NE(guide.find("\"" + strings[0] + ": " + strings[1] + "\""), std::string::npos) << guide;
}

TEST_F(ModuleOnAgent, AMissingHelperIsLogged) {
  Install(nullptr);
  // With no helper installed, the command itself still succeeds; the failure shows up only as an
  // event.
  ASSERT_TRUE(Send(128, {u"", u"S1", u"0", u"0", u"0", u"0", u"", u"0"}));
  EXPECT_EQ(ResultCode(128), 0u);
  ASSERT_TRUE(WaitFor([&] {
    return HasEvent("Unable to initiate operation. The system cannot find the file specified (2).\",\"0xD3003003\"]");
  })) << AllEvents();
  // power.log may not exist at all; either way no ExitWindowsEx may be logged.
  EXPECT_FALSE(fs::exists(root_ / "power.log") &&
               test::ReadFile(root_ / "power.log").find("ExitWindowsEx") != std::string::npos);
}
