// What the control server's tests share: a simulated machine ADMIN with
// Tarnhub installed as its service, the machine's event log and bus.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "SimNetwork.h"
#include "TestFolders.h"
#include "WaitFor.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace servertest {

inline const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

constexpr char16_t kServiceName[] = u"QuorlinDusklaneControlServer5";
constexpr char16_t kImagePath[] = u"\"C:\\Program Files\\Quorlin\\Dusklane\\Tarnhub.exe\"";
inline const char kClsidKey[] = "{684FC04C-F862-4AEA-87FD-91285B83171E}";

inline std::filesystem::path InstallFolder(const test::SimNetwork& net) {
  return net.Root("ADMIN") / "drives" / "C" / "Program Files" / "Quorlin" / "Dusklane";
}

// Copies the program and its message library onto ADMIN's drive C.
inline void InstallFiles(const test::SimNetwork& net, const std::string& program = TARNHUB_EXE) {
  const auto folder = InstallFolder(net);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(program, folder / "Tarnhub.exe", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(TARNHUB_MESSAGES, folder / "Tarnhub.Messages.dll",
                             std::filesystem::copy_options::overwrite_existing);
}

// The service record, as the installation makes it; the caller runs on ADMIN.
inline SC_HANDLE CreateServerService(SC_HANDLE manager) {
  return CreateServiceW(manager, kServiceName, u"Quorlin Dusklane Control Server", SERVICE_ALL_ACCESS,
                        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kImagePath, nullptr,
                        nullptr, nullptr, u"LocalSystem", nullptr);
}

inline SERVICE_STATUS StatusOf(SC_HANDLE service) {
  SERVICE_STATUS status{};
  QueryServiceStatus(service, &status);
  return status;
}

struct EventRecord {
  std::string source;
  int type = -1;
  int category = -1;
  unsigned eventId = 0;
  QStringList strings;
};

// ADMIN's event log, oldest first.
inline std::vector<EventRecord> ReadEventLog(const test::SimNetwork& net) {
  std::string output;
  net.Simnet({"eventlog", "ADMIN"}, &output);
  std::vector<EventRecord> records;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const QStringList fields = QString::fromStdString(output.substr(at, end - at)).split(QLatin1Char('\t'));
    at = end + 1;
    if (fields.size() < 8) continue;
    EventRecord r;
    r.source = fields[3].toStdString();
    r.type = fields[4].toInt();
    r.category = fields[5].toInt();
    r.eventId = fields[6].toUInt();
    for (const auto& s : QJsonDocument::fromJson(fields[7].toUtf8()).array()) r.strings << s.toString();
    records.push_back(r);
  }
  return records;
}

inline bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// A string value, or "<missing>".
inline std::string StringValue(HKEY root, const std::u16string& path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return "<missing>";
  char16_t buffer[512] = {};
  DWORD size = sizeof buffer - 2, type = 0;
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != 0) return "<missing>";
  return Utf16ToUtf8(std::u16string(buffer, size / 2).c_str());
}

inline bool SetStringValue(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return false;
  const LSTATUS rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
  return rc == 0;
}

// A program started with the test's environment, its output in OutputFile.
inline pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& OutputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status of a spawned program, or -1 when it did not exit within
// the limit (it is killed then, so that no test waits forever).
inline int WaitExit(pid_t pid, int milliseconds = 60000) {
  int status = 0;
  pid_t ended = 0;
  WaitFor([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, milliseconds);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  if (ended != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of Program with one byte of its type library's description flipped.
// The program is tens of megabytes: it is copied whole by the file system
// and searched in blocks, then the one byte is changed in place.
inline void CopyWithBrokenTypeLibrary(const std::string& Program, const std::filesystem::path& Copy) {
  std::filesystem::copy_file(Program, Copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(Copy, std::filesystem::perms::owner_all);
  const std::string mark("DUSKLANE.TYPELIB\x01\0\0\0", 20);
  std::fstream file(Copy, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> block(1 << 16);
  std::string window;         // the end of the last block and the new one
  std::streamoff start = 0;   // where window begins in the file
  std::size_t at = std::string::npos;
  while (at == std::string::npos &&
         (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0)) {
    window.append(block.data(), static_cast<std::size_t>(file.gcount()));
    at = window.find(mark);
    if (at == std::string::npos && window.size() >= mark.size()) {
      const std::size_t keep = mark.size() - 1;
      start += static_cast<std::streamoff>(window.size() - keep);
      window.erase(0, window.size() - keep);
    }
  }
  if (at == std::string::npos) throw std::runtime_error("no type library in " + Program);
  const std::streamoff offset = start + static_cast<std::streamoff>(at) + 28 + 200;
  file.clear();
  file.seekg(offset);
  char byte = 0;
  file.get(byte);
  file.seekp(offset);
  file.put(static_cast<char>(byte ^ 0x01));
  if (!file.flush()) throw std::runtime_error("cannot change " + Copy.string());
}

// A string value of the server's settings file on ADMIN (UTF-16 XML), or
// "<missing>".
inline std::string SettingsValue(const test::SimNetwork& net, const std::string& Name) {
  const std::string bytes =
      test::ReadFile(net.Root("ADMIN") / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml");
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size() / 2));
  const QString key = QStringLiteral("Name=\"%1\"").arg(QString::fromStdString(Name));
  const qsizetype at = text.indexOf(key);
  const qsizetype value = at < 0 ? -1 : text.indexOf(QStringLiteral("Value=\""), at);
  if (value < 0) return "<missing>";
  const qsizetype start = value + 7;
  return text.mid(start, text.indexOf(QLatin1Char('"'), start) - start).toStdString();
}

// Tarnhub installed as ADMIN's service, stopped and removed again at the end.
class ServerServiceTest : public ::testing::Test {
 protected:
  // Description: the network, with ADMIN in it.
  explicit ServerServiceTest(const char* Description = kNetwork) : net{Description} {}

  void SetUp() override {
    InstallFiles(net);
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    service = CreateServerService(manager);
    ASSERT_NE(service, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (service) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; });
      DeleteService(service);
      CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
  }

  SERVICE_STATUS StartAndWait() {
    EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    WaitFor([&] {
      const DWORD state = StatusOf(service).dwCurrentState;
      return state == SERVICE_RUNNING || state == SERVICE_STOPPED;
    });
    return StatusOf(service);
  }

  void StopAndWait() {
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
  }

  test::SimNetwork net;
  test::OnMachine on{net.Root("ADMIN")};
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
};

}  // namespace servertest
