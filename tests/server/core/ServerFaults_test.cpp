// The control server when things go wrong around it, with the real programs
// on a simulated network: Tarnhub as ADMIN's service, the agent on PC11 with
// a scripted module, fake clients on ADMIN's bus. A client that never
// answers, a server killed in the middle of a run, and a data folder whose
// disk is full.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AgentFolder.h"
#include "FakeClientProcess.h"
#include "ServerTestSupport.h"
#include "SqliteFile.h"

using namespace servertest;
using fakeclient::TFakeClientProcess;

namespace {

namespace fs = std::filesystem;

const char kRoadNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC11]
address = {net}.11
trusted = ADMIN
)";

// The road with two more targets.
const std::string kThreeTargets = std::string(kRoadNetwork) +
                                  "\n[machine PC12]\naddress = {net}.12\ntrusted = ADMIN\n"
                                  "\n[machine PC13]\naddress = {net}.13\ntrusted = ADMIN\n";

// The data database's folder, given to the server at its first start.
const char16_t kDataFolder[] = u"C:\\Data\\Road";
const char kModuleId[] = "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1";
// The module's command codes of a Shutdown and of a Lock Workstation.
const char kShutdownCode[] = "128";
const char kLockCode[] = "134";

// A machine's host stopped: it takes connections and never answers, until
// it is thawed or the scope ends.
class TFrozenHost {
 public:
  explicit TFrozenHost(pid_t Pid) : Pid(Pid), Frozen(Pid > 0 && ::kill(Pid, SIGSTOP) == 0) {}
  TFrozenHost(const TFrozenHost&) = delete;
  TFrozenHost& operator=(const TFrozenHost&) = delete;
  ~TFrozenHost() { Thaw(); }
  bool IsFrozen() const { return Frozen; }
  bool Thaw() {
    if (!Frozen) return false;
    Frozen = false;
    return ::kill(Pid, SIGCONT) == 0;
  }

 private:
  pid_t Pid;
  bool Frozen;
};

class ServerFaults : public ServerServiceTest {
 protected:
  explicit ServerFaults(const char* Network = kRoadNetwork, std::vector<std::string> Targets = {"PC11"})
      : ServerServiceTest(Network), targets(std::move(Targets)) {}

