// The per-machine chain and the clean-up: each failing step ends its
// machine's chain with the step's text, and "Clean Up" runs one chain per
// machine under the operations manager and logs the tree.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "AgentFolder.h"
#include "RemoteTestSupport.h"
#include "TBaseApplication_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TCleanUpCommand_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TWendralController_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "win/Registry.h"
#include "win/Services.h"

namespace {

namespace fs = std::filesystem;

// Suite-wide simulated network and staged server folder, created in SetUpTestSuite and deleted in
// TearDownTestSuite. Every test shares their machine roots, so a test that edits a machine's files
// restores them or leaves state that later tests inherit.
test::SimNetwork* gNet = nullptr;
test::TempFolder* gServer = nullptr;

// Path relative to a machine's root. The second clean-up run recreates it with a stray file to
// check that a folder without its service is left alone.
const char kInstallDir[] = "drives/C/Program Files/Quorlin/Farcourt/Dusklane/v5";

// Keeps every log call as one text row "id|parent|kind|operation|message", so a test can compare
// the whole logged tree as plain strings. The parent ids link a row to the row whose returned id
// was passed in.
class TListLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    // Log may be called from executer threads while RunMaster polls Rows, so both sides take
    // Mutex.
    std::lock_guard lock(Mutex);
    // Ids are the row count plus one, so the first row of a fresh manager is 1 and ids follow call
    // order; the expected rows rely on this numbering.
    const int id = static_cast<int>(Rows.size()) + 1;
    // Kind is printed as its integer value. For example, a failed master logged first with parent
    // -1 gives "1|-1|2|Clean Up|...".
    Rows.push_back(QStringLiteral("%1|%2|%3|%4|%5").arg(id).arg(ParentID).arg(Kind).arg(Operation, Message).toStdString());
    return id;
  }
  std::mutex Mutex;
  std::vector<std::string> Rows;
};

class TTestApplication : public TBaseApplication {
 protected:
  // Backs the application's registry manager with an XML file, Test.xml, under CommonDataFolder.
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(), CommonDataFolder + QStringLiteral("\\Test.xml"));
  }
};

// The service chain plus "Install Service".
class TInstallChain : public TBaseServiceCommand {
 public:
  explicit TInstallChain(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
    // The step is appended after the service chain's own steps. The first test shows that a chain
    // stops at its first failing step, so this one runs only when all earlier steps pass.
    AddCommand(new TInstallShutdownSRVCommand(ConnectionProvider), rcAfterSuccess);
  }
};

// Runs a chain synchronously on the calling thread, without the operations manager. Execute and
// then BeforeFinish are called, and the chain is returned so its Result and SubCommands can be
// inspected.
template <typename Chain>
std::unique_ptr<Chain> RunChain(IRemoteMachine* Machine) {
  auto chain = std::make_unique<Chain>(Machine);
  chain->Execute();
  chain->BeforeFinish();
  return chain;
}

// The failing step of a chain as "step: message".
std::string Failure(TAbstractCommand* chain) {
  // Returns the first sub-step whose code is crcError, or an empty string when none failed.
  for (TAbstractCommand* step : chain->SubCommands)
    if (step->Result.Code == crcError) return step->Name.toStdString() + ": " + step->Result.Message.toStdString();
  return "";
}

// Comma-joined names of the sub-steps whose Result is Assigned, in chain order, which lists the
// steps that ran. For example, a refused connection gives "Resolve IP Address,Ping,Remote
// Connection".
std::string StepNames(TAbstractCommand* chain) {
  std::string names;
  for (TAbstractCommand* step : chain->SubCommands)
    if (step->Result.Assigned) names += (names.empty() ? "" : ",") + step->Name.toStdString();
  return names;
}

class ChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps a reference to argc and pointers into argv for its whole life, so
    // they are static rather than locals.
    static int argc = 1;
    static char name[] = "chain_test";
    static char* argv[] = {name, nullptr};
    // Created only when no instance exists, so a second suite in the same process reuses it.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    gNet = new test::SimNetwork(test::kRemoteNetwork);
    gServer = new test::TempFolder("server");
    // Stages the agent files in the server folder and makes it the local program folder. Each of
    // the four simulated machines also gets the same test module script.
    test::StageAgentFolders(gServer->path(), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
    for (const char* machine : {"ADMIN", "PC11", "PC12", "PC13"}) {
      fs::create_directories(gNet->Root(machine) / "test-modules");
      test::WriteFile(gNet->Root(machine) / "test-modules" / "CorvaneModule.script",
                      "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1");
    }
  }
  static void TearDownTestSuite() {
    delete gNet;
    delete gServer;
  }
  // Each test starts out acting as ADMIN. Nested OnMachine scopes, as in the clean-up test,
  // temporarily act as another machine.
  void SetUp() override { on.emplace(gNet->Root("ADMIN")); }
  void TearDown() override { on.reset(); }

  // The master command under the operations manager, until it is idle; the log rows.
  std::vector<std::string> RunMaster(TAbstractCommand* master, int threads = 25) {
    RegisterLogManagerClass<TListLogManager>();
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    CreateApplication<TTestApplication>();
    TThreadsManager::CreateThreadsManager();
    TOperationsManager* operations = TOperationsManager::CreateInstance();
    // A caller can pass 1 to force the chains to run one after another on a single executer
    // thread.
    operations->SetLimitedMaxThreads(threads);
    operations->ExecuteOperation(master, false);
    // The master logs its row first, then its children's, then ends.
    auto* log = static_cast<TListLogManager*>(LogManager());
    // processEvents delivers queued Qt events on this thread. The non-empty check keeps the wait
    // from ending before the operation has logged anything, while the manager may not yet report
    // busy. The wait is limited to 120000 ms.
    test::WaitUntil([&] {
      QCoreApplication::processEvents();
      std::lock_guard lock(log->Mutex);
      return !log->Rows.empty() && !operations->IsBusy();
    }, 120000);
    // Rows are copied out before the teardown below frees the application and its managers.
    std::vector<std::string> rows = static_cast<TListLogManager*>(LogManager())->Rows;
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    TThreadsManager::FreeThreadsManager();
    FreeApplication();
    return rows;
  }

  std::optional<test::OnMachine> on;
};

TEST_F(ChainTest, EachFailingStepEndsItsChain) {
  // Each machine in this test fails at a different step. An unknown name stops at resolution, PC12
  // refuses both current and wrong alternate credentials, and PC14 is refused at the service
  // install.
  test::TTestMachine unknown("PC99");
  auto chain = RunChain<TInstallChain>(&unknown);
  EXPECT_EQ(chain->Result.Code, crcError);
  EXPECT_EQ(chain->GetResult()->Message.toStdString(),
            "The 'PC99' Machine could not be resolved. No such host is known. Error Code: 11001.");
  EXPECT_EQ(StepNames(chain.get()), "Resolve IP Address");
  // CompletionTime is set even when the chain ends in an error.
  EXPECT_GT(chain->CompletionTime, 0.0);

  test::TTestMachine pc12("PC12");
  chain = RunChain<TInstallChain>(&pc12);
  std::string address = gNet->Address(12);
  EXPECT_EQ(Failure(chain.get()),
            "Remote Connection: Could not connect to PC12 (" + address +
                ") using current user credentials. Access is denied. Error Code: 5. Consider using Alternate "
                "Credentials. To configure credentials, switch to the Alternate Credentials page of Network View. "
                "There you can specify credentials for any item within the network.");
  EXPECT_EQ(StepNames(chain.get()), "Resolve IP Address,Ping,Remote Connection");

  // Giving the machine its own credentials switches the message from the current-user wording to
  // the specified-credentials wording.
  pc12.UserName = "PC12\\admin";
  pc12.Password = "wrong";
  chain = RunChain<TInstallChain>(&pc12);
  EXPECT_EQ(Failure(chain.get()),
            "Remote Connection: Could not connect to PC12 (" + address +
                ") using specified credentials. Access is denied. Error Code: 5. Check if the Alternate Credentials "
                "are specified correctly. To configure credentials, switch to the Alternate Credentials page of "
                "Network View. There you can specify credentials for any item within the network.");

  test::TTestMachine pc14("PC14");
  chain = RunChain<TInstallChain>(&pc14);
  EXPECT_EQ(Failure(chain.get()),
            "Install Service: The application could not operate the 'PC14' remote Machine, because the operating "
            "system installed on it is no longer supported. At least Microsoft Windows 2000 operating system should "
            "be installed on the remote Machine.");
  // The refused install must leave nothing on PC14's disk.
  EXPECT_FALSE(fs::exists(gNet->Root("PC14") / "drives/C/Program Files/Quorlin"));
}

