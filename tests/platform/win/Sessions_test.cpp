/*
 * Tests the session calls on a temporary machine root whose machine.ini names the machine PC1.
 * Covered are enumeration of a fresh machine, logons that hand out numbered user sessions and
 * tokens, and the environment block built from a token. Identity calls follow DUSKLANE_SESSION_ID,
 * and power and privilege calls are logged to power.log, with failures set in machine.ini. Each
 * test starts from the fixture's freshly written machine.ini, and tests that set
 * DUSKLANE_SESSION_ID rely on TearDown to remove it.
 */
#include "win/Sessions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "TestFolders.h"
#include "win/Power.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

class Sessions : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
  void SetUp() override { test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n"); }
  // Removes the session variable that identity and power tests set, so it cannot carry into the
  // next test in the process.
  void TearDown() override { unsetenv("DUSKLANE_SESSION_ID"); }

  // The last line of power.log without its time.
  std::string LastPowerLine() {
    std::string log = test::ReadFile(root / "power.log");
    // An empty or missing log gives an empty string, which no expected line matches.
    if (log.empty()) return "";
    // Drops the trailing line break so rfind finds the break before the last line; the result
    // keeps its leading tab, as in "\t1\tuser1\t...", with the timestamp before it cut away.
    log.pop_back();
    std::string line = log.substr(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
    return line.substr(line.find('\t'));
  }
};

TEST_F(Sessions, FreshMachineHasTheServicesSessionAndTheListener) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  // Before any logon the machine holds only session 0, named Services, and a listening session
  // numbered 65536.
  ASSERT_TRUE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(sessions[0].SessionId, 0u);
  EXPECT_EQ(std::u16string(sessions[0].pWinStationName), u"Services");
  EXPECT_EQ(sessions[1].SessionId, 65536u);
  EXPECT_EQ(sessions[1].State, WTSListen);
  WTSFreeMemory(sessions);

  HANDLE token = nullptr;
  for (DWORD id : {0u, 65536u}) {
    // Both built-in sessions exist but have no user, so they answer ERROR_NO_TOKEN, while an
    // unknown id such as 7 answers ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(WTSQueryUserToken(id, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  }
  EXPECT_FALSE(WTSQueryUserToken(7, &token));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // With no user logged on there is no console session, reported as 0xFFFFFFFF.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
}

TEST_F(Sessions, LogonGivesAUserSessionAndItsToken) {
  DWORD id = 0;
  ASSERT_TRUE(LogonSession(u"user1", nullptr, &id));
  // Ids start at 1 and count up; the first logon becomes the active console session, and the
  // second does not take it over.
  EXPECT_EQ(id, 1u);
  DWORD second = 0;
  ASSERT_TRUE(LogonSession(u"user2", u"CORP", &second));
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);

  LPWSTR text = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 2, WTSUserName, &text, &bytes));
  EXPECT_EQ(std::u16string(text), u"user2");
  // The size counts bytes including the terminator: "user2" is 5 UTF-16 units plus one, and 6
  // times 2 is 12.
  EXPECT_EQ(bytes, 12u);
  WTSFreeMemory(text);
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 1, WTSDomainName, &text, &bytes));
  // user1 logged on with no domain, so its domain reads as the machine name from machine.ini.
  EXPECT_EQ(std::u16string(text), u"PC1");
  WTSFreeMemory(text);

  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(1, &token));
  DWORD session = 0, length = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &length));
  EXPECT_EQ(session, 1u);

  // The user's own variables, the machine's root, path and display; nothing
  // else of the caller's environment.
  setenv("DISPLAY", ":77", 1);
  setenv("DUSKLANE_SERVICE_SECRET", "x", 1);
  void* block = nullptr;
  // Built while DISPLAY and DUSKLANE_SERVICE_SECRET are set, so the expected list shows which of
  // the caller's variables pass through: DISPLAY does, the secret does not.
  ASSERT_TRUE(CreateEnvironmentBlock(&block, token, FALSE));
  std::vector<std::u16string> entries;
  // Walks the block's terminated strings until the empty one that ends it, stepping past each
  // entry and its terminator.
  for (auto* p = static_cast<const char16_t*>(block); *p; p += entries.back().size() + 1) entries.emplace_back(p);
  // Unset right after the copy so they do not reach later tests; entries already hold their own
  // strings.
  unsetenv("DISPLAY");
  unsetenv("DUSKLANE_SERVICE_SECRET");
  // Compared as a list, so order matters: user entries, then session and machine entries, then
  // PATH and the display-related variables the caller has.
  std::vector<std::u16string> expected{u"USERNAME=user1", u"USERDOMAIN=PC1", u"USERPROFILE=C:\\Users\\user1",
                                       u"APPDATA=C:\\Users\\user1\\AppData\\Roaming", u"DUSKLANE_SESSION_ID=1",
                                       u"DUSKLANE_USER=user1",
                                       u"DUSKLANE_MACHINE_ROOT=" + Utf8ToUtf16(getenv("DUSKLANE_MACHINE_ROOT"))};
  if (const char* path = getenv("PATH")) expected.push_back(u"PATH=" + Utf8ToUtf16(path));
  expected.push_back(u"DISPLAY=:77");
  if (const char* wayland = getenv("WAYLAND_DISPLAY")) expected.push_back(u"WAYLAND_DISPLAY=" + Utf8ToUtf16(wayland));
  if (const char* xauth = getenv("XAUTHORITY")) expected.push_back(u"XAUTHORITY=" + Utf8ToUtf16(xauth));
  if (const char* runtime = getenv("XDG_RUNTIME_DIR")) expected.push_back(u"XDG_RUNTIME_DIR=" + Utf8ToUtf16(runtime));
  if (const char* qpa = getenv("QT_QPA_PLATFORM")) expected.push_back(u"QT_QPA_PLATFORM=" + Utf8ToUtf16(qpa));
  EXPECT_EQ(entries, expected);
  DestroyEnvironmentBlock(block);

  // Logoff succeeds once; the second call finds no session 1 and fails.
  ASSERT_TRUE(WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, 1, FALSE));
  EXPECT_FALSE(WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, 1, FALSE));
  HANDLE gone = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(1, &gone));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  DWORD reused = 0;
  ASSERT_TRUE(LogonSession(u"user3", nullptr, &reused));
  // The freed id 1 is handed out again rather than 3, while session 2 is still logged on.
  EXPECT_EQ(reused, 1u);
  // The token opened before logoff is still closed here.
  CloseHandle(token);
}