  void SetUp() override {
    ServerServiceTest::SetUp();
    test::StageAgentFolders(InstallFolder(net), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    for (const std::string& target : targets) {
      fs::create_directories(net.Root(target) / "test-modules");
      Module("", target);
    }
    fs::create_directories(DataFolder());
    ASSERT_TRUE(SetStringValue(u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB", kDataFolder));
  }
  void TearDown() override {
    clients.clear();
    ServerServiceTest::TearDown();
  }

  fs::path DataFolder() const { return net.Root("ADMIN") / "drives/C/Data/Road"; }
  fs::path DataFile() const { return DataFolder() / "DBInfo.db"; }

  // What a target's module answers besides success.
  void Module(const std::string& Lines, const std::string& Target = "PC11") {
    test::WriteFile(net.Root(Target) / "test-modules" / "CorvaneModule.script", std::string(kModuleId) + "\n" + Lines);
  }
  // The module's calls on a target so far.
  std::string ModuleLog(const std::string& Target = "PC11") const {
    return test::ReadFile(net.Root(Target) / "test-modules" / "CorvaneModule.log");
  }
  // Lets a module's held answers go.
  void ReleaseModule(const std::string& Target) {
    test::WriteFile(net.Root(Target) / "test-modules" / "CorvaneModule.release", "");
  }

  // The server makes its databases at a first start; while it is stopped
  // the targets go into the inventory and into the queues of tasks 1 and 2;
  // then it runs again.
  void StartWithInventory() {
    ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
    StopAndWait();
    const fs::path input = net.folder() / "probe.in", output = net.folder() / "probe.out";
    std::string lines = "open data\nadd group WORKGROUP Network\n";
    for (const std::string& target : targets) lines += "add machine " + target + " Network/WORKGROUP\n";
    for (const char* task : {"1", "2"})
      for (const std::string& target : targets)
        lines += std::string("queue ") + task + " Network/WORKGROUP/" + target + "\n";
    test::WriteFile(input, lines + "quit\n");
    ASSERT_EQ(WaitExit(SpawnWithInput({INVENTORY_PROBE, "--no-com", "--data", DataFolder().string()}, input, output)),
              0)
        << test::ReadFile(output);
    ASSERT_EQ(test::ReadFile(output).find("error"), std::string::npos) << test::ReadFile(output);
    ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  }

  static pid_t SpawnWithInput(const std::vector<std::string>& Args, const fs::path& Input, const fs::path& Output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, Input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // A connected client that goes on while the test does; Lines follow the
  // connection.
  TFakeClientProcess& Client(const std::string& Lines) {
    const auto output = net.folder() / ("client" + std::to_string(clients.size() + 1) + ".out");
    clients.push_back(std::make_unique<TFakeClientProcess>(FAKE_CLIENT, output));
    TFakeClientProcess& client = *clients.back();
    EXPECT_TRUE(client.Started());
    client.Send("connect\n" + Lines);
    return client;
  }

  // A client that creates task 1 with Fields and hears of results and
  // balloons; BeforeRun, once the task exists; then it runs the task at once.
  TFakeClientProcess& RunNow(const std::string& Fields, const std::function<void()>& BeforeRun = nullptr) {
    TFakeClientProcess& client = Client(
        "sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
        "sink GetTrayNotificator ISrvTrayNotificatorEvents\n"
        "task t caption=\"Road\" start=+3600 SessionID=new " +
        Fields +
        "\n"
        "call GetScheduleManager CreateEvent $t\n");
    EXPECT_TRUE(client.WaitFor("reply CreateEvent 0x00000000 1")) << client.Output();
    if (BeforeRun) BeforeRun();
    client.Send("ids now 1\ncall GetScheduleManager ExecuteEvents $now\n");
    return client;
  }

  // Task 1, a Shutdown of PC11, running: the module has its command and
  // answers it as Answer says; the run's row is at Status -2.
  TFakeClientProcess& RunningShutdown(const std::string& Answer) {
    Module(std::string("code ") + kShutdownCode + " " + Answer + "\n");
    StartWithInventory();
    TFakeClientProcess& runner = RunNow("ActionType=0");
    const std::string command = std::string("ExecuteCommand code=") + kShutdownCode;
    EXPECT_TRUE(WaitFor([&] { return ModuleLog().find(command) != std::string::npos; }, 60000))
        << ModuleLog() << runner.Output();
    EXPECT_EQ(RunsAt(-2), "1");
    return runner;
  }

  // The service started again after task 1's run was cut short: once no
  // run is left running, a client's synchronisation lists that one run,
  // finished as Summary says. The client that read it.
  TFakeClientProcess& RestartAndRead(const std::string& Summary) {
    EXPECT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
    EXPECT_TRUE(WaitFor([&] { return RunsAt(-2) == "0"; }));
    TFakeClientProcess& reader = Client("call GetExecutionResultsManager SynchronizeResults i:0\n");
    EXPECT_TRUE(reader.WaitFor("reply SynchronizeResults")) << reader.Output();
    const auto runs = reader.Lines("result ");
    EXPECT_EQ(runs.size(), 1u) << reader.Output();
    for (const std::string& run : runs) {
      EXPECT_NE(run.find(" TaskID=1 "), std::string::npos) << run;
      EXPECT_NE(run.find(" " + Summary), std::string::npos) << run;
    }
    return reader;
  }

  // The system database, which holds the server log.
  fs::path SystemFile() const { return net.Root("ADMIN") / "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/DBInfo.db"; }
  // Whether the server log holds an Error entry of Operation.
  bool ErrorLogged(const std::string& Operation) const {
    return test::SqliteFile(SystemFile())
               .Value("SELECT COUNT(*) FROM application_log WHERE message_type = 2 AND operation = '" + Operation +
                      "'") != "0";
  }

  // The ID of the first progress record of Caption a watcher (a client with
  // the progress visualizer's sink) is told of, once it has been (the
  // notices come on their own after the record is made), or "".
  static std::string RecordOf(const TFakeClientProcess& Watcher, const std::string& Caption) {
    std::string id;
    WaitFor([&] {
      for (const std::string& line : Watcher.Lines("progress added "))
        if (line.find(" \"" + Caption + "\" ") != std::string::npos) {
          id = line.substr(15, line.find(' ', 15) - 15);
          return true;
        }
      return false;
    });
    return id;
  }
  // A console's Cancel of the run whose progress record is ID, answered.
  static void Cancel(TFakeClientProcess& Watcher, const std::string& ID) {
    const int before = Watcher.Count("reply CancelTasks 0x00000000");
    Watcher.Send("ids run " + ID + "\ncall GetOperationsManager CancelTasks $run\n");
    ASSERT_TRUE(Watcher.WaitFor("reply CancelTasks 0x00000000", before + 1)) << Watcher.Output();
  }
  // Waits until every machine of the run whose progress record is ID has
  // ended: the records under it, one per machine, are gone. The run's own
  // end (the results' write) follows at once.
  static bool MachinesEnded(const TFakeClientProcess& Watcher, const std::string& ID) {
    return WaitFor(
        [&] {
          const std::vector<std::string> removed = Watcher.Lines("progress removed ");
          int machines = 0;
          for (const std::string& line : Watcher.Lines("progress added ")) {
            std::istringstream fields(line.substr(15));
            std::string record, parent;
            fields >> record >> parent;
            if (parent != ID) continue;
            ++machines;
            if (std::find(removed.begin(), removed.end(), "progress removed " + record) == removed.end()) return false;
          }
          return machines > 0;
        },
        60000);
  }

  std::string RunsAt(int Status) {
    return test::SqliteFile(DataFile())
        .Value("SELECT COUNT(*) FROM task_execution_results WHERE Status=" + std::to_string(Status));
  }
  std::string DataValue(const std::string& SQL) { return test::SqliteFile(DataFile()).Value(SQL); }

  // The process of the installed Tarnhub.exe, or -1.
  pid_t ServerPid() const {
    std::error_code ec;
    const fs::path program = fs::canonical(InstallFolder(net) / "Tarnhub.exe", ec);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fs::read_symlink(entry.path() / "exe", ec) == program && !ec) return std::stoi(name);
    }
    return -1;
  }

  // The process of a target's machine host.
  pid_t HostPid(const std::string& Target) const {
    return static_cast<pid_t>(std::atol(test::ReadFile(net.Root(Target) / "run" / "host.pid").c_str()));
  }

  std::vector<std::unique_ptr<TFakeClientProcess>> clients;
  std::vector<std::string> targets;
};

// One client whose operations sink never returns: another client's run-now
// still reports its result, and the service stops.
TEST_F(ServerFaults, AHungClientHoldsUpNeitherRunsNorTheStop) {
  StartWithInventory();
  TFakeClientProcess& hung = Client(
      "answer ISrvOperationsManagerEvents.OnOperationsStateChanged delay=never\n"
      "answer ISrvTrayNotificatorEvents.OnShowMessage delay=never\n"
      "sink GetOperationsManager ISrvOperationsManagerEvents\n"
      "sink GetTrayNotificator ISrvTrayNotificatorEvents\n");
  ASSERT_TRUE(hung.WaitFor("reply Connect 0x00000000", 2)) << hung.Output();
  TFakeClientProcess& runner = RunNow("caption=\"Lock the desks\" ActionType=9");
  EXPECT_TRUE(runner.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 1, 60000)) << runner.Output();
  EXPECT_TRUE(hung.WaitFor("ISrvOperationsManagerEvents.OnOperationsStateChanged")) << hung.Output();
  EXPECT_EQ(RunsAt(0), "1");

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }, 40000))
      << StatusOf(service).dwCurrentState;
}

// A run whose machine fails in a step: the agent's files are missing beside
// the server. The machine's result, as a client hears it at the run's end,
// reads it when it synchronises and finds it stored, keeps the summary's
// first sentence and says which step failed and why. Before, they said only
// "Some errors took place during operation execution. See child nodes for
// details.", and they keep no child nodes.
TEST_F(ServerFaults, AFailedMachinesResultSaysWhichStepFailedAndWhy) {
  fs::remove_all(InstallFolder(net) / "Wendral");
  StartWithInventory();
  TFakeClientProcess& runner = RunNow("caption=\"Lock the desks\" ActionType=9");
  ASSERT_TRUE(runner.WaitFor("new-detail task=1 ", 1, 60000)) << runner.Output();
  const std::string step =
      "Install Service: Failed to initialize the Wendral modules. The specified module could not be found. Error "
      "Code: 126.";
  const std::string description = "Some errors took place during operation execution. " + step;
  const std::vector<std::string> told = runner.Lines("new-detail task=1 ");
  ASSERT_EQ(told.size(), 1u) << runner.Output();
  EXPECT_NE(told[0].find(" MachineName=\"PC11\" Status=2 StatusDescription=\"" + description + "\""),
            std::string::npos)
      << told[0];

  runner.Send("call GetExecutionResultsManager SynchronizeResults i:0\n");
  ASSERT_TRUE(runner.WaitFor("reply SynchronizeResults")) << runner.Output();
  const std::vector<std::string> read = runner.Lines("detail ");
  ASSERT_EQ(read.size(), 1u) << runner.Output();
  EXPECT_NE(read[0].find(" MachineName=\"PC11\" Status=2 StatusDescription=\"" + description + "\""),
            std::string::npos)
      << read[0];
  EXPECT_EQ(DataValue("SELECT StatusDescription FROM task_execution_result_details"), description);
}