// A machine that is off answers no remote call; an old server's network
// connection with a wrong password is refused as a logon failure. Each
// machine logs the summary row and the one failing step under it.
TEST_F(ChainTest, AnOffMachineAndAnOldServersRefusedLogon) {
  ASSERT_EQ(gNet->Simnet({"down", "PC11"}), 0);
  // The destructor brings PC11 back up on every exit from the test, including an ASSERT that
  // returns early. Later tests expect PC11 to be reachable.
  struct BackUp {
    ~BackUp() { gNet->Simnet({"up", "PC11"}); }
  } backUp;
  test::TTestMachine pc11("PC11");
  auto* master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&pc11});
  // The expected tree has the master as id 1 with parent -1, the machine row under it and the
  // failing step under the machine row, all with kind 2.
  EXPECT_EQ(RunMaster(master),
            (std::vector<std::string>{
                "1|-1|2|Clean Up|Processed: 1 item (Successful: 0, Warnings: 0, Errors: 1, Cancel: 0)",
                "2|1|2|PC11|Some errors took place during operation execution. See child nodes for details.",
                "3|2|2|Remote Connection|Could not connect to PC11 (" + gNet->Address(11) +
                    "). The RPC server is unavailable. Error Code: 1722."}));

  const fs::path ini = gNet->Root("ADMIN") / "machine.ini";
  const std::string old = test::ReadFile(ini);
  std::string text = old;
  const std::size_t at = text.find("Windows=");
  ASSERT_NE(at, std::string::npos);
  // The value is replaced up to the line's end. If "Windows=" is on the last line with no newline,
  // find returns npos, and replace clamps the oversized count to the rest of the string.
  text.replace(at, text.find('\n', at) - at, "Windows=5.0");
  test::WriteFile(ini, text);
  test::TTestMachine pc12("PC12");
  pc12.UserName = "PC12\\admin";
  pc12.Password = "wrong";
  master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&pc12});
  std::vector<std::string> rows = RunMaster(master);
  // The original file is written back before the rows are checked, so a mismatch does not leave
  // the edited version for later tests.
  test::WriteFile(ini, old);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1|-1|2|Clean Up|Processed: 1 item (Successful: 0, Warnings: 0, Errors: 1, Cancel: 0)",
                      "2|1|2|PC12|Some errors took place during operation execution. See child nodes for details.",
                      "3|2|2|Remote Connection|Could not connect to PC12 (" + gNet->Address(12) +
                          "). The user name or password is incorrect. Error Code: 1326."}));
}

