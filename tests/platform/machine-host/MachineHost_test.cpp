// The machine host as other machines see it: logon, remote registry,
// service control manager, shares and inventory over a simulated network.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "SimNetwork.h"
#include "TestFolders.h"
#include "win/Files.h"
#include "win/HostWire.h"
#include "win/Logon.h"
#include "win/Machine.h"
#include "win/NetResources.h"
#include "win/NetworkApi.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/Sessions.h"
#include "win/WinStrings.h"
#include "win/Wmi.h"

namespace {

// PC11 is a 32-bit workstation with an admin and a non-admin account and one session; PC12 is a
// server in CORP that lists PC11 as trusted; PC13 has its remote registry stopped; ADMIN is where
// the calling programs run.
const char* const kNetwork = R"(
[machine PC11]
address = {net}.11
windows = 6.1 workstation
bits = 32
workgroup = WORKGROUP
accounts = admin:Secret1:admin, guest1:pw
adapters = 00-1A-2B-3C-4D-11/255.255.255.0
sessions = user0

[machine PC12]
address = {net}.12
windows = 10.0 server
domain = CORP
accounts = admin:Secret1:admin
adapters = 00-1A-2B-3C-4D-12/255.255.255.0
trusted = PC11

[machine PC13]
address = {net}.13
accounts = admin:Secret1:admin
remoteregistry = stopped

[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

// One network is shared by every test in this file, so files, services and sessions left by one
// test are seen by the next.
test::SimNetwork* gNet = nullptr;

// A server name as the network-management calls take it.
LPWSTR Name(const char16_t* text) {
  // The pointer stays valid only until the next Name call on the same thread, so only one such
  // name can be in use at a time.
  static thread_local std::u16string buffer;
  buffer = text;
  return buffer.data();
}

class NetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gNet = new test::SimNetwork(kNetwork); }
  void TearDown() override {
    delete gNet;
    gNet = nullptr;
  }
};
// Registering at static initialization brings the network up once before the first test and down
// after the last.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

// The password the tests log on with, from a file as a tool would read it.
std::u16string PasswordFromFile() {
  // The file is rewritten on each call, and getline drops the trailing newline, so the result is
  // exactly "Secret1".
  test::WriteFile(gNet->folder() / "password", "Secret1\n");
  std::ifstream in(gNet->folder() / "password");
  std::string line;
  std::getline(in, line);
  return Utf8ToUtf16(line);
}

// Runs the scope as a program on ADMIN that impersonates an account.
class LoggedOn {
 public:
  // on_ is built first, so the logon and impersonation run as a program on that machine. The
  // refusal tests expect these checks to pass even with a wrong password or an unknown user, so
  // the credentials are only judged by the remote host.
  LoggedOn(const char16_t* user, const std::u16string& password, const char* machine = "ADMIN")
      : on_(gNet->Root(machine)) {
    EXPECT_TRUE(LogonUserW(user, u".", password.c_str(), LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50,
                           &token_));
    EXPECT_TRUE(ImpersonateLoggedOnUser(token_));
  }
  // Impersonation ends here, before on_ is destroyed and the scope leaves the machine.
  ~LoggedOn() {
    RevertToSelf();
    CloseHandle(token_);
  }

 private:
  test::OnMachine on_;
  HANDLE token_ = nullptr;
};

// Gives only the status and closes the key at once when the connect succeeds; 0 means success.
LSTATUS ConnectRegistry(const char16_t* machine) {
  HKEY key = nullptr;
  LSTATUS e = RegConnectRegistryW(machine, HKEY_LOCAL_MACHINE, &key);
  if (!e) RegCloseKey(key);
  return e;
}

// 0 on success, otherwise the error the failed open left.
DWORD OpenManager(const char16_t* machine) {
  SC_HANDLE manager = OpenSCManagerW(machine, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return GetLastError();
  CloseServiceHandle(manager);
  return 0;
}

// Copies the built dummy service over target, replacing a file that is already there; 0 or the
// copy's error.
DWORD CopyTo(const char16_t* target) {
  return CopyFileW(Utf8ToUtf16(DUMMY_SERVICE_PATH).c_str(), target, FALSE) ? 0 : GetLastError();
}

// Polls every 10 ms. A condition that turns true after about 35 ms returns true after about four
// checks. A false result comes only after the deadline has passed and one more check has failed.
template <typename F>
bool WaitFor(F&& condition, int milliseconds = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// On a failed query the status stays zeroed, and state 0 matches no SERVICE_* state, so a WaitFor
// on it keeps waiting.
SERVICE_STATUS StatusOf(SC_HANDLE service) {
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service, &status));
  return status;
}