// The server killed in the middle of a run: at the next start the run is
// finished as canceled, and a client's synchronisation lists it.
TEST_F(ServerFaults, ARunCutShortByAKilledServerIsCanceledAtTheNextStart) {
  RunningShutdown("delay=-1");
  ASSERT_FALSE(HasFailure());
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }));
  clients.clear();

  RestartAndRead("Status=3 MachinesCount=1 ErrorsCount=0 WarningsCount=0 CancelCount=1");
}

// A run of task 1 held on PC11 while a client deletes the task (twice, after
// an edit): once it ends on PC11, nothing of the task is left, no run and no
// machine's row, and the client hears of no results.
TEST_F(ServerFaults, ARunRacingTheDeleteOfItsTaskLeavesNoResults) {
  Module(std::string("code ") + kLockCode + " hold=1\n");
  StartWithInventory();
  TFakeClientProcess& client = Client(
      "sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
      "sink GetTrayNotificator ISrvTrayNotificatorEvents\n"
      "task t caption=\"Lock the desks\" start=+3600 SessionID=new ActionType=9\n"
      "call GetScheduleManager CreateEvent $t\n");
  ASSERT_TRUE(client.WaitFor("reply CreateEvent 0x00000000 1")) << client.Output();
  client.Send(
      "ids one 1\n"
      "edit renamed 1 caption=\"Lock them all\" start=+3600 ActionType=9\n"
      "call GetScheduleManager ExecuteEvents $one\n"
      "call GetScheduleManager EditEvent $renamed i:0\n"
      "call GetScheduleManager DeleteEvents $one\n"
      "call GetScheduleManager DeleteEvents $one\n");
  ASSERT_TRUE(client.WaitFor("reply DeleteEvents 0x00000000", 2)) << client.Output();
  // The run is going on: PC11 holds its command.
  const std::string command = std::string("ExecuteCommand code=") + kLockCode;
  ASSERT_TRUE(WaitFor([&] { return ModuleLog().find(command) != std::string::npos; }, 60000))
      << ModuleLog() << client.Output();
  ASSERT_TRUE(WaitFor([&] { return DataValue("SELECT COUNT(*) FROM scheduled_events") == "0"; }));
  ReleaseModule("PC11");
  // The run's end shows as its last balloon, which follows its results.
  ASSERT_TRUE(client.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage 1 \"Lock the desks\" \"Processed:", 1, 60000))
      << client.Output();
  EXPECT_EQ(DataValue("SELECT COUNT(*) FROM task_execution_results"), "0");
  EXPECT_EQ(DataValue("SELECT COUNT(*) FROM task_execution_result_details"), "0");
  EXPECT_EQ(client.Count("OnNewResults"), 0) << client.Output();
}

// The road's folder moved away while its database is open: a run now is
// refused, and nothing is made where the folder was. Moved back, the folder
// is the database again, and the next run runs and is written there.
TEST_F(ServerFaults, ARefusedRunMakesNothingWhereTheFolderWas) {
  StartWithInventory();
  const fs::path away = DataFolder().parent_path() / "Road.away";
  TFakeClientProcess& runner =
      RunNow("caption=\"Lock the desks\" ActionType=9", [&] { fs::rename(DataFolder(), away); });
  ASSERT_TRUE(runner.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage 3 \"Lock the desks\" \"The task was not started", 1,
                             60000))
      << runner.Output();
  EXPECT_NE(runner.Output().find("The database folder 'C:\\Data\\Road' cannot be found."), std::string::npos)
      << runner.Output();
  EXPECT_FALSE(fs::exists(DataFolder()));

  std::error_code moved;
  fs::rename(away, DataFolder(), moved);
  ASSERT_FALSE(moved) << moved.message();
  runner.Send("call GetScheduleManager ExecuteEvents $now\n");
  ASSERT_TRUE(runner.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 1, 60000)) << runner.Output();
  EXPECT_EQ(RunsAt(0), "1");
  EXPECT_EQ(DataValue("SELECT group_concat(MachineName || '=' || Status) FROM task_execution_result_details"),
            "PC11=0");
  EXPECT_NE(ModuleLog().find(std::string("ExecuteCommand code=") + kLockCode), std::string::npos) << ModuleLog();
}

// A caller's machine for the queue of a task the open database does not
// hold, here the ID the next task gets, is refused and kept nowhere: that
// task, made next, has no machine to run on. Once the task exists, the same
// call gives it its queue.
TEST_F(ServerFaults, AMachineQueueOnlyForATaskTheDatabaseHolds) {
  // Tasks 1 and 2 have their queues already; 3 is the next task.
  StartWithInventory();
  const std::string pc11 = fakeclient::HexInt(std::stoi(DataValue("SELECT id FROM network_entries WHERE name = 'PC11'")));
  const std::string addPC11 = "call GetOperationsManager CMD_AddToMachineQueue i:3 ay:" + pc11 + " i:1\n";
  TFakeClientProcess& client = Client(addPC11);
  ASSERT_TRUE(client.WaitFor("reply CMD_AddToMachineQueue ")) << client.Output();
  EXPECT_EQ(client.Lines("reply CMD_AddToMachineQueue "),
            std::vector<std::string>{
                "reply CMD_AddToMachineQueue 0x8004A003 There is no task with the ID 3 in the open database."});
  EXPECT_EQ(DataValue("SELECT COUNT(*) FROM network_entry_links WHERE link_view=103"), "0");

  client.Send(
      "task t caption=\"Lock the desks\" start=+3600 SessionID=new ActionType=9\n"
      "call GetScheduleManager CreateEvent $t\n"
      "call GetScheduleManager CreateEvent $t\n"
      "call GetScheduleManager CreateEvent $t\n"
      "ids three 3\n"
      "call GetScheduleManager ExecuteEvents $three\n");
  ASSERT_TRUE(client.WaitFor("reply CreateEvent 0x00000000 3")) << client.Output();
  const auto EmptyQueueLogged = [&] {
    return test::SqliteFile(SystemFile())
               .Value("SELECT COUNT(*) FROM application_log WHERE operation = 'Lock the desks' AND "
                      "message LIKE '%machine queue is empty%'") == "1";
  };
  ASSERT_TRUE(WaitFor(EmptyQueueLogged, 60000)) << client.Output();
  EXPECT_EQ(ModuleLog().find("ExecuteCommand"), std::string::npos) << ModuleLog();

  client.Send("sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n" + addPC11 +
              "call GetScheduleManager ExecuteEvents $three\n");
  ASSERT_TRUE(client.WaitFor("reply CMD_AddToMachineQueue 0x00000000", 1)) << client.Output();
  ASSERT_TRUE(client.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 1, 60000)) << client.Output();
  EXPECT_EQ(DataValue("SELECT group_concat(MachineName || '=' || Status) FROM task_execution_result_details"),
            "PC11=0");
}

