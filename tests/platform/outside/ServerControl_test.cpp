// Ostrik.dll and Pellmire.exe against a simulated machine's service control
// manager, with the test service standing in for the control server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ServiceRecord.h"
#include "SimNetwork.h"
#include "TestFolders.h"
#include "win/Files.h"
#include "win/KnownFolders.h"
#include "win/Pipes.h"
#include "win/Processes.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

const char* const kNetwork = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin, alice:Wonder1
)";

constexpr const char16_t* kService = u"QuorlinDusklaneControlServer5";
constexpr const char16_t* kFolder = u"C:\\Program Files\\Quorlin\\Dusklane";

using Install = DWORD (*)(const char16_t*, const char16_t*, const char16_t*);
using Control = DWORD (*)();

class ServerControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net = new test::SimNetwork(kNetwork);
    machine = new test::OnMachine(net->Root("ADMIN"));
    // The test service plays Tarnhub.exe, beside Pellmire.exe.
    fs::create_directories(WinPathToHost(kFolder));
    ASSERT_TRUE(CopyFileW(Utf8ToUtf16(DUMMY_SERVICE_PATH).c_str(), Server().c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Utf8ToUtf16(PELLMIRE_PATH).c_str(), (std::u16string(kFolder) + u"\\Pellmire.exe").c_str(),
                          FALSE));
    library = dlopen(OSTRIK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (library) dlclose(library);
    delete machine;
    delete net;
  }
  void TearDown() override {
    // Each case starts without the service.
    if (Query().installed) {
      EXPECT_EQ(Call("UninstallControlServer"), 0u);
    }
  }

  static std::u16string Server() { return std::u16string(kFolder) + u"\\Tarnhub.exe"; }

  static DWORD Call(const char* name) { return reinterpret_cast<Control>(dlsym(library, name))(); }
  // The test service under the control server's name, in one of its modes.
  static void CreateTestService(const std::u16string& mode, const char16_t* displayName) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::u16string image = u"\"" + Server() + u"\" " + mode;
    SC_HANDLE service = CreateServiceW(manager, kService, displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  static DWORD InstallAs(const char16_t* user, const char16_t* password) {
    auto install = reinterpret_cast<Install>(dlsym(library, "InstallControlServerW"));
    return install(Server().c_str(), user, password);
  }

  using State = test::ServiceRecord;
  static State Query() { return test::QueryServiceRecord(kService); }

  // Runs Pellmire with the command line's arguments and, when given, a
  // line on its standard input; its exit code.
  static DWORD Pellmire(const std::u16string& arguments, const std::string* input = nullptr) {
    std::u16string line = u"\"" + std::u16string(kFolder) + u"\\Pellmire.exe\" " + arguments;
    STARTUPINFOW startup;
    HANDLE inRead = nullptr, inWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
      ADD_FAILURE() << "not started: " << GetLastError();
      return 0xFFFFFFFF;
    }
    CloseHandle(inRead);
    if (input) {
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(inWrite, input->data(), static_cast<DWORD>(input->size()), &written, nullptr));
    }
    CloseHandle(inWrite);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  static test::SimNetwork* net;
  static test::OnMachine* machine;
  static void* library;
};

test::SimNetwork* ServerControlTest::net = nullptr;
test::OnMachine* ServerControlTest::machine = nullptr;
void* ServerControlTest::library = nullptr;