// A port 445 that never answers: a listener that accepts nothing and whose
// one-place queue is full drops the SYNs.
TEST_F(ChainTest, ASilentPortFailsTheCheckWithTheSubnetNote) {
  // Binding a port below 1024 needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "port 445 needs root";
  std::string address = gNet->Address(21);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(445);
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // A backlog of 0 and four nonblocking connects are used to fill the queue. Their connect results
  // are ignored because a nonblocking connect normally returns before it completes.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    fillers.push_back(fd);
  }
  // Gives the fillers' handshakes time to occupy the queue before the chain connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Appends TcpConnectTimeout=400 to ADMIN's settings so the failing connect is given up on
  // sooner.
  std::ofstream(gNet->Root("ADMIN") / "machine.ini", std::ios::app) << "TcpConnectTimeout=400\n";

  test::TTestMachine pc21("PC21");
  auto chain = RunChain<TInstallChain>(&pc21);
  EXPECT_EQ(Failure(chain.get()),
            "Remote Connection: Could not connect to PC21 (" + address +
                "). A connection attempt failed because the connected party did not properly respond after a period "
                "of time, or established connection failed because connected host has failed to respond. Error "
                "Code: 10060. Make sure all the required ports are open. Please note that the remote Machine "
                "belongs to a different subnet, so its scope of the firewall inbound rules should allow connection "
                "from the local Machine.");
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// Pings fail in a network namespace that ignores echo requests.
TEST_F(ChainTest, AnUnansweredPingNamesItsTimeout) {
  // Creating a network namespace needs root. The work is done in a forked child so that only the
  // child's network is changed and the test process keeps its own.
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string message = "setup failed";
    // If unshare fails, the child still writes "setup failed", so the parent's comparison fails
    // instead of hanging.
    if (::unshare(CLONE_NEWNET) == 0) {
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      ifreq request{};
      std::strcpy(request.ifr_name, "lo");
      ::ioctl(fd, SIOCGIFFLAGS, &request);
      // A new namespace starts with loopback down, so its flags are read, IFF_UP is set and the
      // flags are written back.
      request.ifr_flags |= IFF_UP;
      ::ioctl(fd, SIOCSIFFLAGS, &request);
      ::close(fd);
      std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1\n";
      test::TTestMachine pc11("PC11");
      DWORD address = 0;
      // The dotted address is parsed and set directly on the machine, so the ping is aimed at
      // PC11's address within the new namespace.
      StrToIPAnsi(gNet->Address(11), address);
      pc11.IPAddress = static_cast<std::int32_t>(address);
      TPingCommand ping(&pc11, 300);
      ping.Execute();
      message = ping.Result.Message.toStdString();
    }
    ::write(pipeFds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[1024];
  // Reads until end of file. End of file arrives only after the child exits and the parent has
  // closed its own write end just above.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(message, "Could not ping the 'PC11 (" + gNet->Address(11) +
                         ")' Machine using the following timeout: 300 ms. If the remote Machines' ping is not allowed "
                         "in the current environment, disable the 'Ping Machines' option on the 'Scan Settings' "
                         "preference page.");
}

