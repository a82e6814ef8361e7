// The agent controller on simulated targets: the install step of a chain
// with the real agent (install, leave alone, update, refuse a downgrade),
// command records against a stand-in agent, and the clean-up.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "RemoteTestSupport.h"
#include "TBaseMachineCommand_Unit.h"
#include "TWendralController_Unit.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

// Set once by SetUpTestSuite and deleted by TearDownTestSuite; every helper below reads them, so
// none may run outside a test of this suite.
test::SimNetwork* gNet = nullptr;
test::TempFolder* gServer = nullptr;

// The agent's own id, which the version query at the end of the first test reports with version 2.
const char kAgentId[] = "{67073388-aca2-43d2-8df0-a6c386b9e156}";
const char kCorvaneId[] = "{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";
// The key that the install writes under each target's local machine hive; the tests read its
// values through OnTarget.
const char16_t kServiceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\QuorlinDusklane5";
// Version-query records live under this key, whose last part is the command code 250; RecordsLeft
// swaps those three digits for another code.
const char16_t kVersionQueries[] =
    u"SOFTWARE\\Quorlin\\Farcourt\\Dusklane\\v5\\Commands\\{67073388-aca2-43d2-8df0-a6c386b9e156}\\250";
// Relative to a machine's root from gNet; it matches the C:\Program Files path that the installed
// ImagePath must name.
const char kInstallDir[] = "drives/C/Program Files/Quorlin/Farcourt/Dusklane/v5";

// The service chain plus "Install Service", run on this thread.
class TInstallChain : public TBaseServiceCommand {
 public:
  // The install step is added last with rcAfterSuccess, so it depends on the chain's earlier
  // service steps succeeding.
  explicit TInstallChain(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
    Install = new TInstallShutdownSRVCommand(ConnectionProvider);
    AddCommand(Install, rcAfterSuccess);
  }
  // Gives tests the connection the chain's provider holds, so they can reuse it after the run.
  TRemoteConnection* Connection() { return ConnectionProvider->GetConnection(); }
  TInstallShutdownSRVCommand* Install;
};

// Runs Execute and then BeforeFinish synchronously and hands back the chain, so the caller can
// read Result, Install and the sub-commands afterwards.
std::unique_ptr<TInstallChain> RunInstall(IRemoteMachine* Machine) {
  auto chain = std::make_unique<TInstallChain>(Machine);
  chain->Execute();
  chain->BeforeFinish();
  return chain;
}

// Failure rows as "step: message".
std::string Failure(TAbstractCommand* chain) {
  // Only the first sub-command whose code is crcError is reported; a chain with no failed step
  // gives "", which reads well in an EXPECT message.
  for (TAbstractCommand* step : chain->SubCommands)
    if (step->Result.Code == crcError) return step->Name.toStdString() + ": " + step->Result.Message.toStdString();
  return "";
}

// The folder of the agent files of one processor beside the server.
fs::path AgentFolder(const char* arch) { return gServer->path() / "Wendral" / arch; }

void WriteScript(const std::string& machine, const std::string& file, const std::string& text) {
  fs::create_directories(gNet->Root(machine) / "test-modules");
  test::WriteFile(gNet->Root(machine) / "test-modules" / (file + ".script"), text);
}

// The local module's version: the script the server reads when it loads it.
void SetLocalVersion(int version) {
  // ADMIN is the server's own machine, so this sets the version the server believes it ships.
  WriteScript("ADMIN", "CorvaneModule", std::string("id=") + kCorvaneId + " version=" + std::to_string(version));
  // Cached infos are cleared, so the next load reads the new script instead of the earlier
  // version.
  TWendralController::ClearLocalModuleInfos();
}

// Counts lines beginning with text; a missing file fails to open and gives 0.
int CountLines(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(text, 0) == 0) ++count;
  return count;
}

// A machine's own view of its registry and services.
struct OnTarget {
  explicit OnTarget(const std::string& machine) : on(gNet->Root(machine)) {}
  // Opens the key read-only on HKEY_LOCAL_MACHINE and returns the first nonzero status, so callers
  // can test for a specific error such as ERROR_FILE_NOT_FOUND.
  LSTATUS Value(const char16_t* key, const char16_t* name, DWORD& type, std::string& data) {
    HKEY k = nullptr;
    LSTATUS e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k);
    if (e) return e;
    // A value over 2048 bytes makes the query fail, and it is then treated as missing.
    BYTE buffer[2048];
    DWORD size = sizeof buffer;
    e = RegQueryValueExW(k, name, nullptr, &type, buffer, &size);
    RegCloseKey(k);
    // data is only filled on success; on failure it keeps whatever the caller passed.
    if (!e) data.assign(reinterpret_cast<char*>(buffer), size);
    return e;
  }
  std::string Text(const char16_t* key, const char16_t* name) {
    DWORD type = 0;
    std::string data;
    if (Value(key, name, type, data)) return "<missing>";
    // Bytes are read as UTF-16, with any odd last byte dropped by the halving, and the stored
    // terminating NULs are stripped before conversion.
    std::u16string text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return Utf16ToUtf8(text);
  }
  DWORD Number(const char16_t* key, const char16_t* name) {
    DWORD type = 0;
    std::string data;
    // 0xFFFFFFFF marks a value that is missing or not exactly 4 bytes; a real DWORD of that value
    // would look the same.
    if (Value(key, name, type, data) || data.size() != 4) return 0xFFFFFFFF;
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    return v;
  }
  // When subKeys is given, it receives the number of subkeys, which is how a count of
  // still-pending records is read.
  bool KeyExists(const char16_t* key, DWORD* subKeys = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k)) return false;
    if (subKeys)
      RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    RegCloseKey(k);
    return true;
  }
  // The status starts zeroed, so a service or manager that cannot be opened reports state 0, which
  // differs from every SERVICE_* state checked here.
  DWORD State() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    if (service) QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return status.dwCurrentState;
  }
  // Unlike State, no handle is checked, so this is only for a machine where the service exists.
  void Control(DWORD code) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    ControlService(service, code, &status);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  test::OnMachine on;
};

class AgentControllerTest : public ::testing::Test {
 protected:
  // Both processor folders get the same three binaries, but a marker.txt holding the folder's
  // name, so SameFiles can tell which folder was copied to a target.
  static void SetUpTestSuite() {
    gNet = new test::SimNetwork(test::kRemoteNetwork);
    gServer = new test::TempFolder("server");
    for (const char* arch : {"x86", "x64"}) {
      fs::create_directories(AgentFolder(arch));
      fs::copy_file(WENDRAL_EXE, AgentFolder(arch) / "Wendral.exe");
      fs::copy_file(WENDRAL_DLL, AgentFolder(arch) / "Wendral.dll");
      fs::copy_file(TEST_MODULE, AgentFolder(arch) / "CorvaneModule.dll");
      test::WriteFile(AgentFolder(arch) / "marker.txt", arch);
    }
    TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
    // PC11 to PC13 each start with module version 1, matching the server's version set in SetUp.
    for (const char* machine : {"PC11", "PC12", "PC13"})
      WriteScript(machine, "CorvaneModule", std::string("id=") + kCorvaneId + " version=1");
  }
  static void TearDownTestSuite() {
    // Stopped agents let the machines go down at once.
    for (const char* machine : {"PC11", "PC12"}) {
      OnTarget side(machine);
      side.Control(SERVICE_CONTROL_STOP);
      // Waits for the service to leave both running and stop-pending, so a stop that ends in any
      // other state still lets teardown continue.
      test::WaitUntil([&] { return side.State() != SERVICE_RUNNING && side.State() != SERVICE_STOP_PENDING; });
    }
    delete gNet;
    delete gServer;
    gNet = nullptr;
    gServer = nullptr;
  }
  void SetUp() override {
    // Every test starts on ADMIN with local version 1; tests that change the program folder set it
    // back themselves.
    on.emplace(gNet->Root("ADMIN"));
    SetLocalVersion(1);
  }
  void TearDown() override { on.reset(); }

  std::optional<test::OnMachine> on;
};

// Compares one folder level only: the sorted file names first, then each file's contents, so an
// extra or missing file fails before any read.
bool SameFiles(const fs::path& a, const fs::path& b) {
  std::vector<std::string> left, right;
  for (auto& e : fs::directory_iterator(a)) left.push_back(e.path().filename().string());
  for (auto& e : fs::directory_iterator(b)) right.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  if (left != right) return false;
  for (auto& name : left)
    if (test::ReadFile(a / name) != test::ReadFile(b / name)) return false;
  return true;
}

// PC11 and PC12 differ in processor, so each must receive its own folder, checked through the
// marker file.
TEST_F(AgentControllerTest, InstallsEachProcessorsAgentAndThenLeavesItAlone) {
  test::TTestMachine pc11("PC11");
  test::TTestMachine pc12("PC12");
  pc12.UserName = "PC12\\admin";
  pc12.Password = "Pc12Pw";
  for (auto* machine : {&pc11, &pc12}) {
    auto chain = RunInstall(machine);
    EXPECT_EQ(chain->Result.Code, crcSuccess) << Failure(chain.get());
    EXPECT_GT(chain->CompletionTime, 0.0);
  }
  // PC11 must match the x86 folder and PC12 the x64 one, exactly, with nothing extra.
  EXPECT_TRUE(SameFiles(gNet->Root("PC11") / kInstallDir, AgentFolder("x86")));
  EXPECT_TRUE(SameFiles(gNet->Root("PC12") / kInstallDir, AgentFolder("x64")));
  {
    OnTarget pc12Side("PC12");
    EXPECT_EQ(pc12Side.Number(kServiceKey, u"Type"), 16u);
    EXPECT_EQ(pc12Side.Number(kServiceKey, u"Start"), 3u);
    EXPECT_EQ(pc12Side.Number(kServiceKey, u"ErrorControl"), 1u);
    EXPECT_EQ(pc12Side.Text(kServiceKey, u"ImagePath"),
              "\"C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5\\Wendral.exe\"");
    EXPECT_EQ(pc12Side.Text(kServiceKey, u"DisplayName"), "Quorlin Dusklane 5");
    EXPECT_EQ(pc12Side.Text(kServiceKey, u"ObjectName"), "LocalSystem");
    EXPECT_EQ(pc12Side.Text(kServiceKey, u"Description"),
              "Allows Quorlin Dusklane to shutdown and reboot computers remotely.");
    EXPECT_EQ(pc12Side.State(), SERVICE_RUNNING);
    // A fresh install asks no version first.
    EXPECT_FALSE(pc12Side.KeyExists(kVersionQueries));
  }

  // The second run asks the version, finds it current and touches nothing.
  for (auto* machine : {&pc11, &pc12}) {
    auto chain = RunInstall(machine);
    EXPECT_EQ(chain->Result.Code, crcSuccess) << Failure(chain.get());
  }
  for (const char* machine : {"PC11", "PC12"}) {
    // One Initialize line per machine shows that the second run never restarted the agent or its
    // module.
    EXPECT_EQ(CountLines(gNet->Root(machine) / "test-modules" / "CorvaneModule.log", "Initialize"), 1) << machine;
    OnTarget side(machine);
    // Starts at 99, so a query that fails to write the count cannot pass as 0.
    DWORD records = 99;
    EXPECT_TRUE(side.KeyExists(kVersionQueries, &records)) << machine;
    EXPECT_EQ(records, 0u) << machine;  // posted, read, deleted
  }

  // One command through a record, and its result.
  TRemoteConnection connection(&pc12);
  ASSERT_EQ(connection.Connect(), 0u);
  ASSERT_EQ(connection.OpenServiceManager(), 0u);
  TWendralController controller(TWendralInfo{WendralServiceDescription});
  // Code 250 with no parameters is the version query; its result lists each module as id=version.
  auto result = controller.ExecuteCommand(&connection, nullptr, 0, 250);
  EXPECT_EQ(result->Severity, 0);
  EXPECT_EQ(result->ResultCode, 0u);
  QStringList lines;
  result->ResultData->AsStrings(lines);
  EXPECT_EQ(lines.join('|').toStdString(), std::string(kAgentId) + "=2|" + kCorvaneId + "=1");
}


// Each Initialize line in a machine's module log counts one start of the module, so the tests
// compare counts before and after a run.
int Initializations(const char* machine) {
  return CountLines(gNet->Root(machine) / "test-modules" / "CorvaneModule.log", "Initialize");
}

// Installed from one folder, checked against another: the running agent is
// left alone, replaced, or refused as newer than the server.
TEST_F(AgentControllerTest, KeepsTheAgentCurrentAndRefusesADowngrade) {
  test::TTestMachine pc11("PC11");
  ASSERT_EQ(RunInstall(&pc11)->Result.Code, crcSuccess);
  // The baseline; each later step that restarts the module is expected to add exactly one.
  int runs = Initializations("PC11");

  // A newer local module: uninstalled and installed again.
  SetLocalVersion(2);
  {
    auto chain = RunInstall(&pc11);
    EXPECT_EQ(chain->Result.Code, crcSuccess) << Failure(chain.get());
    // The install step's progress has two children here, one per half of the replace.
    EXPECT_EQ(chain->Install->GetProgressMonitor()->GetChildrenCount(), 2);
  }
  EXPECT_EQ(Initializations("PC11"), ++runs);

  // A stopped agent is started, then checked: its module now answers 2,
  // newer than the server's 1.
  WriteScript("PC11", "CorvaneModule", std::string("id=") + kCorvaneId + " version=2");
  {
    OnTarget side("PC11");
    side.Control(SERVICE_CONTROL_STOP);
    // The test waits for a full stop, so the following run finds a stopped agent and must start it
    // first.
    ASSERT_TRUE(test::WaitUntil([&] { return side.State() == SERVICE_STOPPED; }));
  }
  SetLocalVersion(1);
  {
    auto chain = RunInstall(&pc11);
    EXPECT_EQ(chain->Result.Code, crcError);
    EXPECT_EQ(chain->Install->Result.Message.toStdString(),
              "The Wendral version is incompatible with the current application version.\n\r\n\r"
              "To work with the installed service you should upgrade the application. Otherwise you should "
              "reinstall the Wendral to use it with the current version.");
  }
  EXPECT_EQ(Initializations("PC11"), ++runs);  // the start only
  EXPECT_EQ(OnTarget("PC11").State(), SERVICE_RUNNING);

  // A module the agent lacks: replaced, and the agent now carries it.
  SetLocalVersion(2);
  // The server reads its own processor's folder; PC11 receives "x86".
  for (const char* arch : {"x86", "x64"}) fs::copy_file(TEST_MODULE, AgentFolder(arch) / "XModule.dll");
  // XModule scripts are written on both the server and PC11 so that each side reports the same id
  // and version.
  WriteScript("ADMIN", "XModule", "id={0D0D0D0D-0000-4000-8000-000000000001} version=1");
  WriteScript("PC11", "XModule", "id={0D0D0D0D-0000-4000-8000-000000000001} version=1");
  // The new file in the server's folders changes the local module list, so the cache must be
  // cleared again.
  TWendralController::ClearLocalModuleInfos();
  EXPECT_EQ(RunInstall(&pc11)->Result.Code, crcSuccess);
  EXPECT_EQ(Initializations("PC11"), ++runs);
  // The new module must have been copied into PC11's install folder along with the reinstall.
  EXPECT_TRUE(fs::exists(gNet->Root("PC11") / kInstallDir / "XModule.dll"));

  // A module only the agent has is ignored.
  for (const char* arch : {"x86", "x64"}) fs::remove(AgentFolder(arch) / "XModule.dll");
  // Without XModule locally, the agent still carries it, and the count check below shows no
  // reinstall followed.
  TWendralController::ClearLocalModuleInfos();
  EXPECT_EQ(RunInstall(&pc11)->Result.Code, crcSuccess);
  EXPECT_EQ(Initializations("PC11"), runs);
  // Sets PC11's module back to version 1 so later tests meet the starting state.
  WriteScript("PC11", "CorvaneModule", std::string("id=") + kCorvaneId + " version=1");
}

// A library the server cannot read leaves no half-filled list behind.
TEST_F(AgentControllerTest, LocalFilesThatDoNotLoadAreReported) {
  test::TempFolder other("other");
  fs::create_directories(other.path() / "Wendral" / "x64");
  // The server now reads agent files from an empty x64 folder; the end of the test points it back
  // at gServer.
  TWendralController::SetLocalProgramFolder(QString::fromStdString(other.path().string()));
  struct Case {
    const char* setUp;
    DWORD code;
  } cases[] = {{"missing", 126}, {"foreign", 193}, {"no export", 127}};
  for (const Case& c : cases) {
    fs::path folder = other.path() / "Wendral" / "x64";
    // Clearing the folder for each case keeps a file from an earlier case out of the next.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (std::string(c.setUp) == "foreign") test::WriteFile(folder / "Wendral.dll", "not a library");
    // A real library under the expected name, but one lacking what the controller looks for.
    if (std::string(c.setUp) == "no export") fs::copy_file(TEST_MODULE, folder / "Wendral.dll");
    TWendralController::ClearLocalModuleInfos();
    try {
      TWendralController::LoadLocalModuleInfos();
      // Reached only when the load did not throw, which counts as a failure.
      ADD_FAILURE() << c.setUp;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.setUp;
      EXPECT_TRUE(e.GetMessage().startsWith("Failed to initialize the Wendral modules. ")) << c.setUp;
    }
    // After any failed load, the cached list must be empty rather than partly filled.
    EXPECT_TRUE(TWendralController::LocalModuleInfos().empty());
  }
  TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
  TWendralController::ClearLocalModuleInfos();
  TWendralController::LoadLocalModuleInfos();
  auto infos = TWendralController::LocalModuleInfos();
  // Loading from the real folder yields two entries in order: the agent at version 2, then the
  // module at the version 1 set in SetUp.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].ID.toStdString(), kAgentId);
  EXPECT_EQ(infos[0].Version, 2);
  EXPECT_EQ(infos[1].ID.toStdString(), kCorvaneId);
  EXPECT_EQ(infos[1].Version, 1);
}

// An agent that ends at once: the service and the product folder go again,
// the family folder of another product stays.
TEST_F(AgentControllerTest, AFailedStartRemovesWhatTheInstallMade) {
  test::TempFolder other("other");
  for (const char* arch : {"x86", "x64"}) {
    fs::path folder = other.path() / "Wendral" / arch;
    fs::create_directories(folder);
    // STUB_AGENT is installed as the service program, so what the agent does is controlled by
    // files in PC13's stub-agent folder.
    fs::copy_file(STUB_AGENT, folder / "Wendral.exe");
    fs::copy_file(WENDRAL_DLL, folder / "Wendral.dll");
    fs::copy_file(TEST_MODULE, folder / "CorvaneModule.dll");
  }
  TWendralController::SetLocalProgramFolder(QString::fromStdString(other.path().string()));
  TWendralController::ClearLocalModuleInfos();
  fs::path programFiles = gNet->Root("PC13") / "drives/C/Program Files";
  // A sibling folder under the same parent; the clean-up must remove only its own product folder
  // and leave this one.
  fs::create_directories(programFiles / "Quorlin/Farcourt/Other");
  test::WriteFile(programFiles / "Quorlin/Farcourt/Other/keep.txt", "keep");
  fs::create_directories(gNet->Root("PC13") / "stub-agent");
  // An empty "exit" file makes the agent end at once, the case the test's title describes.
  test::WriteFile(gNet->Root("PC13") / "stub-agent" / "exit", "");

  test::TTestMachine pc13("PC13");
  auto chain = RunInstall(&pc13);
  EXPECT_EQ(Failure(chain.get()),
            "Install Service: Could not install the Wendral. The process terminated unexpectedly. Error Code: 1067.");
  EXPECT_FALSE(fs::exists(programFiles / "Quorlin/Farcourt/Dusklane"));
  EXPECT_TRUE(fs::exists(programFiles / "Quorlin/Farcourt/Other/keep.txt"));
  {
    OnTarget side("PC13");
    DWORD type = 0;
    std::string data;
    // With the service removed, the key's ImagePath must be gone too.
    EXPECT_EQ(side.Value(kServiceKey, u"ImagePath", type, data), ERROR_FILE_NOT_FOUND);
  }
  // Removes the control files and everything under that parent folder, so PC13 is bare for the
  // next test.
  fs::remove_all(gNet->Root("PC13") / "stub-agent");
  fs::remove_all(programFiles / "Quorlin");
  TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
  TWendralController::ClearLocalModuleInfos();
}

// Every record names the shutdown module: an agent without it refuses even
// the version query, and only a clean-up or a new install repairs it.
TEST_F(AgentControllerTest, AnAgentWithoutTheShutdownModuleRefusesTheVersionQuery) {
  test::TempFolder other("other");
  for (const char* arch : {"x86", "x64"}) {
    fs::path folder = other.path() / "Wendral" / arch;
    fs::create_directories(folder);
    // No module DLL is copied, so the installed agent lacks the one every record names.
    fs::copy_file(WENDRAL_EXE, folder / "Wendral.exe");
    fs::copy_file(WENDRAL_DLL, folder / "Wendral.dll");
  }
  TWendralController::SetLocalProgramFolder(QString::fromStdString(other.path().string()));
  TWendralController::ClearLocalModuleInfos();
  test::TTestMachine pc13("PC13");
  // The first install has nothing to query and succeeds; only the second run asks the version and
  // fails.
  EXPECT_EQ(RunInstall(&pc13)->Result.Code, crcSuccess);
  auto chain = RunInstall(&pc13);
  EXPECT_EQ(Failure(chain.get()),
            "Install Service: Failed to execute the Wendral command. This function is not supported on this system. "
            "Error Code: 120.");
  {
    TRemoteConnection connection(&pc13);
    ASSERT_EQ(connection.Connect(), 0u);
    ASSERT_EQ(connection.OpenServiceManager(), 0u);
    TWendralController controller(TWendralInfo{WendralServiceDescription});
    TVirtualProgressMonitor monitor("Clean up");
    // The clean-up uninstall is what lets later tests on PC13 install afresh.
    controller.Uninstall(&connection, &monitor);
  }
  TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
  TWendralController::ClearLocalModuleInfos();
}