TEST_F(ServerControlTest, InstallStartStopRestartUninstall) {
  ASSERT_EQ(InstallAs(nullptr, nullptr), 0u);
  State state = Query();
  EXPECT_EQ(state.account, u"LocalSystem");
  EXPECT_EQ(state.image, u"\"" + Server() + u"\"");
  EXPECT_EQ(state.startType, SERVICE_AUTO_START);
  EXPECT_EQ(state.state, SERVICE_STOPPED);
  EXPECT_EQ(InstallAs(nullptr, nullptr), ERROR_SERVICE_EXISTS);

  EXPECT_EQ(Call("StartControlServer"), 0u);
  EXPECT_EQ(Query().state, SERVICE_RUNNING);
  EXPECT_EQ(Call("StartControlServer"), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(Call("StopControlServer"), 0u);
  EXPECT_EQ(Query().state, SERVICE_STOPPED);
  EXPECT_EQ(Call("StopControlServer"), ERROR_SERVICE_NOT_ACTIVE);
  // Restart starts a stopped service and restarts a running one.
  EXPECT_EQ(Call("RestartControlServer"), 0u);
  EXPECT_EQ(Query().state, SERVICE_RUNNING);
  EXPECT_EQ(Call("RestartControlServer"), 0u);
  EXPECT_EQ(Query().state, SERVICE_RUNNING);
  // Uninstalling a running service stops it first.
  EXPECT_EQ(Call("UninstallControlServer"), 0u);
  EXPECT_FALSE(Query().installed);
  for (const char* name : {"UninstallControlServer", "StartControlServer", "StopControlServer",
                           "RestartControlServer"})
    EXPECT_EQ(Call(name), ERROR_SERVICE_DOES_NOT_EXIST) << name;
}

TEST_F(ServerControlTest, AnAccountIsCheckedBeforeTheServiceIsMade) {
  EXPECT_EQ(InstallAs(u"ADMIN\\alice", u"wrong"), ERROR_LOGON_FAILURE);
  EXPECT_EQ(InstallAs(u"OTHER\\alice", u"Wonder1"), ERROR_LOGON_FAILURE);
  EXPECT_EQ(InstallAs(u"ADMIN\\alice", u"Wonder1 "), ERROR_LOGON_FAILURE);
  EXPECT_FALSE(Query().installed);
  EXPECT_EQ(InstallAs(u"ADMIN\\alice", u"Wonder1"), 0u);
  EXPECT_EQ(Query().account, u"ADMIN\\alice");
}

// A stopped service whose program is still ending stays marked for deletion
// after the uninstall; a reinstall waits until it is gone instead of failing
// with ERROR_SERVICE_MARKED_FOR_DELETE.
TEST_F(ServerControlTest, AReinstallWaitsForTheOldProgramToEnd) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(u"linger", u"Slow end"));
  ASSERT_EQ(Call("StartControlServer"), 0u);
  EXPECT_EQ(Pellmire(u"server -reinstall"), 0u);
  const State state = Query();
  EXPECT_EQ(state.account, u"LocalSystem");
  EXPECT_EQ(state.image, u"\"" + Server() + u"\"");
  EXPECT_EQ(state.state, SERVICE_STOPPED);
}

// A service that hands the stop to its own thread, as the control server
// does, still reads as running when the stop request returns; stop, restart
// and uninstall wait until it has stopped instead of failing at once.
TEST_F(ServerControlTest, AStopReportedLaterByTheServiceIsWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(u"poststop", u"Late stop"));
  const struct {
    const char* call;
    DWORD state;
  } steps[] = {{"StartControlServer", SERVICE_RUNNING},
               {"RestartControlServer", SERVICE_RUNNING},
               {"StopControlServer", SERVICE_STOPPED},
               {"StartControlServer", SERVICE_RUNNING}};
  for (const auto& step : steps) {
    EXPECT_EQ(Call(step.call), 0u) << step.call;
    EXPECT_EQ(Query().state, step.state) << step.call;
  }
  // The uninstall at the end stops it the same way.
}

// A suite of its own: the hung service is never stopped, its machine goes
// down with it at the end of the suite.
class HungServerTest : public ServerControlTest {
 protected:
  void TearDown() override {
    // The host ends what does not stop within half a second when the
    // machine goes down.
    HKEY control = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &control, nullptr),
              0);
    const char16_t timeout[] = u"500";
    EXPECT_EQ(RegSetValueExW(control, u"WaitToKillServiceTimeout", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(timeout), sizeof timeout),
              0);
    RegCloseKey(control);
  }
};