TEST_F(ChainTest, CleanUpRemovesTheAgentAndLogsEachMachine) {
  test::TTestMachine pc11("PC11");
  // PC11 first gets the agent installed, so the clean-up has something to remove.
  ASSERT_EQ(RunChain<TInstallChain>(&pc11)->Result.Code, crcSuccess);
  // Another product of the family keeps the family folder.
  fs::create_directories(gNet->Root("PC11") / "drives/C/Program Files/Quorlin/Farcourt/Other");
  test::WriteFile(gNet->Root("PC11") / "drives/C/Program Files/Quorlin/Farcourt/Other/keep.txt", "keep");

  test::TTestMachine pc12("PC12");
  pc12.UserName = "PC12\\admin";
  pc12.Password = "wrong";
  auto* master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&pc11, &pc12});
  std::vector<std::string> rows = RunMaster(master);
  // The master has kind 1 with one success and one error. PC11 logs no child rows, while PC12 has
  // its failing step as row 4 under row 3. Only a prefix of row 4 is compared because it holds
  // PC12's address.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "1|-1|1|Clean Up|Processed: 2 items (Successful: 1, Warnings: 0, Errors: 1, Cancel: 0)");
  EXPECT_EQ(rows[1], "2|1|0|PC11|The operation was completed successfully.");
  EXPECT_EQ(rows[2], "3|1|2|PC12|Some errors took place during operation execution. See child nodes for details.");
  EXPECT_EQ(rows[3].substr(0, 44), "4|3|2|Remote Connection|Could not connect to");

  fs::path programFiles = gNet->Root("PC11") / "drives/C/Program Files";
  EXPECT_FALSE(fs::exists(programFiles / "Quorlin/Farcourt/Dusklane"));
  EXPECT_TRUE(fs::exists(programFiles / "Quorlin/Farcourt/Other/keep.txt"));
  {
    // Within this scope the registry and service calls see PC11's state; the scope ends it before
    // the second run.
    test::OnMachine pc11Side(gNet->Root("PC11"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorlin\\Farcourt\\Dusklane", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_EQ(OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);
  }

  // A second run, with a file of the version folder but no service: success,
  // and the file stays.
  fs::create_directories(gNet->Root("PC11") / kInstallDir);
  test::WriteFile(gNet->Root("PC11") / kInstallDir / "left.txt", "x");
  master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&pc11});
  rows = RunMaster(master);
  // A second clean-up with the service already gone still succeeds on PC11, and the stray file
  // under the version folder survives.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], "2|1|0|PC11|The operation was completed successfully.");
  EXPECT_TRUE(fs::exists(gNet->Root("PC11") / kInstallDir / "left.txt"));
}

TEST_F(ChainTest, CleanUpWithoutMachinesOrWithAGroup) {
  auto* master = new TNetworkMachinesCleanUpMasterCommand;
  // With no machines, the master logs a single skip row of kind 1 and no children.
  EXPECT_EQ(RunMaster(master),
            std::vector<std::string>{"1|-1|1|Clean Up|There are no Machines to operate with. Task execution was skipped."});
  // The second constructor argument makes this entry something other than a machine. The master
  // rejects it as a critical error of kind 2 with no child rows.
  test::TTestMachine group("CORP", 1);
  master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&group});
  EXPECT_EQ(RunMaster(master),
            std::vector<std::string>{"1|-1|2|Clean Up|Critical Error: NetTreeMasterCommand supports only Machine Net Entries"});
}

// One executer thread: a chain that impersonated a wrong account leaves no
// identity to the next machine's chain.
TEST_F(ChainTest, NoIdentityOutlivesItsChain) {
  test::TTestMachine pc12("PC12");
  pc12.UserName = "PC12\\admin";
  pc12.Password = "wrong";
  test::TTestMachine pc11("PC11");
  auto* master = new TNetworkMachinesCleanUpMasterCommand;
  master->SetMachines({&pc12, &pc11});
  // One thread runs PC12's wrong-credential chain and then PC11's chain. PC11 must still succeed.
  std::vector<std::string> rows = RunMaster(master, 1);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1].substr(0, 11), "2|1|2|PC12|");
  // The last row's id equals the row count and its parent is 1, so PC11's success is the final
  // row, logged directly under the master.
  EXPECT_EQ(rows.back(), std::to_string(rows.size()) + "|1|0|PC11|The operation was completed successfully.");
}