std::string ServiceLog(const char* machine) {
  return test::ReadFile(gNet->Root(machine) / "run" / "services" / "DuskDummy.log");
}

// The pid the service's last start wrote into its log.
pid_t ServicePid(const char* machine) {
  std::string log = ServiceLog(machine);
  static const std::regex pattern("pid (\\d+)");
  pid_t pid = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it)
    pid = std::stoi((*it)[1]);
  return pid;
}

// Copies the test service to the machine, creates "DuskDummy" and starts
// it; the service handle.
SC_HANDLE InstallAndStart(const char16_t* machine, SC_HANDLE& manager) {
  std::u16string unc = std::u16string(u"\\\\") + machine;
  // The result is ignored because the folder may already exist from an earlier test on the same
  // shared network.
  CreateDirectoryW((unc + u"\\C$\\Program Files\\Dummy").c_str(), nullptr);
  // The copy replaces Dummy.exe and only works while no earlier image is still running from it.
  EXPECT_EQ(CopyTo((unc + u"\\C$\\Program Files\\Dummy\\Dummy.exe").c_str()), 0u);
  manager = OpenSCManagerW(machine, nullptr, SC_MANAGER_ALL_ACCESS);
  EXPECT_NE(manager, nullptr);
  // The command line carries no argument, so the dummy starts in its default mode and reports
  // running at once.
  SC_HANDLE service = CreateServiceW(manager, u"DuskDummy", u"Dusk Dummy", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     u"\"C:\\Program Files\\Dummy\\Dummy.exe\"", nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
  EXPECT_NE(service, nullptr) << GetLastError();
  EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_RUNNING; }));
  return service;
}

