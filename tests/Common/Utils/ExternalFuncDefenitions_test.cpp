/*
 * Checks the run-time binding of system functions against a machine described in machine.ini. On
 * an old Windows version, a missing function or library becomes the wrapper's own result, and on a
 * newer one the functions bind and answer for the configured machine. Each test writes the machine
 * description before the calls it affects.
 */
#include "ExternalFuncDefenitions_Unit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "IpHlpAPI.h"
#include "Kernel32API.h"
#include "NetAPI.h"
#include "TestFolders.h"
#include "WinRegAPI.h"
#include "Winsock2API.h"
#include "win/WinError.h"

namespace {

class ExternalFunctions : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
  // Replaces the whole machine description; the [Machine] header is added here, so text holds only
  // key lines.
  void Machine(const std::string& text) { test::WriteFile(root / "machine.ini", "[Machine]\n" + text); }
};

TEST_F(ExternalFunctions, BindingFailuresAreTheCallsResult) {
  Machine("Windows=5.0\nIs64Bit=0\n");
  // Both outputs start as non-null sentinels, so the checks below prove that a failed binding
  // clears them.
  HMODULE module = reinterpret_cast<HMODULE>(1);
  FARPROC function = reinterpret_cast<FARPROC>(1);
  EXPECT_EQ(LoadDllFunction(u"Iphlpapi.dll", "ResolveIpNetEntry2", module, function), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(LoadDllFunction(u"NoSuch.dll", "Anything", module, function), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(IpHlpAPI::ResolveIpNetEntry2(nullptr, nullptr), ERROR_PROC_NOT_FOUND);
  addrinfo* list = nullptr;
  // getaddrinfo hands back the binding error as its int result.
  EXPECT_EQ(Winsock2API::getaddrinfo("127.0.0.1", nullptr, nullptr, &list), static_cast<int>(ERROR_PROC_NOT_FOUND));
  Winsock2API::freeaddrinfo(list);  // nothing bound, nothing done
  EXPECT_EQ(WinRegAPI::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", KEY_WOW64_64KEY, 0), ERROR_PROC_NOT_FOUND);

  // Netapi32.dll is loaded and freed between setting and reading the last error, so 1234 surviving
  // shows that the free keeps it.
  SetLastError(1234);
  FreeDllKeepError(LoadLibraryW(u"Netapi32.dll"));
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(ExternalFunctions, BoundFunctionsAnswerForTheMachine) {
  Machine("Name=PC1\nWindows=6.1\nWorkgroup=LAB\n");
  EXPECT_EQ(NetAPI::NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0), NERR_SetupNotJoined);
  addrinfo* list = nullptr;
  ASSERT_EQ(Winsock2API::getaddrinfo("127.0.0.7", nullptr, nullptr, &list), 0);
  EXPECT_EQ(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr, inet_addr("127.0.0.7"));
  Winsock2API::freeaddrinfo(list);
  EXPECT_EQ(Winsock2API::getaddrinfo("unknown.example", nullptr, nullptr, &list), 11001);
  DWORD index = 0;
  EXPECT_EQ(IpHlpAPI::GetBestInterface(inet_addr("127.0.0.1"), &index), ERROR_NOT_FOUND);
  EXPECT_EQ(IpHlpAPI::SendARP(inet_addr("127.0.0.1"), 0, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ExternalFunctions, Windows64Bit) {
  struct Case {
    const char* machine;
    bool is64;
  };
  // 5.0 and 5.1 read as 32-bit even with Is64Bit=1, 5.2 needs Is64Bit=1, and 10.0 counts as 64-bit
  // with no Is64Bit line at all.
  for (const Case& c : {Case{"Windows=5.0\nIs64Bit=0\n", false}, Case{"Windows=5.0\nIs64Bit=1\n", false},
                        Case{"Windows=5.1\nIs64Bit=0\n", false}, Case{"Windows=5.2\nIs64Bit=1\n", true},
                        Case{"Windows=10.0\n", true}}) {
    SCOPED_TRACE(c.machine);
    Machine(c.machine);
    EXPECT_EQ(IsWindows64Bit(), c.is64);
  }
  // A binding that fails for a missing function reads as a 32-bit Windows.
  Machine("Windows=5.0\n");
  WCHAR buffer[260];
  // The error is cleared first, so ERROR_CALL_NOT_IMPLEMENTED can only have come from the unbound
  // wrapper.
  SetLastError(0);
  EXPECT_EQ(Kernel32API::GetSystemWow64DirectoryW(buffer, 260), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace
