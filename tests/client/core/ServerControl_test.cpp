// The server-control commands through the client's operations manager on
// ADMIN with its real service manager, directly through Ostrik.dll and,
// on a machine where the client is not elevated, through Pellmire.exe. The
// test service stands in for the server's program.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <signal.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "ClientCoreTestSupport.h"
#include "ServiceRecord.h"
#include "SelectServerAccount_Form.h"
#include "ServerControlCommands_Unit.h"
#include "TBottomPanel_Frame.h"
#include "TDusklaneApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TestFolders.h"
#include "win/Files.h"
#include "win/KnownFolders.h"
#include "win/Messages.h"
#include "win/Processes.h"
#include "win/WinStrings.h"
#include "widgets/Button.h"

using namespace clienttest;

namespace {

namespace fs = std::filesystem;

// ADMIN's description; Start appends "elevated = no" to it for the road through Pellmire.exe.
constexpr char kAccounts[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin, alice:Wonder1
)";
// The service name that TearDown stops; Query spells out the same name.
constexpr char kService[] = "QuorlinDusklaneControlServer5";
// Becomes the application's ApplicationFolder, the Windows path from which the client runs its
// programs on ADMIN.
const QString kFolder = QStringLiteral("C:\\Program Files\\Quorlin\\Dusklane\\");

// What a command ended with.
struct TOutcome {
  TCmdResultCode Code = crcSuccess;
  QString Message;
};

// Runs one command as its child and keeps the child's result.
class TOutcomeRecorder : public TCompositeCommand {
 public:
  // The command is added with rcAlways so it runs as the only child; FLock and FOutcome refer to
  // Run's locals, which Run keeps alive by waiting until the operations manager is idle.
  TOutcomeRecorder(TAbstractCommand* Command, std::mutex& Lock, std::optional<TOutcome>& Outcome)
      : TCompositeCommand(QStringLiteral("Test")), FLock(Lock), FOutcome(Outcome) {
    AddCommand(Command, rcAlways);
  }
  // Stores the child's result under the lock that Run takes before it reads the outcome.
  void SubCommandFinished(TAbstractCommand* Child) override {
    std::lock_guard lock(FLock);
    FOutcome = TOutcome{Child->Result.Code, Child->Result.Message};
  }

 private:
  std::mutex& FLock;
  std::optional<TOutcome>& FOutcome;
};

// Fixed credentials; OnAsked runs on every request.
class TFixedCredentials : public TInterface, public IServerCredentialsProvider {
 public:
  TINTERFACE_IMPLEMENTS(IServerCredentialsProvider)
  TFixedCredentials(const QString& User, const QString& Password) : User(User), Password(Password) {}
  // OnAsked runs before the names are handed out, so a test sees the system at the moment of the
  // request; an empty user and password install the service as LocalSystem.
  void GetCredentials(QString& UserName, QString& UserPassword) override {
    if (OnAsked) OnAsked();
    UserName = User;
    UserPassword = Password;
  }
  QString User, Password;
  std::function<void()> OnAsked;
};

// The command lines of the running processes whose program is Program.
std::vector<std::string> CommandLinesOf(const fs::path& Program) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    // The error_code overload does not throw for processes that vanish or cannot be read, and such
    // entries are skipped.
    if (fs::read_symlink(entry.path() / "exe", error) != Program || error) continue;
    found.push_back(test::ReadFile(entry.path() / "cmdline"));
  }
  return found;
}

class ServerControl : public ::testing::Test {
 protected:
  // ADMIN as described, its program folder with the test service as
  // Tarnhub.exe, and the client's application object with that folder as
  // its own.
  void Start(bool Elevated) {
    StartClientProcess();
    net.emplace(std::string(kAccounts) + (Elevated ? "" : "elevated = no\n"));
    on.emplace(net->Root("ADMIN"));
    folder = test::LayOutProgramFolder(*net, "ADMIN", {.Service = false, .Without = {"Tarnhub.exe"}});
    fs::copy_file(DUMMY_SERVICE_PATH, folder / "Tarnhub.exe");
    COMClient()->LoadTypeLibrary(QStringLiteral(DUSKLANE_BIN "/Tarnhub.exe"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    app->ApplicationFolder = kFolder;
  }
  // Both guards matter because an ASSERT in Start can return before app or net is set.
  void TearDown() override {
    if (app) FreeApplication();
    if (net) net->Simnet({"sc", "ADMIN", "stop", kService});
  }

  // Waits up to 60 s for the manager to go idle; if no outcome was stored, returns crcError "not
  // run" so the caller's checks fail visibly.
  TOutcome Run(TAbstractCommand* Command) {
    std::mutex lock;
    std::optional<TOutcome> outcome;
    TOperationsManager::Instance()->ExecuteOperation(new TOutcomeRecorder(Command, lock, outcome), false);
    EXPECT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }, 60000));
    std::lock_guard guard(lock);
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(TOutcome{crcError, QStringLiteral("not run")});
  }

  // "RUNNING", "STOPPED" or "" without the service; the service's account.
  static std::string State() {
    const DWORD state = Query().state;
    return state == SERVICE_RUNNING ? "RUNNING" : state == SERVICE_STOPPED ? "STOPPED" : state ? "PENDING" : "";
  }
  static std::string Account() { return Utf16ToUtf8(Query().account); }
  static test::ServiceRecord Query() { return test::QueryServiceRecord(u"QuorlinDusklaneControlServer5"); }
  // Tests search this log for one tab-prefixed, newline-terminated command line per launch.
  std::string LaunchLog() { return test::ReadFile(net->Root("ADMIN") / "launch.log"); }

  std::optional<test::SimNetwork> net;
  std::optional<test::OnMachine> on;
  fs::path folder;
  TDusklaneApplication* app = nullptr;
};

// Both roads: the client elevated (Ostrik.dll) and not (Pellmire.exe).
class ServerControlRoads : public ServerControl, public ::testing::WithParamInterface<bool> {
 protected:
  // true runs the elevated road through Ostrik.dll, false the road through Pellmire.exe.
  void SetUp() override { Start(GetParam()); }
};

// Installed without starting, the service is stopped under LocalSystem; stopping it then fails
// with 1062 before start, restart and stop each succeed.
TEST_P(ServerControlRoads, StopStartAndRestartChangeTheService) {
  TFixedCredentials localSystem{QString(), QString()};
  EXPECT_EQ(Run(new TServerInstallCommand(&localSystem, false, false)).Code, crcSuccess);
  EXPECT_EQ(State(), "STOPPED");
  EXPECT_EQ(Account(), "LocalSystem");

  const TOutcome stopped = Run(new TServerStopCommand);
  EXPECT_EQ(stopped.Code, crcError);
  EXPECT_EQ(stopped.Message,
            "The Dusklane server could not be stopped. The service has not been started. Error Code: 1062.");
  EXPECT_EQ(Run(new TServerStartCommand).Code, crcSuccess);
  EXPECT_EQ(State(), "RUNNING");
  EXPECT_EQ(Run(new TServerRestartCommand).Code, crcSuccess);
  EXPECT_EQ(State(), "RUNNING");
  EXPECT_EQ(Run(new TServerStopCommand).Code, crcSuccess);
  EXPECT_EQ(State(), "STOPPED");
  // No command leaves the server's controls counted as busy.
  EXPECT_FALSE(app->Controller->IsBusy());
}

// The two true flags ask for a start and a reinstall; with no service installed this fails with
// 1060 and creates none.
TEST_P(ServerControlRoads, AReinstallWithoutTheServiceInstallsNothing) {
  TFixedCredentials localSystem{QString(), QString()};
  const TOutcome outcome = Run(new TServerInstallCommand(&localSystem, true, true));
  EXPECT_EQ(outcome.Code, crcError);
  EXPECT_EQ(outcome.Message,
            "The Dusklane server could not be reinstalled. The specified service does not exist as an installed "
            "service. Error Code: 1060.");
  EXPECT_EQ(State(), "");
}

// name becomes the test name suffix, and state is the State() expected afterwards: "RUNNING", or
// "" when nothing was installed.
struct AccountCase {
  const char* name;
  QString password;
  TCmdResultCode code;
  const char* state;
};

class ServerAccount : public ServerControl, public ::testing::WithParamInterface<std::tuple<bool, AccountCase>> {
 protected:
  void SetUp() override { Start(std::get<0>(GetParam())); }
};

// Installs with a start under ADMIN\alice; a rejected password fails with 1326 and leaves no
// service behind.
TEST_P(ServerAccount, InstallingAsAliceChecksHerPasswordAsGiven) {
  const AccountCase& c = std::get<1>(GetParam());
  TFixedCredentials alice(QStringLiteral("ADMIN\\alice"), c.password);
  const TOutcome outcome = Run(new TServerInstallCommand(&alice, true, false));
  EXPECT_EQ(outcome.Code, c.code);
  if (c.code == crcError) {
    EXPECT_EQ(outcome.Message,
              "The Dusklane server could not be installed. The user name or password is incorrect. Error Code: "
              "1326.");
  }
  EXPECT_EQ(State(), c.state);
  if (c.code == crcSuccess) {
    EXPECT_EQ(Account(), "ADMIN\\alice");
  }
}

// Combine yields six cases, named for example direct_right or helper_trailing_blank.
INSTANTIATE_TEST_SUITE_P(
    Passwords, ServerAccount,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(AccountCase{"right", "Wonder1", crcSuccess, "RUNNING"},
                                         AccountCase{"wrong", "Wonder2", crcError, ""},
                                         // Used as typed: the blank is part of it.
                                         AccountCase{"trailing_blank", "Wonder1 ", crcError, ""})),
    [](const auto& Info) {
      return std::string(std::get<0>(Info.param) ? "direct_" : "helper_") + std::get<1>(Info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Roads, ServerControlRoads, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "direct" : "helper"); });

class Elevated : public ServerControl {
 protected:
  void SetUp() override { Start(true); }
};