// Waits only when the stop control is accepted, since a service that is already stopped refuses
// it; it is deleted and both handles are closed either way.
void StopAndDelete(SC_HANDLE service, SC_HANDLE manager) {
  SERVICE_STATUS status{};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
  }
  EXPECT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST(MachineHost, NetworkMachinesAreDescribedAndListen) {
  auto pc11 = ReadIniFile((gNet->Root("PC11") / "machine.ini").string());
  EXPECT_EQ(pc11["HOST"]["ADDRESS"], gNet->Address(11));
  EXPECT_EQ(pc11["MACHINE"]["WINDOWS"], "6.1");
  EXPECT_EQ(pc11["MACHINE"]["PRODUCTTYPE"], "workstation");
  // bits = 32 gives IS64BIT 0; PC12 names no bits and reads 1.
  EXPECT_EQ(pc11["MACHINE"]["IS64BIT"], "0");
  EXPECT_EQ(pc11["MACHINE"]["WORKGROUP"], "WORKGROUP");
  auto pc12 = ReadIniFile((gNet->Root("PC12") / "machine.ini").string());
  EXPECT_EQ(pc12["HOST"]["ADDRESS"], gNet->Address(12));
  EXPECT_EQ(pc12["MACHINE"]["WINDOWS"], "10.0");
  EXPECT_EQ(pc12["MACHINE"]["PRODUCTTYPE"], "server");
  EXPECT_EQ(pc12["MACHINE"]["IS64BIT"], "1");
  EXPECT_EQ(pc12["MACHINE"]["DOMAIN"], "CORP");
  // Only the hash of a password is kept.
  EXPECT_EQ(test::ReadFile(gNet->Root("PC11") / "machine.ini").find("Secret1"), std::string::npos);
  // The admin entry holds a crypt-style "$y$" hash instead.
  EXPECT_NE(pc11["ACCOUNTS"]["ADMIN"].find("$y$"), std::string::npos);
  for (const char* name : {"PC11", "PC12"}) {
    EXPECT_TRUE(std::filesystem::exists(gNet->Root(name) / "run" / "ready"));
    EXPECT_TRUE(std::filesystem::exists(gNet->Root(name) / "run" / "com-bus.sock"));
    // The host listens on the machine's own address.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The machine's address and port 44445 must accept a plain TCP connection.
    addr.sin_port = htons(44445);
    inet_pton(AF_INET, gNet->Address(name == std::string("PC11") ? 11 : 12).c_str(), &addr.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // host.sock and machine.key must both be 0600, with no group or other bits.
    auto perms = std::filesystem::status(gNet->Root(name) / "run" / "host.sock").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(gNet->Root(name) / "machine.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST(MachineHost, AdministersBothMachinesWithAnAdminAccount) {
  std::u16string password = PasswordFromFile();
  struct Case {
    const char16_t* machine;
    const char* name;
    bool hasX86Folder;
  } cases[] = {{u"PC11", "PC11", false}, {u"\\\\PC12", "PC12", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedOn admin(u"admin", password);
    HKEY hklm = nullptr;
    ASSERT_EQ(RegConnectRegistryW(c.machine, HKEY_LOCAL_MACHINE, &hklm), 0);
    HKEY version = nullptr;
    ASSERT_EQ(RegOpenKeyExW(hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &version), 0);
    DWORD size = 0;
    // With null data the size query succeeds only when the value exists.
    EXPECT_EQ(RegQueryValueExW(version, u"ProgramFilesDir (x86)", nullptr, nullptr, nullptr, &size) == 0,
              c.hasX86Folder);
    // Windows buffer rules travel too.
    BYTE small[4];
    // A 4-byte buffer is too small, so the needed size comes back: 16 characters of "C:\Program
    // Files" plus a NUL, times 2 bytes, gives 34.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(version, u"ProgramFilesDir", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(u"C:\\Program Files"));
    RegCloseKey(version);
    RegCloseKey(hklm);

    std::u16string unc = std::u16string(u"\\\\") + Utf8ToUtf16(c.name);
    // ASSERT here, unlike InstallAndStart, because this is the first test to create the folder.
    ASSERT_TRUE(CreateDirectoryW((unc + u"\\C$\\Program Files\\Dummy").c_str(), nullptr)) << GetLastError();
    ASSERT_EQ(CopyTo((unc + u"\\C$\\Program Files\\Dummy\\Dummy.exe").c_str()), 0u);
    EXPECT_EQ(test::ReadFile(gNet->Root(c.name) / "drives/C/Program Files/Dummy/Dummy.exe"),
              test::ReadFile(DUMMY_SERVICE_PATH));

    SC_HANDLE manager = OpenSCManagerW(c.machine, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    SC_HANDLE service = CreateServiceW(manager, u"DuskDummy", u"Dusk Dummy", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       u"\"C:\\Program Files\\Dummy\\Dummy.exe\"", nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    // Service names compare case-insensitively, so "duskdummy" collides with "DuskDummy".
    EXPECT_EQ(CreateServiceW(manager, u"duskdummy", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\x.exe", nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    // Start pending: the service's own checkpoint and wait hint show.
    LPCWSTR args[] = {u"pending"};
    // In "pending" mode the dummy reports checkpoint 1 with a 4000 ms hint, then waits for the go
    // file.
    ASSERT_TRUE(StartServiceW(service, 1, args)) << GetLastError();
    // The query waits for checkpoint 1 because the status read before the service's first report
    // need not carry it yet.
    EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCheckPoint == 1; }));
    SERVICE_STATUS pending = StatusOf(service);
    EXPECT_EQ(pending.dwCurrentState, SERVICE_START_PENDING);
    EXPECT_EQ(pending.dwWaitHint, 4000u);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    // Creating the go file on the host side lets the dummy finish starting; the dummy polls for it
    // for about 10 s.
    test::WriteFile(gNet->Root(c.name) / "drives/C/Windows/Temp/go", "");
    EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_RUNNING; }));

    // The image runs from the machine's drive; argument 0 is its Windows path.
    pid_t pid = ServicePid(c.name);
    ASSERT_GT(pid, 0);
    // The executable must be the copy under this machine's drives/C, while argv[0] (the first
    // NUL-separated field of cmdline) is its Windows path.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe");
    EXPECT_EQ(exe, std::filesystem::canonical(gNet->Root(c.name) / "drives/C/Program Files/Dummy/Dummy.exe"));
    std::string cmdline = test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "C:\\Program Files\\Dummy\\Dummy.exe");
    // A running image cannot be overwritten.
    EXPECT_EQ(CopyTo((unc + u"\\C$\\Program Files\\Dummy\\Dummy.exe").c_str()), ERROR_SHARING_VIOLATION);

    SERVICE_STATUS status{};
    // The dummy answers 200 with 0 and 201 with 120, and that 120 comes back as the call's error,
    // ERROR_CALL_NOT_IMPLEMENTED.
    EXPECT_TRUE(ControlService(service, 200, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_FALSE(ControlService(service, 201, &status));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    // Codes only the system sends.
    for (DWORD control : {5u, 11u, 14u, 127u}) {
      // These codes are refused before they reach the service, so nothing is written to its log.
      EXPECT_FALSE(ControlService(service, control, &status));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << control;
    }
    // Not accepted by this service.
    EXPECT_FALSE(ControlService(service, 2, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);

    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
    // STOPPED can be reported before the process ends, so the test also waits until the pid is
    // gone.
    EXPECT_TRUE(WaitFor([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_EQ(StatusOf(service).dwWin32ExitCode, 0u);
    // A second stop on a stopped service reports it as not active.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_TRUE(DeleteService(service));
    CloseServiceHandle(service);
    // After delete and close, the name no longer opens.
    EXPECT_EQ(OpenServiceW(manager, u"DuskDummy", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);
  }
}

TEST(MachineHost, RefusesWrongCredentialsAndUntrustedCallers) {
  {
    // For a rejected password the registry and the service manager report access denied, while the
    // share copy reports a logon failure.
    LoggedOn wrong(u"admin", u"wrong");
    EXPECT_EQ(ConnectRegistry(u"PC11"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenManager(u"PC11"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CopyTo(u"\\\\PC11\\C$\\Windows\\Temp\\x"), ERROR_LOGON_FAILURE);
  }
  {
    LoggedOn unknown(u"nobody", u"Secret1");
    EXPECT_EQ(ConnectRegistry(u"PC11"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CopyTo(u"\\\\PC11\\C$\\Windows\\Temp\\x"), ERROR_LOGON_FAILURE);
  }
  {
    // The guest logs on but is not an admin, so the three admin paths are refused while server
    // info still answers.
    LoggedOn guest(u"guest1", u"pw");
    EXPECT_EQ(ConnectRegistry(u"PC11"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenManager(u"PC11"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CopyTo(u"\\\\PC11\\C$\\Windows\\Temp\\x"), ERROR_ACCESS_DENIED);
    // A logon that passed is enough for the server's version.
    BYTE* buffer = nullptr;
    EXPECT_EQ(NetServerGetInfo(Name(u"\\\\PC11"), 101, &buffer), 0u);
    NetApiBufferFree(buffer);
  }
  {
    // No token: the calling machine logs on as itself.
    test::OnMachine untrusted(gNet->Root("ADMIN"));
    EXPECT_EQ(ConnectRegistry(u"PC12"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenManager(u"PC12"), ERROR_ACCESS_DENIED);
  }
  {
    // PC12 trusts PC11, so a caller on PC11 with no token gets through.
    test::OnMachine trusted(gNet->Root("PC11"));
    EXPECT_EQ(ConnectRegistry(u"PC12"), 0);
    EXPECT_EQ(OpenManager(u"PC12"), 0u);
  }
  {
    LoggedOn admin(u"admin", PasswordFromFile());
    // An unknown name and PC13 (remote registry stopped) fail the same way, yet PC13's service
    // manager still opens.
    EXPECT_EQ(ConnectRegistry(u"NOSUCHPC"), ERROR_BAD_NETPATH);
    // The remote registry service is stopped there.
    EXPECT_EQ(ConnectRegistry(u"PC13"), ERROR_BAD_NETPATH);
    EXPECT_EQ(OpenManager(u"PC13"), 0u);
  }
}

TEST(MachineHost, AFileLargerThanAFrameCopiesToAShareWhole) {
  LoggedOn admin(u"admin", PasswordFromFile());
  // A third more than a frame forces the copy to span several frames. The pattern (i*131)>>7 gives
  // 0, 1, 2, … at i = 0, 1, 2 and keeps changing, so a lost, repeated or reordered chunk would
  // change the bytes.
  std::string bytes(hostwire::kMaxFrame + hostwire::kMaxFrame / 3, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
  const std::filesystem::path source = gNet->folder() / "large.bin";
  test::WriteFile(source, bytes);
  ASSERT_TRUE(CopyFileW(Utf8ToUtf16(source.string()).c_str(), u"\\\\PC11\\C$\\Windows\\Temp\\large.bin", FALSE))
      << GetLastError();
  EXPECT_TRUE(test::ReadFile(gNet->Root("PC11") / "drives/C/Windows/Temp/large.bin") == bytes);
  // Copied again, it replaces the first copy rather than growing it.
  ASSERT_TRUE(CopyFileW(Utf8ToUtf16(source.string()).c_str(), u"\\\\PC11\\C$\\Windows\\Temp\\large.bin", FALSE));
  // Equal size shows the second copy truncated the target rather than appending to it.
  EXPECT_EQ(std::filesystem::file_size(gNet->Root("PC11") / "drives/C/Windows/Temp/large.bin"), bytes.size());
  std::filesystem::remove(source);
}

TEST(MachineHost, SharePathsStayOnTheirDrive) {
  LoggedOn admin(u"admin", PasswordFromFile());
  // A target left over from an earlier run is removed, so the exists check below means something.
  std::filesystem::remove(gNet->folder() / "stolen");
  std::string target = (gNet->folder() / "stolen").string();
  // Climbing out of the drive with ".." is refused, and no target is written.
  EXPECT_FALSE(CopyFileW(u"\\\\PC11\\C$\\..\\..\\machine.ini", Utf8ToUtf16(target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(target));
  // A link inside the drive that points out of it is refused too.
  std::filesystem::create_symlink("../../machine.ini", gNet->Root("PC11") / "drives/C/link");
  EXPECT_FALSE(CopyFileW(u"\\\\PC11\\C$\\link", Utf8ToUtf16(target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Only C$ is shared here: a missing D$ and a name without $ both give a bad net name.
  EXPECT_FALSE(CopyFileW(u"\\\\PC11\\D$\\x", Utf8ToUtf16(target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);
  EXPECT_FALSE(CopyFileW(u"\\\\PC11\\ADMIN\\x", Utf8ToUtf16(target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);

  // Folders, listings and removal.
  ASSERT_TRUE(CreateDirectoryW(u"\\\\PC11\\C$\\Users\\Shared", nullptr));
  // A second create of the same folder fails with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryW(u"\\\\PC11\\C$\\Users\\Shared", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  test::WriteFile(gNet->Root("PC11") / "drives/C/Users/Shared/b.txt", "bb");
  test::WriteFile(gNet->Root("PC11") / "drives/C/Users/Shared/A.log", "a");
  EXPECT_EQ(GetFileAttributesW(u"\\\\PC11\\C$\\Users\\Shared"), FILE_ATTRIBUTE_DIRECTORY);
  WIN32_FIND_DATAW data;
  // The listing holds A.log and then b.txt, with no "." or ".." entries.
  HANDLE find = FindFirstFileW(u"\\\\PC11\\C$\\Users\\Shared\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"A.log");
  ASSERT_TRUE(FindNextFileW(find, &data));
  EXPECT_EQ(std::u16string(data.cFileName), u"b.txt");
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(find);
  // The folder holds two files, so removal must fail until both are deleted.
  EXPECT_FALSE(RemoveDirectoryW(u"\\\\PC11\\C$\\Users\\Shared"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileW(u"\\\\PC11\\C$\\Users\\Shared\\b.txt"));
  EXPECT_TRUE(DeleteFileW(u"\\\\PC11\\C$\\Users\\Shared\\A.log"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\\\PC11\\C$\\Users\\Shared"));

  // A copy back keeps the mode less group and other write.
  test::WriteFile(gNet->Root("PC11") / "drives/C/Windows/Temp/tool", "#!");
  std::filesystem::permissions(gNet->Root("PC11") / "drives/C/Windows/Temp/tool", std::filesystem::perms(0777));
  ASSERT_TRUE(CopyFileW(u"\\\\PC11\\C$\\Windows\\Temp\\tool", Utf8ToUtf16(target).c_str(), FALSE));
  // Mode 0777 comes back as 0755: the group and other write bits (022) are cleared.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all, std::filesystem::perms(0755));
  // With fail-if-exists TRUE, an existing target is refused.
  EXPECT_FALSE(CopyFileW(u"\\\\PC11\\C$\\Windows\\Temp\\tool", Utf8ToUtf16(target).c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(MachineHost, WNetConnectionsAnswerAsWindows) {
  // No token here: the account comes only from the share connection added below.
  test::OnMachine on(gNet->Root("ADMIN"));
  NETRESOURCEW resource;
  resource.dwType = RESOURCETYPE_DISK;
  std::u16string remote = u"\\\\PC11\\C$";
  resource.lpRemoteName = remote.data();
  std::u16string password = PasswordFromFile();
  EXPECT_EQ(WNetAddConnection2W(&resource, u"wrong", u"PC11\\admin", 0), ERROR_LOGON_FAILURE);
  EXPECT_EQ(WNetAddConnection2W(&resource, u"pw", u"guest1", 0), ERROR_ACCESS_DENIED);
  // CORP\admin with the right password still fails on PC11, while the local ".\admin" form
  // succeeds.
  EXPECT_EQ(WNetAddConnection2W(&resource, password.c_str(), u"CORP\\admin", 0), ERROR_LOGON_FAILURE);
  ASSERT_EQ(WNetAddConnection2W(&resource, password.c_str(), u".\\admin", 0), 0u);
  // Later share calls use that account.
  EXPECT_EQ(CopyTo(u"\\\\PC11\\C$\\Windows\\Temp\\copied"), 0u);
  EXPECT_EQ(WNetCancelConnection2W(remote.c_str(), 0, TRUE), 0u);
  EXPECT_EQ(CopyTo(u"\\\\PC11\\C$\\Windows\\Temp\\copied"), ERROR_ACCESS_DENIED);
  std::u16string other = u"\\\\PC11\\Q$";
  resource.lpRemoteName = other.data();
  EXPECT_EQ(WNetAddConnection2W(&resource, password.c_str(), u"admin", 0), ERROR_BAD_NET_NAME);
}

TEST(MachineHost, InventoryComesFromTheTargetsDescription) {
  LoggedOn admin(u"admin", PasswordFromFile());
  BYTE* buffer = nullptr;
  ASSERT_EQ(NetServerGetInfo(Name(u"\\\\PC12"), 101, &buffer), 0u);
  auto* info = reinterpret_cast<SERVER_INFO_101*>(buffer);
  EXPECT_EQ(info->sv101_platform_id, 500u);
  EXPECT_EQ(std::u16string(info->sv101_name), u"PC12");
  // Only the low four bits of the major version are compared.
  EXPECT_EQ(info->sv101_version_major & 0x0F, 10u);
  EXPECT_EQ(info->sv101_version_minor, 0u);
  EXPECT_EQ(info->sv101_type, 0x9003u);
  NetApiBufferFree(buffer);
  ASSERT_EQ(NetServerGetInfo(Name(u"PC11"), 101, &buffer), 0u);
  // The workstation PC11 differs from the server PC12 only by the 0x8000 bit: 0x9003 versus
  // 0x1003.
  EXPECT_EQ(reinterpret_cast<SERVER_INFO_101*>(buffer)->sv101_type, 0x1003u);
  NetApiBufferFree(buffer);

  DWORD read = 0, total = 0;
  // The maximum preferred length asks for every entry at once; PC12's description lists a single
  // adapter.
  ASSERT_EQ(NetWkstaTransportEnum(Name(u"\\\\PC12"), 0, &buffer, 0xFFFFFFFF, &read, &total, nullptr), 0u);
  ASSERT_EQ(read, 1u);
  auto* transport = reinterpret_cast<WKSTA_TRANSPORT_INFO_0*>(buffer);
  std::string name = Utf16ToUtf8(transport->wkti0_transport_name);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\\Device\\NetBT_Tcpip_\{[0-9A-F-]{36}\})"))) << name;
  // The description's MAC 00-1A-2B-3C-4D-12 appears without dashes here and with colons in WMI
  // below.
  EXPECT_EQ(std::u16string(transport->wkti0_transport_address), u"001A2B3C4D12");
  NetApiBufferFree(buffer);

  std::vector<AdapterConfiguration> rows;
  ASSERT_EQ(WmiExecQuery(u"\\\\PC12", nullptr, nullptr,
                         u"Select MACAddress, IPAddress from Win32_NetworkAdapterConfiguration where IPEnabled=true",
                         rows),
            S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].MACAddress, u"00:1A:2B:3C:4D:12");
  EXPECT_EQ(rows[0].IPAddress, std::vector<std::u16string>{Utf8ToUtf16(gNet->Address(12))});
  // Only the adapter-configuration query is served; any other query is invalid.
  EXPECT_EQ(WmiExecQuery(u"\\\\PC12", nullptr, nullptr, u"SELECT * FROM Win32_Process", rows), WBEM_E_INVALID_QUERY);
  // The account given to the query logs on.
  EXPECT_EQ(WmiExecQuery(u"PC12", u"admin", u"wrong",
                         u"Select MACAddress, IPAddress from Win32_NetworkAdapterConfiguration where IPEnabled=true",
                         rows),
            E_ACCESSDENIED);
}

TEST(MachineHost, ServiceStartedByHandCannotReachTheController) {
  test::TempFolder folder;
  std::string codeFile = (folder / "code").string();
  test::WriteFile(codeFile, "");
  ::setenv("DUSKLANE_EXIT_CODE_FILE", codeFile.c_str(), 1);
  // Started by hand, the dispatcher cannot reach a controller and the program exits with error
  // 1063. The exit status keeps only the low byte (1063 & 0xFF = 39), while the full code reaches
  // the file named by the variable.
  int rc = test::RunProgram({DUMMY_SERVICE_PATH});
  ::unsetenv("DUSKLANE_EXIT_CODE_FILE");
  EXPECT_EQ(rc, 1063 & 0xFF);
  EXPECT_EQ(std::stoul(test::ReadFile(codeFile)), 1063u);
}

// The users of a machine's sessions, by id.
std::map<DWORD, std::u16string> SessionUsers(const char* machine) {
  // The query runs as a program on the target machine itself; a session with no user maps to "".
  test::OnMachine on(gNet->Root(machine));
  std::map<DWORD, std::u16string> users;
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  EXPECT_TRUE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
  for (DWORD i = 0; i < count; ++i) {
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, WTSUserName, &name, &bytes);
    users[sessions[i].SessionId] = name ? name : u"";
    WTSFreeMemory(name);
  }
  WTSFreeMemory(sessions);
  return users;
}

TEST(MachineHost, SessionChangesReachServicesThatAskForThem) {
  LoggedOn admin(u"admin", PasswordFromFile());
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = InstallAndStart(u"PC11", manager);
  std::string output;
  ASSERT_EQ(gNet->Simnet({"session", "PC11", "logon", "user1"}, &output), 0) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("session (\\d+)")));
  std::string id = m[1];
  // Event 5 at logon and 6 at logoff, each with a notification size of 8 (two DWORD fields), must
  // reach the running dummy's handler.
  EXPECT_NE(ServiceLog("PC11").find("control 14 event 5 session " + id + " size 8"), std::string::npos);
  // Sessions 0 and 65536 have no user; session 1 holds user0 from the description, and the new id
  // holds user1.
  EXPECT_EQ(SessionUsers("PC11"), (std::map<DWORD, std::u16string>{{0, u""}, {1, u"user0"},
                                                                     {static_cast<DWORD>(std::stoul(id)), u"user1"},
                                                                     {65536, u""}}));
  ASSERT_EQ(gNet->Simnet({"session", "PC11", "logoff", "user1"}, &output), 0) << output;
  EXPECT_NE(ServiceLog("PC11").find("control 14 event 6 session " + id + " size 8"), std::string::npos);
  EXPECT_EQ(SessionUsers("PC11").count(static_cast<DWORD>(std::stoul(id))), 0u);
  // Cleanup removes the service so no DuskDummy stays installed on PC11.
  StopAndDelete(service, manager);
}

// Last: takes PC12 off the network.
TEST(MachineHost, DownDeliversShutdownAndTheMachineGoesAway) {
  LoggedOn admin(u"admin", PasswordFromFile());
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = InstallAndStart(u"PC12", manager);
  pid_t pid = ServicePid("PC12");
  // Both handles are closed first, so only the down command itself acts on the running service.
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  std::string output;
  ASSERT_EQ(gNet->Simnet({"down", "PC12"}, &output), 0) << output;
  // Taking the machine down sends the shutdown control (5) to the service before its process ends.
  EXPECT_NE(ServiceLog("PC12").find("control 5"), std::string::npos);
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(gNet->Root("PC12") / "run" / "ready"));
  EXPECT_EQ(ConnectRegistry(u"PC12"), ERROR_BAD_NETPATH);
  // With the machine gone, the service manager reports RPC_S_SERVER_UNAVAILABLE, while the
  // registry, share and server-info calls report a bad net path.
  EXPECT_EQ(OpenManager(u"PC12"), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(CopyTo(u"\\\\PC12\\C$\\Windows\\Temp\\x"), ERROR_BAD_NETPATH);
  BYTE* buffer = nullptr;
  EXPECT_EQ(NetServerGetInfo(Name(u"\\\\PC12"), 101, &buffer), ERROR_BAD_NETPATH);
}

}  // namespace