// Three targets on which no agent was ever installed.
class NewTargets : public ServerFaults {
 protected:
  NewTargets() : ServerFaults(kThreeTargets.c_str(), {"PC11", "PC12", "PC13"}) {}

  // What `sc query` says of a target's agent service.
  std::string AgentService(const std::string& Target) {
    std::string output;
    net.Simnet({"sc", Target, "query", "QuorlinDusklane5"}, &output);
    return output;
  }
};

// A Lock Workstation and a Shutdown, both queued on PC11, PC12 and PC13,
// run at once by one ExecuteEvents before any agent is there: each machine's
// two chains reach it together, one installs the agent and the other waits
// for that install and finds the agent. Every machine of both runs
// succeeds, each module has had both commands, and every agent runs after.
TEST_F(NewTargets, TwoRunsAtOnceOnNewMachinesBothSucceed) {
  StartWithInventory();
  TFakeClientProcess& client = Client(
      "sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
      "task lock caption=\"Lock the desks\" start=+3600 SessionID=new ActionType=9\n"
      "task shut caption=\"Shut the desks\" start=+3600 SessionID=new ActionType=0\n"
      "call GetScheduleManager CreateEvent $lock\n"
      "call GetScheduleManager CreateEvent $shut\n");
  ASSERT_TRUE(client.WaitFor("reply CreateEvent 0x00000000 2")) << client.Output();
  for (const std::string& target : targets)
    ASSERT_NE(AgentService(target).find("1060"), std::string::npos) << target << " " << AgentService(target);
  client.Send("ids both 1 2\ncall GetScheduleManager ExecuteEvents $both\n");
  ASSERT_TRUE(client.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 2, 120000)) << client.Output();

  EXPECT_EQ(DataValue("SELECT group_concat(TaskID || ':' || Status || ':' || ErrorsCount || ':' || CancelCount, ' ') "
                      "FROM (SELECT * FROM task_execution_results ORDER BY TaskID)"),
            "1:0:0:0 2:0:0:0");
  EXPECT_EQ(DataValue("SELECT group_concat(machine, ', ') FROM (SELECT r.TaskID || ' ' || d.MachineName || '=' || "
                      "d.Status AS machine FROM task_execution_result_details d JOIN task_execution_results r "
                      "ON r.ID = d.ResultID ORDER BY r.TaskID, d.MachineName)"),
            "1 PC11=0, 1 PC12=0, 1 PC13=0, 2 PC11=0, 2 PC12=0, 2 PC13=0")
      << test::SqliteFile(SystemFile())
             .Value("SELECT group_concat(operation || ': ' || message, char(10)) FROM application_log");
  for (const std::string& target : targets) {
    EXPECT_NE(ModuleLog(target).find(std::string("ExecuteCommand code=") + kLockCode), std::string::npos)
        << target << " " << ModuleLog(target);
    EXPECT_NE(ModuleLog(target).find(std::string("ExecuteCommand code=") + kShutdownCode), std::string::npos)
        << target << " " << ModuleLog(target);
    EXPECT_NE(AgentService(target).find("RUNNING"), std::string::npos) << target << " " << AgentService(target);
  }
}

// Three targets.
class ServerStop : public ServerFaults {
 protected:
  ServerStop() : ServerFaults(kThreeTargets.c_str(), {"PC11", "PC12", "PC13"}) {}

  fs::path OtherFile() const { return net.Root("ADMIN") / "drives/C/Data/Other/DBInfo.db"; }
  // Makes the data database "Other" in C:\Data\Other: a copy of the road's,
  // taken now, holding a run of its own under the ID that the road's next
  // run gets. Answers that ID.
  std::string MakeOtherDatabase() {
    fs::create_directories(OtherFile().parent_path());
    test::SqliteFile(DataFile()).Exec("VACUUM INTO '" + OtherFile().string() + "'");
    const std::string next =
        DataValue("SELECT COALESCE(MAX(seq), 0) + 1 FROM sqlite_sequence WHERE name='task_execution_results'");
    test::SqliteFile(OtherFile())
        .Exec(
            "INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
            "ErrorsCount, WarningsCount, CancelCount) VALUES (" +
            next +
            ", 1, '2025-01-02T03:04:05.000', 9, 0, 1, 0, 0, 0);"
            "INSERT INTO task_execution_result_details (ResultID, TimeOfCompletion, GroupName, MachineName, "
            "Status) VALUES (" +
            next + ", '2025-01-02T03:04:06.000', 'FAR', 'PC99', 0);");
    return next;
  }
  // A Lock Workstation of PC11, PC12 and PC13 by a new client, once PC11
  // and PC12 have ended while PC13, whose host the caller has stopped,
  // still waits: the run's row at -2 with their two rows. The client.
  TFakeClientProcess& LockWhilePC13Waits() {
    TFakeClientProcess& runner = RunNow("caption=\"Lock the desks\" ActionType=9");
    EXPECT_TRUE(WaitFor([&] { return DataValue("SELECT COUNT(*) FROM task_execution_result_details") == "2"; }, 60000))
        << runner.Output();
    EXPECT_EQ(RunsAt(-2), "1");
    return runner;
  }
  // Every machine's row as Name=Status, in name order.
  std::string MachineRows() {
    return DataValue(
        "SELECT group_concat(MachineName || '=' || Status, ' ') FROM "
        "(SELECT * FROM task_execution_result_details ORDER BY MachineName)");
  }
  // The clients were told of one run, under the ID of the only run the
  // road's database holds.
  void ExpectToldOfTheRun(const TFakeClientProcess& Runner) {
    const auto told = Runner.Lines("new-result ");
    ASSERT_EQ(told.size(), 1u) << Runner.Output();
    const std::string id = DataValue("SELECT group_concat(ID) FROM task_execution_results");
    EXPECT_NE(told[0].find(" ID=" + id + " "), std::string::npos) << id << " " << told[0];
  }
  // Every run of Other and every row of its machines.
  std::vector<std::vector<std::string>> OtherRows() {
    test::SqliteFile file(OtherFile());
    auto rows = file.Rows("SELECT * FROM task_execution_results ORDER BY ID");
    for (auto& row : file.Rows("SELECT * FROM task_execution_result_details ORDER BY ID")) rows.push_back(row);
    return rows;
  }
};

// A Lock Workstation of PC11, PC12 and PC13, whose agent holds its answer
// with a long wait hint (the chain's looks are answered, so the stop's
// cancel does not end its wait), cut by the service's stop after PC11 and
// PC12 are locked: at the next start the run keeps both machines' rows and
// counts only PC13 as cancelled.
TEST_F(ServerStop, ARunCutByAStopKeepsWhatEachMachineDid) {
  Module(std::string("code ") + kLockCode + " progress=600000 hold=1\n", "PC13");
  StartWithInventory();
  TFakeClientProcess& runner = RunNow("caption=\"Lock the desks\" ActionType=9");
  const std::string command = std::string("ExecuteCommand code=") + kLockCode;
  // PC13's agent holds the command too: the server wrote its record before
  // the agent took it, so the run's step for PC13 is in its looks, which the
  // stop's cancel does not end (a step still before them would end as Cancel).
  for (const char* target : {"PC11", "PC12", "PC13"})
    ASSERT_TRUE(WaitFor([&] { return ModuleLog(target).find(command) != std::string::npos; }, 60000))
        << target << " " << ModuleLog(target) << runner.Output();
  // PC11 and PC12 have ended on the server too.
  ASSERT_TRUE(WaitFor([&] { return DataValue("SELECT COUNT(*) FROM task_execution_result_details") == "2"; }, 60000))
      << DataValue("SELECT group_concat(MachineName) FROM task_execution_result_details");
  EXPECT_EQ(RunsAt(-2), "1");

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The stop waits 21 s for the run, then leaves it.
  ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }, 90000))
      << StatusOf(service).dwCurrentState;
  clients.clear();

  TFakeClientProcess& reader = RestartAndRead("Status=1 MachinesCount=3 ErrorsCount=0 WarningsCount=0 CancelCount=1");
  std::vector<std::string> machines;
  for (const std::string& machine : reader.Lines("detail ")) {
    EXPECT_NE(machine.find(" Status=0 "), std::string::npos) << machine;
    const std::size_t at = machine.find("MachineName=\"") + 13;
    machines.push_back(machine.substr(at, machine.find('"', at) - at));
  }
  std::sort(machines.begin(), machines.end());
  EXPECT_EQ(machines, (std::vector<std::string>{"PC11", "PC12"})) << reader.Output();
}

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked another client opens the data database "Other"
// (a copy of the road's, taken before the run, holding a run of its own
// under the ID that the road's run gets), and then PC13 answers. Other is
// left as it was and no client hears of the run while Other is open; the
// road's database, opened again, shows the run with all three machines
// locked, each in the workgroup it had when the run started.
TEST_F(ServerStop, ARunWritesOnlyIntoTheDatabaseItStartedIn) {
  StartWithInventory();
  const std::string next = MakeOtherDatabase();
  const auto before = OtherRows();

  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(DataValue("SELECT ID FROM task_execution_results"), next);

  TFakeClientProcess& opener = Client(
      "sink GetDBManager ISrvDataDBEvents\n"
      "call GetDBManager OpenDatabase s:\"Other\" s:\"C:\\Data\\Other\" i:0\n");
  ASSERT_TRUE(opener.WaitFor("ISrvDataDBEvents.OnAfterDBOpen", 1, 60000)) << opener.Output();
  ASSERT_TRUE(frozen.Thaw());
  // The run's end shows as its last balloon, which follows its results.
  ASSERT_TRUE(runner.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage 1 \"Lock the desks\" \"Processed:", 1, 90000))
      << runner.Output();
  EXPECT_EQ(OtherRows(), before);
  EXPECT_EQ(runner.Count("OnNewResults"), 0) << runner.Output();

  opener.Send("call GetDBManager OpenDatabase s:\"Road\" s:\"C:\\Data\\Road\" i:0\n");
  ASSERT_TRUE(opener.WaitFor("ISrvDataDBEvents.OnAfterDBOpen", 2, 60000)) << opener.Output();
  opener.Send("call GetExecutionResultsManager SynchronizeResults i:0\n");
  ASSERT_TRUE(opener.WaitFor("reply SynchronizeResults")) << opener.Output();
  const auto runs = opener.Lines("result ");
  ASSERT_EQ(runs.size(), 1u) << opener.Output();
  EXPECT_NE(runs[0].find(" TaskID=1 "), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find(" Status=0 MachinesCount=3 ErrorsCount=0 WarningsCount=0 CancelCount=0"), std::string::npos)
      << runs[0];
  std::vector<std::string> machines;
  for (const std::string& machine : opener.Lines("detail ")) {
    EXPECT_NE(machine.find(" GroupName=\"WORKGROUP\" "), std::string::npos) << machine;
    EXPECT_NE(machine.find(" Status=0 "), std::string::npos) << machine;
    const std::size_t at = machine.find("MachineName=\"") + 13;
    machines.push_back(machine.substr(at, machine.find('"', at) - at));
  }
  std::sort(machines.begin(), machines.end());
  EXPECT_EQ(machines, (std::vector<std::string>{"PC11", "PC12", "PC13"})) << opener.Output();
  EXPECT_EQ(OtherRows(), before);
}