TEST_F(Sessions, ProcessIdentityFollowsItsSession) {
  DWORD id = 0;
  ASSERT_TRUE(LogonSession(u"user1", nullptr, &id));
  // Marks this process as running in session 1, which the identity calls below follow.
  setenv("DUSKLANE_SESSION_ID", "1", 1);
  char16_t name[64];
  ULONG size = 64;
  ASSERT_TRUE(GetUserNameExW(NameSamCompatible, name, &size));
  EXPECT_EQ(std::u16string(name, size), u"PC1\\user1");
  size = 3;
  EXPECT_FALSE(GetUserNameExW(NameSamCompatible, name, &size));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  // On a short buffer size becomes the need with terminator: 9 characters plus 1 is 10.
  EXPECT_EQ(size, 10u);
  DWORD session = 9;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(session, 1u);
  DWORD userSize = 64;
  ASSERT_TRUE(GetUserNameW(name, &userSize));
  EXPECT_EQ(std::u16string(name), u"user1");
}

TEST_F(Sessions, PowerCallsAreRecordedAndCanBeMadeToFail) {
  DWORD id = 0;
  ASSERT_TRUE(LogonSession(u"user1", nullptr, &id));
  setenv("DUSKLANE_SESSION_ID", "1", 1);
  // Each recorded call appends a tab-separated line: session, user, call, arguments and the result
  // code, 0 on success.
  EXPECT_TRUE(ExitWindowsEx(6, 0));
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tExitWindowsEx\tflags=6 reason=0\t0");
  std::string log = test::ReadFile(root / "power.log");
  // Checks the timestamp shape at fixed positions of the first line: an ISO 8601-style UTC time
  // with milliseconds.
  ASSERT_GE(log.size(), 24u);
  EXPECT_EQ(log[4], '-');
  EXPECT_EQ(log[10], 'T');
  EXPECT_EQ(log[19], '.');
  EXPECT_EQ(log[23], 'Z');

  // A [Power] entry names a call and the error it must fail with; ExitWindowsEx gets 1314, which
  // GetLastError reports as ERROR_PRIVILEGE_NOT_HELD, and the log records that code as the result.
  test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\n[Power]\nExitWindowsEx=1314\nLockWorkStation=5\n");
  SetLastError(0);
  EXPECT_FALSE(ExitWindowsEx(6, 0));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tExitWindowsEx\tflags=6 reason=0\t1314");
  EXPECT_FALSE(LockWorkStation());
  // A call without arguments logs an empty argument field, hence two tabs before the code.
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tLockWorkStation\t\t5");

  EXPECT_TRUE(SetSuspendState(TRUE, FALSE, FALSE));
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tSetSuspendState\thibernate=1 force=0 wakeupEventsDisabled=0\t0");

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
  // Privilege adjustments are logged too, each privilege with its attribute value.
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tAdjustTokenPrivileges\tdisableAll=0 privileges=SeShutdownPrivilege:2\t0");
  LUID unknown;
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &unknown));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  CloseHandle(token);

  // A captureless lambda converts to the hook procedure pointer; installing and removing the hook
  // are both logged.
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 1; }, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tSetWindowsHookExW\thook=13\t0");
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(LastPowerLine(), "\t1\tuser1\tUnhookWindowsHookEx\thook=13\t0");
}

// A test machine with [Test] HelperAutomation=yes gives every user's
// programs the folder in which session helpers keep their state.
TEST_F(Sessions, HelperAutomationFolderFollowsTheMachineSetting) {
  DWORD id = 0;
  ASSERT_TRUE(LogonSession(u"user1", nullptr, &id));
  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(id, &token));
  const std::u16string expected =
      u"DUSKLANE_HELPER_AUTOMATION=" + Utf8ToUtf16((root / "run" / "helpers").string());
  // Three machine.ini variants: no [Test] section, an explicit no, and a mixed-case key and value;
  // only the last should add the helper folder.
  for (const char* setting : {"", "[Test]\nHelperAutomation=no\n", "[Test]\nhelperautomation=Yes\n"}) {
    SCOPED_TRACE(setting);
    test::WriteFile(root / "machine.ini", std::string("[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n") + setting);
    void* block = nullptr;
    // Rebuilt after each rewrite with the same token, so the setting is read when the block is
    // built, not at logon.
    ASSERT_TRUE(CreateEnvironmentBlock(&block, token, FALSE));
    bool found = false;
    for (auto* p = static_cast<const char16_t*>(block); *p; p += std::u16string(p).size() + 1)
      found = found || std::u16string(p) == expected;
    DestroyEnvironmentBlock(block);
    // Expects the entry exactly when the setting contains Yes.
    EXPECT_EQ(found, std::string(setting).find("Yes") != std::string::npos);
  }
  CloseHandle(token);
}

}  // namespace