// A chain that finds its machine's agent being set up by another waits for
// that set-up: a cancel of the chain or an Abort of what it runs ends the
// wait as Cancel, with nothing done on the machine; once the machine is
// free a waiting chain goes on and installs the agent. The other set-up is
// the test's own hold of the machine's lock, under the machine's address,
// while the chain reaches it by its name.
TEST_F(ChainTest, AChainWaitsForAnotherSetUpOfItsMachine) {
  test::TTestMachine pc11("PC11");
  // A clean-up first makes sure PC11 has no agent, so each check below starts with the service
  // absent.
  ASSERT_EQ(RunChain<TCleanUpCommand>(&pc11)->Result.Code, crcSuccess);
  test::TTestMachine byAddress(QString::fromStdString(gNet->Address(11)));
  // The address form must resolve (a result of 0) before its lock can be taken.
  ASSERT_EQ(byAddress.ResolveIPAddress(), 0u);
  // Queries PC11's agent service as PC11. It returns "error N" with the last error when the
  // service cannot be opened, or "state N" with its current state.
  const auto AgentService = [] {
    test::OnMachine pc11Side(gNet->Root("PC11"));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_QUERY_STATUS);
    std::string state = service ? "state " : "error " + std::to_string(GetLastError());
    if (service) {
      SERVICE_STATUS status{};
      QueryServiceStatus(service, &status);
      state += std::to_string(status.dwCurrentState);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
  };

  // Chain runs on a thread of its own while the test holds PC11's set-up;
  // End, once the chain waits, ends the wait or lets the machine go. The
  // chain's result, after at most Limit ms from End.
  const auto RunWhileHeld = [&](TBaseMachineCommand& Chain, const std::function<void(TAgentSetupLock*&)>& End,
                                int Limit) {
    auto* hold = new TAgentSetupLock(&byAddress, nullptr);
    EXPECT_TRUE(hold->Acquired());
    std::atomic<bool> done{false};
    std::thread runner([&] {
      Chain.Execute();
      Chain.BeforeFinish();
      done = true;
    });
    // Exactly one registered waiter shows that the chain has reached its wait. The time is
    // measured from the End call onward.
    EXPECT_TRUE(test::WaitUntil([] { return TAgentSetupLock::Waiting() == 1; }, 60000));
    const auto ended = std::chrono::steady_clock::now();
    // End receives hold by reference. Setting it to null releases the machine, picks the second
    // printf wording and makes the later delete a no-op.
    End(hold);
    // Callers pass 2000 ms where a cancel or abort must end the wait quickly, and 60000 ms where
    // the chain must go on and install.
    EXPECT_TRUE(test::WaitUntil([&] { return done.load(); }, Limit)) << "the chain did not end in " << Limit << " ms";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    std::printf("the chain ended %lld ms after the %s\n", static_cast<long long>(took.count()),
                hold ? "end of its wait" : "machine came free");
    delete hold;  // lets a chain still waiting go, so that the thread ends
    runner.join();
    return Chain.Result.Code;
  };

  TInstallChain cancelled(&pc11);
  // A cancel through the progress monitor ends both the chain and its last step as crcCanceled,
  // and no service is created.
  EXPECT_EQ(RunWhileHeld(cancelled, [&](TAgentSetupLock*&) { cancelled.GetProgressMonitor()->Cancel(); }, 2000),
            crcCanceled);
  EXPECT_EQ(cancelled.SubCommands.back()->Result.Code, crcCanceled);
  EXPECT_EQ(AgentService(), "error 1060");

  TInstallChain aborted(&pc11);
  // An abort request gives the same Cancel outcome as a cancel, with nothing installed.
  EXPECT_EQ(RunWhileHeld(aborted, [&](TAgentSetupLock*&) { aborted.RequestAbort(); }, 2000), crcCanceled);
  EXPECT_EQ(aborted.SubCommands.back()->Result.Code, crcCanceled);
  EXPECT_EQ(AgentService(), "error 1060");

  TInstallChain waited(&pc11);
  EXPECT_EQ(RunWhileHeld(waited,
                         [](TAgentSetupLock*& hold) {
                           // Freeing the lock lets the waiting chain go on to install. Its failure
                           // text is printed if it does not succeed.
                           delete hold;
                           hold = nullptr;
                         },
                         60000),
            crcSuccess)
      << Failure(&waited);
  // After the install, the service exists and reports state 4.
  EXPECT_EQ(AgentService(), "state 4");
}

}  // namespace