// How the road's folder goes while its run waits for PC13: renamed, with the
// system database open, after which PC13 answers; or deleted, with the
// system database closed, after which the run is cancelled while PC13 still
// says nothing, and cancelled again once its write waits for the folder.
class RunFolderGone : public ServerStop, public ::testing::WithParamInterface<bool> {};

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked another client opens the data database "Other"
// and the road's folder goes. The run still ends: once it has waited a
// minute for its database after PC13 answered, or within seconds of a
// cancel made while that wait goes on (the first cancel, made before, gave
// PC13 up and left the write to its wait); and its clients see it end. What it could not write
// is told once under the task's caption with the folder: in the server log,
// or in the event log while no system database is open. Other is left as it
// was, no client hears of the run's results, and nothing is made where the
// road's folder was.
TEST_P(RunFolderGone, TheRunStillEndsAndTellsOnceWhatItCouldNotWrite) {
  const bool deleted = GetParam();
  StartWithInventory();
  MakeOtherDatabase();
  const auto before = OtherRows();
  TFakeClientProcess& watcher = Client(
      "keep pv GetOperationsManager GetProgressVisualizer\n"
      "sink pv ISrvProgressVisualizerEvents\n"
      "sink GetDBManager ISrvDataDBEvents\n"
      "sink GetDBManager ISrvSystemDBEvents\n");
  ASSERT_TRUE(watcher.WaitFor("reply Connect 0x00000000", 3)) << watcher.Output();

  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  // The run's own progress record: the first one of its caption.
  ASSERT_TRUE(watcher.WaitFor("progress added ")) << watcher.Output();
  const std::string id = RecordOf(watcher, "Lock the desks");
  ASSERT_FALSE(id.empty()) << watcher.Output();

  watcher.Send("call GetDBManager OpenDatabase s:\"Other\" s:\"C:\\Data\\Other\" i:0\n");
  ASSERT_TRUE(watcher.WaitFor("ISrvDataDBEvents.OnAfterDBOpen", 1, 60000)) << watcher.Output();
  if (deleted) {
    watcher.Send("call GetDBManager CloseSystemDB\n");
    ASSERT_TRUE(watcher.WaitFor("ISrvSystemDBEvents.OnAfterSystemDBClose", 1, 60000)) << watcher.Output();
    fs::remove_all(DataFolder());
  } else {
    fs::rename(DataFolder(), DataFolder().parent_path() / "Road.moved");
  }

  // What the server told of results it could not write: in the event log
  // while the system database is closed, else in the server log.
  const auto Told = [&] {
    std::vector<std::string> told;
    if (deleted) {
      for (const EventRecord& record : ReadEventLog(net))
        if (!record.strings.isEmpty() && record.strings[0].contains(QStringLiteral("results cannot be written")))
          told.push_back(record.strings[0].toStdString());
    } else {
      for (const auto& row :
           test::SqliteFile(SystemFile())
               .Rows("SELECT operation || ': ' || message FROM application_log WHERE message_type = 2 AND "
                     "message LIKE '%results cannot be written%'"))
        told.push_back(row[0]);
    }
    return told;
  };
  const char ended[] = "\"Lock the desks\" \"Processed:";
  if (deleted) {
    // Left alone, PC13's call would give up only after 60 s of silence; the
    // cancel gives it up, and the write then waits for its database.
    ASSERT_NO_FATAL_FAILURE(Cancel(watcher, id));
    ASSERT_TRUE(MachinesEnded(watcher, id)) << watcher.Output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(runner.Count(ended), 0) << "the cancel made before the write ended it\n" << runner.Output();
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(Cancel(watcher, id));
    const bool end = runner.WaitFor(ended, 1, 30000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    std::printf("the run ended %.1f s after the second cancel\n", seconds);
    ASSERT_TRUE(end) << "no end in 30 s after the second cancel\n"
                     << ::testing::PrintToString(Told()) << "\n"
                     << runner.Output();
    EXPECT_LT(seconds, 5);
  } else {
    ASSERT_TRUE(frozen.Thaw());
    ASSERT_TRUE(runner.WaitFor(ended, 1, 90000)) << ::testing::PrintToString(Told()) << "\n" << runner.Output();
  }
  EXPECT_TRUE(watcher.WaitFor("progress removed " + id)) << watcher.Output();

  const std::vector<std::string> told = Told();
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_NE(told[0].find("Lock the desks"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("'C:\\Data\\Road'"), std::string::npos) << told[0];

  EXPECT_EQ(runner.Count("OnNewResults"), 0) << runner.Output();
  EXPECT_EQ(OtherRows(), before);
  EXPECT_FALSE(fs::exists(DataFolder()));
}

INSTANTIATE_TEST_SUITE_P(RenamedOrDeleted, RunFolderGone, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Deleted" : "Renamed");
                         });

// Whether the road's database stays the open one while its folder is away,
// or another client has opened "Other" before.
class RunFolderBack : public ServerStop, public ::testing::WithParamInterface<bool> {};

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked the road's folder is moved away, PC13 answers,
// and the folder comes back some seconds later, as when an administrator
// undoes a move. The run waits for its database and then writes the whole
// run there, every machine locked, and tells the clients while its database
// is the open one; the server log says nothing of it.
TEST_P(RunFolderBack, TheWholeRunIsWrittenOnceTheFolderIsBack) {
  const bool open = GetParam();
  StartWithInventory();
  if (!open) MakeOtherDatabase();
  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  if (!open) {
    runner.Send(
        "sink GetDBManager ISrvDataDBEvents\n"
        "call GetDBManager OpenDatabase s:\"Other\" s:\"C:\\Data\\Other\" i:0\n");
    ASSERT_TRUE(runner.WaitFor("ISrvDataDBEvents.OnAfterDBOpen", 1, 60000)) << runner.Output();
  }

  const fs::path away = DataFolder().parent_path() / "Road.away";
  fs::rename(DataFolder(), away);
  ASSERT_TRUE(frozen.Thaw());
  const std::string command = std::string("ExecuteCommand code=") + kLockCode;
  ASSERT_TRUE(WaitFor([&] { return ModuleLog("PC13").find(command) != std::string::npos; }, 60000))
      << ModuleLog("PC13");
  // PC13 has locked; the run's end finds no database to write into, and
  // waits for it.
  const char ended[] = "\"Lock the desks\" \"Processed:";
  EXPECT_FALSE(runner.WaitFor(ended, 1, 5000)) << "the run ended while its database was away\n" << runner.Output();
  fs::rename(away, DataFolder());
  ASSERT_TRUE(runner.WaitFor(ended, 1, 30000)) << runner.Output();

  EXPECT_EQ(RunsAt(-2), "0");
  EXPECT_EQ(DataValue("SELECT Status || ' ' || MachinesCount || ' ' || CancelCount FROM task_execution_results"),
            "0 3 0");
  EXPECT_EQ(MachineRows(), "PC11=0 PC12=0 PC13=0");
  EXPECT_EQ(runner.Count("OnNewResults"), open ? 1 : 0) << runner.Output();
  EXPECT_FALSE(ErrorLogged("Lock the desks"));
}

INSTANTIATE_TEST_SUITE_P(OpenOrClosed, RunFolderBack, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Open" : "Closed");
                         });

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked the road's folder is moved away and a console
// cancels the run. The cancel gives PC13 up, and the run's write finds no
// database: a cancel made before the write began stops the machines, not
// the write, which waits for its database as any run's does. The folder
// back 3 s later takes the whole run, PC13 cancelled, and the clients are
// told of it under the ID it has in the database; the server log says
// nothing of results not written.
TEST_F(ServerStop, ARunCancelledBeforeItsWriteIsWrittenOnceItsFolderIsBack) {
  StartWithInventory();
  TFakeClientProcess& watcher = Client(
      "keep pv GetOperationsManager GetProgressVisualizer\n"
      "sink pv ISrvProgressVisualizerEvents\n");
  ASSERT_TRUE(watcher.WaitFor("reply Connect 0x00000000")) << watcher.Output();
  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  const std::string id = RecordOf(watcher, "Lock the desks");
  ASSERT_FALSE(id.empty()) << watcher.Output();

  const fs::path away = DataFolder().parent_path() / "Road.away";
  fs::rename(DataFolder(), away);
  ASSERT_NO_FATAL_FAILURE(Cancel(watcher, id));
  ASSERT_TRUE(MachinesEnded(watcher, id)) << watcher.Output();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const char ended[] = "\"Lock the desks\" \"Processed:";
  EXPECT_EQ(runner.Count(ended), 0) << "the run ended while its database was away\n" << runner.Output();
  std::error_code moved;
  fs::rename(away, DataFolder(), moved);
  ASSERT_FALSE(moved) << moved.message();
  ASSERT_TRUE(runner.WaitFor(ended, 1, 30000)) << runner.Output();

  EXPECT_EQ(RunsAt(-2), "0");
  EXPECT_EQ(DataValue("SELECT MachinesCount || ' ' || ErrorsCount || ' ' || WarningsCount || ' ' || CancelCount "
                      "FROM task_execution_results"),
            "3 0 0 1");
  EXPECT_EQ(MachineRows(), "PC11=0 PC12=0 PC13=3");
  ExpectToldOfTheRun(runner);
  EXPECT_EQ(test::SqliteFile(SystemFile())
                .Value("SELECT COUNT(*) FROM application_log WHERE message LIKE '%results cannot be written%'"),
            "0");
}

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked the road's folder is moved away and PC13
// answers: the run's write waits for its database. The service's stop ends
// that wait at once and says once, under the task's caption with the
// folder, that the results were not written; the stop does not wait for the
// run.
TEST_F(ServerStop, AStopDuringTheWriteWaitTellsOnceTheResultsWereNotWritten) {
  StartWithInventory();
  TFakeClientProcess& watcher = Client(
      "keep pv GetOperationsManager GetProgressVisualizer\n"
      "sink pv ISrvProgressVisualizerEvents\n");
  ASSERT_TRUE(watcher.WaitFor("reply Connect 0x00000000")) << watcher.Output();
  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  const std::string id = RecordOf(watcher, "Lock the desks");
  ASSERT_FALSE(id.empty()) << watcher.Output();
  fs::rename(DataFolder(), DataFolder().parent_path() / "Road.away");
  ASSERT_TRUE(frozen.Thaw());
  const std::string command = std::string("ExecuteCommand code=") + kLockCode;
  ASSERT_TRUE(WaitFor([&] { return ModuleLog("PC13").find(command) != std::string::npos; }, 60000))
      << ModuleLog("PC13");
  // PC13 has locked and has ended on the server too; the write, which
  // follows at once, finds no database.
  ASSERT_TRUE(MachinesEnded(watcher, id)) << watcher.Output();

  const auto stopped = std::chrono::steady_clock::now();
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }, 90000))
      << StatusOf(service).dwCurrentState;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("the service stopped %.1f s after the stop\n", seconds);
  EXPECT_LT(seconds, 15);
  const auto told = test::SqliteFile(SystemFile())
                        .Rows(
                            "SELECT operation || ': ' || message FROM application_log WHERE message LIKE "
                            "'%results cannot be written%' OR message LIKE '%Critical Error%'");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0][0],
            "Lock the desks: The task's results cannot be written. The database folder 'C:\\Data\\Road' cannot be "
            "found.");
}

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped; once
// PC11 and PC12 are locked, the road's folder is replaced by a copy of it
// taken before the run (a restore), and PC13 answers. The run is written
// into the copy, which carries the road's GUID: its finished row with all
// three machines under it, no machine's row without its run, and the
// clients are told of it under the ID it has there.
TEST_F(ServerStop, ARunWrittenIntoARestoredCopyKeepsItsRow) {
  StartWithInventory();
  const fs::path copy = DataFolder().parent_path() / "Road.copy";
  fs::create_directories(copy);
  test::SqliteFile(DataFile()).Exec("VACUUM INTO '" + (copy / DataFile().filename()).string() + "'");
  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());

  fs::rename(DataFolder(), DataFolder().parent_path() / "Road.before");
  fs::rename(copy, DataFolder());
  ASSERT_TRUE(frozen.Thaw());
  ASSERT_TRUE(runner.WaitFor("\"Lock the desks\" \"Processed:", 1, 90000)) << runner.Output();

  EXPECT_EQ(DataValue("SELECT group_concat(Status || ' ' || MachinesCount, ',') FROM task_execution_results"), "0 3");
  EXPECT_EQ(MachineRows(), "PC11=0 PC12=0 PC13=0");
  EXPECT_EQ(DataValue("SELECT COUNT(*) FROM task_execution_result_details WHERE ResultID NOT IN "
                      "(SELECT ID FROM task_execution_results)"),
            "0");
  ExpectToldOfTheRun(runner);
}