// A real Tarnhub.exe run with -ui from a sibling Desktop folder makes all five commands fail with
// the UI-mode message, and none of them creates a service.
TEST_F(Elevated, NoCommandRunsWhileTheServerRunsAsADesktopProgram) {
  // The real server in desktop mode, from a folder of its own.
  const fs::path desktop = folder.parent_path() / "Desktop";
  fs::create_directories(desktop);
  for (const char* name : {"Tarnhub.exe", "Tarnhub.Messages.dll"})
    fs::copy_file(fs::path(DUSKLANE_BIN) / name, desktop / name);
  // Kept in a writable buffer because CreateProcessW may modify its command-line argument.
  std::u16string commandLine = u"Tarnhub.exe -ui";
  STARTUPINFOW startup;
  PROCESS_INFORMATION server;
  ASSERT_TRUE(CreateProcessW(Utf8ToUtf16((desktop / "Tarnhub.exe").string()).c_str(), commandLine.data(), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &startup, &server));
  // The commands are issued only once the server's TControlServerUI window exists, which shows
  // that desktop mode is up.
  ASSERT_TRUE(WaitUntil([] { return FindWindowW(u"TControlServerUI", nullptr) != nullptr; }));

  TFixedCredentials localSystem{QString(), QString()};
  const std::vector<std::pair<const char*, TAbstractCommand*>> commands = {
      {"install", new TServerInstallCommand(&localSystem, true, false)},
      {"reinstall", new TServerInstallCommand(&localSystem, true, true)},
      {"start", new TServerStartCommand},
      {"stop", new TServerStopCommand},
      {"restart", new TServerRestartCommand}};
  for (const auto& [name, command] : commands) {
    const TOutcome outcome = Run(command);
    EXPECT_EQ(outcome.Code, crcError) << name;
    EXPECT_EQ(outcome.Message,
              "Operation was failed. Dusklane server is executed in UI mode. Operation can be successfully executed "
              "only if Dusklane server is executed in service mode.")
        << name;
  }
  EXPECT_EQ(State(), "");

  // Closed as the user would close it.
  ::kill(static_cast<pid_t>(server.dwProcessId), SIGTERM);
  EXPECT_EQ(WaitForSingleObject(server.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(server.hProcess);
  CloseHandle(server.hThread);
}

class NotElevated : public ServerControl {
 protected:
  void SetUp() override { Start(false); }
};

TEST_F(NotElevated, TheAccountGoesQuotedOnTheHelpersCommandLineAndThePasswordOnlyThroughItsInput) {
  TFixedCredentials alice(QStringLiteral("ADMIN\\alice"), QStringLiteral("Wonder1"));
  // Asked for the password once the helper runs: its command line is read then.
  std::vector<std::string> commandLines;
  // Collects the command lines of any running Pellmire.exe at the moment the password is
  // requested; exactly one is expected.
  alice.OnAsked = [&] {
    for (const std::string& line : CommandLinesOf(folder / "Pellmire.exe")) commandLines.push_back(line);
  };
  EXPECT_EQ(Run(new TServerInstallCommand(&alice, true, false)).Code, crcSuccess);
  EXPECT_EQ(Account(), "ADMIN\\alice");
  EXPECT_EQ(State(), "RUNNING");
  const std::string log = LaunchLog();
  // The launch log carries the account quoted after -c and never contains the password.
  EXPECT_NE(log.find("\tPellmire.exe server -install -c \"ADMIN\\alice\" -start\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Wonder1"), std::string::npos);
  ASSERT_EQ(commandLines.size(), 1u);
  // sizeof includes the literal's final NUL, so the expected string ends with a NUL like /proc's
  // cmdline; the account appears unquoted here because the quotes are gone once parsed.
  const char argv[] = "Pellmire.exe\0server\0-install\0-c\0ADMIN\\alice\0-start";
  EXPECT_EQ(commandLines[0], std::string(argv, sizeof argv));
}

struct HelperCase {
  const char* name;
  QString user, password;
  bool start, reinstall;
  const char* commandLine;
};

class HelperCommandLine : public NotElevated, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperCommandLine, NamesTheOperationAndTheAccount) {
  const HelperCase& c = GetParam();
  // A reinstall needs an existing service, so one is first installed as LocalSystem without
  // starting it.
  if (c.reinstall) {
    TFixedCredentials localSystem{QString(), QString()};
    ASSERT_EQ(Run(new TServerInstallCommand(&localSystem, false, false)).Code, crcSuccess);
  }
  TFixedCredentials credentials(c.user, c.password);
  // The outcome is ignored, since only the helper's logged command line is checked.
  Run(new TServerInstallCommand(&credentials, c.start, c.reinstall));
  const std::string log = LaunchLog();
  EXPECT_NE(log.find(std::string("\t") + c.commandLine + "\n"), std::string::npos) << log;
}

// Local System gets no -c; an empty password still passes -c with the account; for ADMIN\al ice"
// -start the embedded quote becomes \" and the whole name sits inside one quoted argument.
INSTANTIATE_TEST_SUITE_P(
    Accounts, HelperCommandLine,
    ::testing::Values(HelperCase{"local_system", "", "", true, false, "Pellmire.exe server -install -start"},
                      // The chosen user also without a password: never Local System in its place.
                      HelperCase{"empty_password", "ADMIN\\alice", "", true, false,
                                 "Pellmire.exe server -install -c \"ADMIN\\alice\" -start"},
                      // A blank or a quote in the name stays inside the one argument.
                      HelperCase{"blank_and_quote", "ADMIN\\al ice\" -start", "x", false, true,
                                 "Pellmire.exe server -reinstall -c \"ADMIN\\al ice\\\" -start\""}),
    [](const auto& Info) { return std::string(Info.param.name); });

// With Pellmire.exe removed, the non-elevated start fails as an elevation error carrying system
// error 2.
TEST_F(NotElevated, AMissingHelperIsTheElevationFailure) {
  fs::remove(folder / "Pellmire.exe");
  const TOutcome outcome = Run(new TServerStartCommand);
  EXPECT_EQ(outcome.Code, crcError);
  EXPECT_EQ(outcome.Message,
            "Could not perform the operation 'as an Administrator' in elevated privilege mode. The system cannot "
            "find the file specified. Error Code: 2.");
}

}  // namespace