TEST_F(HungServerTest, AStartEndsWhenItsCheckpointStandsStill) {
  // The test service in its "stuck" mode: start pending for good at one
  // checkpoint, wait hint 2 s.
  ASSERT_NO_FATAL_FAILURE(CreateTestService(u"stuck", u"Stuck"));
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("StartControlServer"), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
  EXPECT_EQ(Query().state, SERVICE_START_PENDING);
  // Nothing can stop it now.
  EXPECT_EQ(Call("StopControlServer"), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
}

struct PellmireCase {
  const char* name;
  std::u16string arguments;
  DWORD code;
};

class PellmireCommandLineTest : public ServerControlTest, public ::testing::WithParamInterface<PellmireCase> {};

TEST_P(PellmireCommandLineTest, BadFormsEndWithInvalidParameter) {
  EXPECT_EQ(Pellmire(GetParam().arguments), GetParam().code);
  EXPECT_FALSE(Query().installed);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PellmireCommandLineTest,
    ::testing::Values(PellmireCase{"bogus", u"bogus", ERROR_INVALID_PARAMETER},
                      PellmireCase{"nothing", u"", ERROR_INVALID_PARAMETER},
                      PellmireCase{"no_operation", u"server", ERROR_INVALID_PARAMETER},
                      PellmireCase{"unknown_operation", u"server -pause", ERROR_INVALID_PARAMETER},
                      PellmireCase{"account_for_stop", u"server -stop -c ADMIN\\alice", ERROR_INVALID_PARAMETER},
                      PellmireCase{"account_without_user", u"server -install -c", ERROR_INVALID_PARAMETER},
                      PellmireCase{"empty_user", u"server -install -c \"\"", ERROR_INVALID_PARAMETER},
                      PellmireCase{"twice_start", u"server -install -start -start", ERROR_INVALID_PARAMETER},
                      PellmireCase{"stop_without_service", u"server -stop", ERROR_SERVICE_DOES_NOT_EXIST},
                      PellmireCase{"reinstall_without_service", u"server -reinstall", ERROR_SERVICE_DOES_NOT_EXIST}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(ServerControlTest, PellmireTakesThePasswordFromItsInputOnly) {
  const std::string wrong = "Wonder2\n";
  EXPECT_EQ(Pellmire(u"server -install -c \"ADMIN\\alice\" -start", &wrong), ERROR_LOGON_FAILURE);
  EXPECT_FALSE(Query().installed);
  // A user whose name holds a blank stays one argument.
  const std::string right = "Wonder1\n";
  EXPECT_EQ(Pellmire(u"server -install -c \"ADMIN\\alice smith\" -start", &right), ERROR_LOGON_FAILURE);
  EXPECT_EQ(Pellmire(u"server -install -c \"ADMIN\\alice\" -start", &right), 0u);
  State state = Query();
  EXPECT_EQ(state.account, u"ADMIN\\alice");
  EXPECT_EQ(state.state, SERVICE_RUNNING);
  EXPECT_EQ(state.image, u"\"" + Server() + u"\"");
  // The password is in no file of the machine: not in the launch log, not
  // in the service's record.
  for (const auto& entry : fs::recursive_directory_iterator(net->Root("ADMIN"))) {
    if (!entry.is_regular_file() || entry.path().filename() == "Tarnhub.exe") continue;
    const std::string text = test::ReadFile(entry.path());
    EXPECT_EQ(text.find("Wonder1"), std::string::npos) << entry.path();
    const std::u16string wide = u"Wonder1";
    EXPECT_EQ(text.find(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)), std::string::npos)
        << entry.path();
  }

  EXPECT_EQ(Pellmire(u"server -stop"), 0u);
  EXPECT_EQ(Pellmire(u"server -stop"), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(Pellmire(u"server -start"), 0u);
  EXPECT_EQ(Pellmire(u"server -restart"), 0u);
  EXPECT_EQ(Query().state, SERVICE_RUNNING);
  // Reinstalling as Local System reads no input.
  EXPECT_EQ(Pellmire(u"server -reinstall"), 0u);
  state = Query();
  EXPECT_EQ(state.account, u"LocalSystem");
  EXPECT_EQ(state.state, SERVICE_STOPPED);
  EXPECT_EQ(Pellmire(u"server -install"), ERROR_SERVICE_EXISTS);
}

}  // namespace