// How a console aborts: the machine by its inventory entry ("Abort Task
// Execution"), or the task.
class FrozenTargetAbort : public ServerStop, public ::testing::WithParamInterface<bool> {};

// A Lock Workstation of PC11, PC12 and PC13, whose host has stopped (it
// takes connections and never answers); once PC11 and PC12 are locked, an
// Abort of PC13 ends the run's wait for it within seconds: PC13 reads
// Cancel, the others keep their results.
TEST_P(FrozenTargetAbort, AnAbortEndsTheRunsWaitForAFrozenTarget) {
  StartWithInventory();
  TFrozenHost frozen(HostPid("PC13"));
  ASSERT_TRUE(frozen.IsFrozen());
  TFakeClientProcess& runner = LockWhilePC13Waits();
  ASSERT_FALSE(HasFailure());
  // PC13's step waits.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(RunsAt(-2), "1");

  const auto aborted = std::chrono::steady_clock::now();
  if (GetParam()) {
    const std::string entry = DataValue("SELECT id FROM network_entries WHERE name = 'PC13'");
    runner.Send("ids frozen " + entry + "\ncall GetOperationsManager CMD_AbortRemoteAction $frozen\n");
    ASSERT_TRUE(runner.WaitFor("reply CMD_AbortRemoteAction 0x00000000")) << runner.Output();
  } else {
    runner.Send("call GetScheduleManager AbortEvents $now\n");
    ASSERT_TRUE(runner.WaitFor("reply AbortEvents 0x00000000")) << runner.Output();
  }
  const bool ended = WaitFor([&] { return RunsAt(-2) == "0"; }, 90000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - aborted).count();
  std::printf("the run ended %.1f s after the abort\n", seconds);
  ASSERT_TRUE(ended) << "no end in 90 s after the abort";
  EXPECT_LT(seconds, 30);
  EXPECT_EQ(DataValue("SELECT MachinesCount || ' ' || ErrorsCount || ' ' || WarningsCount || ' ' || CancelCount "
                      "FROM task_execution_results"),
            "3 0 0 1");
  EXPECT_EQ(MachineRows(), "PC11=0 PC12=0 PC13=3");
}