// Threads that need the local versions at once load the files once.
TEST_F(AgentControllerTest, ManyThreadsLoadTheLocalFilesOnce) {
  fs::path calls = gNet->Root("ADMIN") / "test-modules" / "CorvaneModule.log";
  // The log is removed so the GetInfo count covers this test only.
  fs::remove(calls);
  TWendralController::ClearLocalModuleInfos();
  std::vector<std::thread> threads;
  // 25 threads race to load at once; exactly one GetInfo line proves the load happened once and
  // the rest shared its result.
  for (int i = 0; i < 25; ++i) threads.emplace_back([] { TWendralController::LoadLocalModuleInfos(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CountLines(calls, "GetInfo"), 1);
  EXPECT_EQ(TWendralController::LocalModuleInfos().size(), 2u);
}

// The texts and steps of an install and an uninstall.
class TRecordingMonitor : public TAbstractProgressMonitor {
 public:
  void UpdateProgress(const QString& Text, TAbstractProgressMonitor* Source, double Percent) override {
    // Only this monitor's own updates are recorded, each as "text percent|"; updates that come
    // from child monitors are passed on without being recorded.
    if (Source == this) Steps += QStringLiteral("%1 %2|").arg(Text).arg(Percent).toStdString();
    TAbstractProgressMonitor::UpdateProgress(Text, Source, Percent);
  }
  std::string Steps;
};

TEST_F(AgentControllerTest, InstallAndUninstallReportTheirSteps) {
  test::TTestMachine pc13("PC13");
  TRemoteConnection connection(&pc13);
  ASSERT_EQ(connection.Connect(), 0u);
  ASSERT_EQ(connection.OpenServiceManager(), 0u);
  TWendralController controller(TWendralInfo{WendralServiceDescription});
  TRecordingMonitor install, uninstall;
  controller.Install(&connection, &install);
  // The percents are those passed to UpdateProgress, in the order the install reports them.
  EXPECT_EQ(install.Steps,
            "Preparing for install... 5|Copying service files to the remote machine... 15|Installing service... 50|"
            "Starting service... 75|Done 100|");
  EXPECT_TRUE(install.IsFinished());
  controller.Uninstall(&connection, &uninstall);
  EXPECT_EQ(uninstall.Steps,
            "Preparing for uninstall... 5|Stopping service... 15|Uninstalling service... 35|Deleting Wendral files... "
            "60|Done 100|");
  // The uninstall must remove the product folder that the install made on PC13.
  EXPECT_FALSE(fs::exists(gNet->Root("PC13") / "drives/C/Program Files/Quorlin/Farcourt/Dusklane"));
}

// --- command records, against the stand-in agent on PC13 ---

fs::path StubFolder() { return gNet->Root("PC13") / "stub-agent"; }

// The agent's answers for one command code live in a file named after that code, one
// "name<TAB>type<TAB>value" line each, or a directive such as "delay" or "hold".
void StubAnswers(DWORD code, const std::string& lines) { test::WriteFile(StubFolder() / std::to_string(code), lines); }

class StubAgentTest : public AgentControllerTest {
 protected:
  void SetUp() override {
    AgentControllerTest::SetUp();
    fs::create_directories(StubFolder());
    fs::create_directories(gNet->Root("PC13") / "drives/C/Stub");
    // The previous case's agent may still be ending: a new file takes the
    // name, and the running one keeps its own.
    const fs::path stub = gNet->Root("PC13") / "drives/C/Stub/Wendral.exe";
    // overwrite_existing lets a leftover .new file from an earlier run be replaced.
    fs::copy_file(STUB_AGENT, stub.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(stub.string() + ".new", stub);
    {
      OnTarget side("PC13");
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      // A service the previous case deleted stays until its process has
      // ended; on a loaded machine that can take a while.
      SC_HANDLE service = nullptr;
      // Retries for up to 60 s: it stops on a successful create, on an existing service it can
      // open, or on any create error other than marked-for-delete, which the assert below then
      // reports.
      test::WaitUntil([&] {
        service = CreateServiceW(manager, u"QuorlinDusklane5", u"Quorlin Dusklane 5", SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 u"C:\\Stub\\Wendral.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
        if (service) return true;
        // The create's own error: the open below sets its own.
        const DWORD created = GetLastError();
        service = OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS);
        return service != nullptr || created != ERROR_SERVICE_MARKED_FOR_DELETE;
      }, 60000);
      ASSERT_NE(service, nullptr) << GetLastError();
      // The start result is not checked; the wait below is what proves the service runs.
      StartServiceW(service, 0, nullptr);
      CloseServiceHandle(service);
      CloseServiceHandle(manager);
      ASSERT_TRUE(test::WaitUntil([&] { return side.State() == SERVICE_RUNNING; }));
    }
    // Connects only after the service runs, so each test starts with a connected session and an
    // open service manager.
    ASSERT_EQ(connection.Connect(), 0u);
    ASSERT_EQ(connection.OpenServiceManager(), 0u);
  }
  void TearDown() override {
    connection.Disconnect();
    {
      OnTarget side("PC13");
      side.Control(SERVICE_CONTROL_STOP);
      // The service is deleted only after it stops; a still-running process keeps a deleted
      // service marked for delete, which the next SetUp waits out.
      test::WaitUntil([&] { return side.State() == SERVICE_STOPPED; });
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      SC_HANDLE service = OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS);
      if (service) DeleteService(service);
      if (service) CloseServiceHandle(service);
      CloseServiceHandle(manager);
    }
    fs::remove_all(StubFolder());
    AgentControllerTest::TearDown();
  }
  // The failure of a command, or "" when it succeeded.
  std::string Run(DWORD code, std::unique_ptr<TWendralResult>* result = nullptr) {
    try {
      QStringList parameters{"p1", "p2"};
      auto r = controller.ExecuteCommand(&connection, &parameters, 1, code);
      if (result) *result = std::move(r);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  DWORD RecordsLeft(DWORD code) {
    OnTarget side("PC13");
    DWORD count = 0;
    std::u16string key = std::u16string(kVersionQueries);
    // Drops the three digits 250 and appends the code: for 200 the key ends in "\\200".
    key.resize(key.size() - 3);
    key += Utf8ToUtf16(std::to_string(code));
    // A key that no longer exists counts as 0 records, the same as an empty one.
    if (!side.KeyExists(key.c_str(), &count)) return 0;
    return count;
  }
  std::string Log() { return test::ReadFile(StubFolder() / "log"); }

  // Declared in this order so machine exists before connection takes its address.
  test::TTestMachine machine{"PC13"};
  TRemoteConnection connection{&machine};
  TWendralController controller{TWendralInfo{WendralServiceDescription}};
};

TEST_F(StubAgentTest, ARecordIsWholeBeforeItsControlAndGoneAfterItsResult) {
  StubAnswers(200, "Result Code\tdword\t0x5\nSeverity\tdword\t0x101\nError Message\tsz\tsome text\n"
                   "Result\tmulti\ta=1|b=2\n");
  std::unique_ptr<TWendralResult> result;
  ASSERT_EQ(Run(200, &result), "");
  EXPECT_EQ(result->ResultCode, 5u);
  // Severity keeps only the low byte: 0x101 & 0xFF gives 1.
  EXPECT_EQ(result->Severity, 1);  // the low byte
  EXPECT_EQ(result->ErrorMessage.toStdString(), "some text");
  QStringList lines;
  result->ResultData->AsStrings(lines);
  EXPECT_EQ(lines, QStringList({"a=1", "b=2"}));
  // The log shows control 200 sent after all four values were written, so the agent never sees a
  // partial record.
  EXPECT_NE(Log().find("control 200 Type,Parameters,Modules,State\n"), std::string::npos) << Log();
  EXPECT_EQ(RecordsLeft(200), 0u);
}

TEST_F(StubAgentTest, FailedRecordsAreReportedAndDeleted) {
  struct Case {
    DWORD code;
    std::string answers;
    std::string failure;
  } cases[] = {
      {201, "answer 120\n",
       "Failed to execute the Wendral command. This function is not supported on this system. Error Code: 120."},
      {202, "Result Code\tsz\t0\n", "Failed to read the Wendral command result. The data is invalid. Error Code: 13."},
      {203, "Error Message\tsz\t\nSeverity\tdword\t0\nResult Code\tdword\t0\n",
       "Failed to read the Wendral command result. The system cannot find the file specified. Error Code: 2."},
  };
  for (const Case& c : cases) {
    StubAnswers(c.code, c.answers);
    EXPECT_EQ(Run(c.code), c.failure) << c.code;
    EXPECT_EQ(RecordsLeft(c.code), 0u) << c.code;
  }
}

TEST_F(StubAgentTest, MalformedVersionAnswers) {
  struct Case {
    std::string answers;
    std::string failure;
  } cases[] = {
      {"Error Message\tsz\t\nSeverity\tdword\t0\nResult\tmulti\tgarbage\nResult Code\tdword\t0\n",
       "Failed to retrieve the Wendral version."},
      {"Error Message\tsz\t\nSeverity\tdword\t0\nResult\tmulti\tid=x1\nResult Code\tdword\t0\n",
       "Failed to retrieve the Wendral version."},
      {"Error Message\tsz\tno\nSeverity\tdword\t2\nResult\tnone\t\nResult Code\tdword\t0xD2001010\n",
       "Error Code: 0xD2001010."},
  };
  for (const Case& c : cases) {
    StubAnswers(250, c.answers);
    try {
      controller.IsUpdateNeeded(&connection);
      ADD_FAILURE() << c.answers;
    } catch (const std::exception& e) {
      std::string text = e.what();
      // Accepts the bare text, or the version-failure prefix followed by any text that ends in the
      // expected one; a message that only contains it somewhere does not pass.
      EXPECT_TRUE(text == c.failure || (text.rfind("Failed to retrieve the Wendral version. ", 0) == 0 &&
                                        text.size() > c.failure.size() &&
                                        text.compare(text.size() - c.failure.size(), std::string::npos, c.failure) == 0))
          << text;
    }
  }
}

TEST_F(StubAgentTest, AnUninstallTheAgentRefusesLeavesEverything) {
  // The file makes the agent refuse to stop, so the uninstall must fail before it deletes
  // anything.
  test::WriteFile(StubFolder() / "refuse-stop", "");
  controller.ReadRemoteProgramFilesDir(&connection);
  fs::create_directories(gNet->Root("PC13") / kInstallDir);
  test::WriteFile(gNet->Root("PC13") / kInstallDir / "Wendral.dll", "x");
  TVirtualProgressMonitor monitor("Clean up");
  try {
    controller.Uninstall(&connection, &monitor);
    ADD_FAILURE() << "no failure";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.GetMessage().toStdString(),
              "Could not uninstall the Wendral. The requested control is not valid for this service. Error Code: "
              "1052.");
  }
  // The file placed in the install folder must outlive the refused uninstall.
  EXPECT_TRUE(fs::exists(gNet->Root("PC13") / kInstallDir / "Wendral.dll"));
  fs::remove(StubFolder() / "refuse-stop");
  fs::remove_all(gNet->Root("PC13") / "drives/C/Program Files/Quorlin");
}

// The slow cases of the record wait: 12 s without any progress, and a wait
// that each new checkpoint extends past that.
TEST_F(StubAgentTest, SlowNoProgressGivesUpAfterTwelveSeconds) {
  // The agent delays and never writes a result, so only the wait's limit ends the command.
  StubAnswers(204, "delay 0\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(204), "The Wendral is not responding.");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 12000);  // never given up before its wait hint and 10 s
  // Even after a give-up, the record must be deleted.
  EXPECT_EQ(RecordsLeft(204), 0u);
}

// The looks at a record: the first 150 ms after it was written, then on
// every half second; each reported to the observer. A held agent is let go
// (the file "answer" of its folder) once Release looks have found nothing,
// so the count of looks does not hang on how fast a busy machine sleeps.
struct RecordLooks {
  static inline std::mutex Lock;
  static inline std::vector<std::pair<std::int64_t, bool>> Seen;  // ms slept, found
  static inline std::size_t Release = 0;
  static void Observe(const QString& machine, int look, std::int64_t slept, bool found) {
    std::lock_guard guard(Lock);
    // A look is kept only when its index is the next one expected, so repeated or out-of-order
    // reports and other machines are dropped.
    if (machine == "PC13" && look == static_cast<int>(Seen.size())) Seen.emplace_back(slept, found);
    // Release looks after the write, for example 3 for "hold answer", the file lets the held agent
    // answer.
    if (Release && Seen.size() == Release + 1) test::WriteFile(StubFolder() / "answer", "");
  }
};

TEST_F(StubAgentTest, LooksAtTheRecordSoonThenEveryHalfSecond) {
  struct Case {
    const char* wait;
    std::size_t fewestLooks;
  } cases[] = {{"delay 0\n", 1}, {"hold answer\n", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    StubAnswers(206, std::string(c.wait) +
                         "Error Message\tsz\t\nSeverity\tdword\t0\nResult\tnone\t\nResult Code\tdword\t3\n");
    fs::remove(StubFolder() / "answer");
    RecordLooks::Seen.clear();
    RecordLooks::Release = c.fewestLooks;
    // The observer is removed right after the run so later tests are not recorded.
    TWendralController::SetRecordLookObserver(&RecordLooks::Observe);
    std::unique_ptr<TWendralResult> result;
    EXPECT_EQ(Run(206, &result), "");
    TWendralController::SetRecordLookObserver(nullptr);
    std::lock_guard guard(RecordLooks::Lock);
    const auto& seen = RecordLooks::Seen;
    ASSERT_GE(seen.size(), c.fewestLooks + 1);  // the write, then the looks
    // Entry 0 is the write itself, with nothing slept and nothing found.
    EXPECT_EQ(seen[0], std::make_pair(std::int64_t{0}, false));
    for (std::size_t look = 1; look < seen.size(); ++look) {
      // Look 1 comes at 150 ms, and look n at 500·(n−1) ms: 500, 1000, 1500 for looks 2 to 4.
      EXPECT_EQ(seen[look].first, look == 1 ? 150 : 500 * static_cast<std::int64_t>(look - 1)) << look;
      // Only the last look finds the result; every earlier one must have found nothing.
      EXPECT_EQ(seen[look].second, look + 1 == seen.size()) << look;
    }
    EXPECT_EQ(result ? result->ResultCode : 0u, 3u);
  }
}

TEST_F(StubAgentTest, SlowCheckpointsExtendTheWait) {
  StubAnswers(205, "checkpoint 1000 2000 13\nError Message\tsz\t\nSeverity\tdword\t0\nResult\tnone\t\n"
                   "Result Code\tdword\t7\n");
  std::unique_ptr<TWendralResult> result;
  // Although the checkpoints carry the wait past the plain limit, the command must still succeed
  // and return the result code 7.
  ASSERT_EQ(Run(205, &result), "");
  EXPECT_EQ(result->ResultCode, 7u);
}

}  // namespace