INSTANTIATE_TEST_SUITE_P(ByEntryOrByTask, FrozenTargetAbort, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "TheMachine" : "TheTask");
                         });

// The data folder on a small file system of its own (root only).
class FullDisk : public ServerFaults {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system for the data folder needs root";
    ServerFaults::SetUp();
    if (::mount("dusklane-test", DataFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0) {
      // Root in a container may still lack the right to mount.
      if (errno == EPERM || errno == EACCES) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
      FAIL() << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    ServerFaults::TearDown();
    if (mounted) ::umount2(DataFolder().c_str(), MNT_DETACH);
  }
  // Fills the data folder's file system to the last byte.
  void Fill() {
    std::ofstream filler(DataFolder() / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  void Free() { fs::remove(DataFolder() / "filler"); }

  bool mounted = false;
};

// A run that cannot write its results row does not start, and says so:
// in the server log under the task's caption, as an error balloon and in
// the event log.
TEST_F(FullDisk, ARunWhoseRowCannotBeWrittenIsRefusedAndReported) {
  StartWithInventory();
  TFakeClientProcess& runner = RunNow("caption=\"Lock the desks\" ActionType=9", [&] { Fill(); });
  EXPECT_TRUE(runner.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage 3 \"Lock the desks\"", 1, 60000))
      << runner.Output();
  EXPECT_EQ(runner.Count("OnNewResults"), 0);
  EXPECT_TRUE(WaitFor([&] {
    for (const EventRecord& record : ReadEventLog(net))
      if (record.type == 1 && !record.strings.isEmpty() && record.strings[0].contains(QStringLiteral("Lock the desks")))
        return true;
    return false;
  }));
  EXPECT_TRUE(WaitFor([&] { return ErrorLogged("Lock the desks"); }));
  // No target was asked to act.
  EXPECT_EQ(ModuleLog().find("ExecuteCommand"), std::string::npos) << ModuleLog();
}

// Filled while the run goes on: the targets act, the results wait for
// space and are written (and told) once there is some again.
TEST_F(FullDisk, ResultsOfARunFilledMeanwhileAreWrittenOnceSpaceIsBack) {
  TFakeClientProcess& runner = RunningShutdown("delay=3000");
  ASSERT_FALSE(HasFailure());
  Fill();
  // The run ends on the targets but its results cannot be written yet.
  ASSERT_TRUE(WaitFor([&] { return ErrorLogged("Road"); }, 60000)) << runner.Output();
  EXPECT_EQ(runner.Count("OnNewResults"), 0);
  Free();
  EXPECT_TRUE(runner.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 1, 30000)) << runner.Output();
  EXPECT_EQ(RunsAt(-2), "0");
  EXPECT_EQ(RunsAt(0), "1");
}

// Filled while the run goes on, and the run cancelled while its results
// wait for space (its progress record shows until then): the run ends within
// seconds, and the server log says once more, now that they are given up,
// that its results were not written. The run is finished at the next open,
// as a run cut short.
TEST_F(FullDisk, ACancelEndsTheWaitForSpace) {
  Module(std::string("code ") + kShutdownCode + " delay=3000\n");
  StartWithInventory();
  TFakeClientProcess& watcher = Client(
      "keep pv GetOperationsManager GetProgressVisualizer\n"
      "sink pv ISrvProgressVisualizerEvents\n");
  ASSERT_TRUE(watcher.WaitFor("reply Connect 0x00000000")) << watcher.Output();
  TFakeClientProcess& runner = RunNow("ActionType=0");
  const std::string command = std::string("ExecuteCommand code=") + kShutdownCode;
  ASSERT_TRUE(WaitFor([&] { return ModuleLog().find(command) != std::string::npos; }, 60000)) << ModuleLog();
  Fill();
  ASSERT_TRUE(WaitFor([&] { return ErrorLogged("Road"); }, 60000)) << runner.Output();
  // Some seconds into the wait.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const std::string id = RecordOf(watcher, "Road");
  ASSERT_FALSE(id.empty()) << watcher.Output();
  ASSERT_EQ(watcher.Count("progress removed " + id), 0) << watcher.Output();

  const auto cancelled = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Cancel(watcher, id));
  const bool end = runner.WaitFor("\"Road\" \"Processed:", 1, 30000);
  std::printf("the run ended %.1f s after the cancel\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count());
  ASSERT_TRUE(end) << "no end in 30 s after the cancel\n"
                   << runner.Output() << watcher.Output()
                   << ::testing::PrintToString(test::SqliteFile(SystemFile())
                                                   .Rows("SELECT operation || ': ' || message FROM application_log"));
  EXPECT_TRUE(watcher.WaitFor("progress removed " + id)) << watcher.Output();

  const auto Said = [&](const std::string& Text) {
    return test::SqliteFile(SystemFile())
        .Value("SELECT COUNT(*) FROM application_log WHERE message_type = 2 AND operation = 'Road' AND message LIKE '" +
               Text + "%'");
  };
  EXPECT_EQ(Said("The task''s results cannot be written yet and are tried again."), "1");
  EXPECT_EQ(Said("The task''s results cannot be written. "), "1");
  EXPECT_EQ(runner.Count("OnNewResults"), 0);
  EXPECT_EQ(RunsAt(-2), "1");
  Free();
}

}  // namespace
