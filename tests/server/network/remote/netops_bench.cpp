// netops-bench install [--machines N] [--hyper-threads M]
//
// Brings up N simulated targets that trust ADMIN, installs the agent on all
// of them through one master command (the install run), then runs the same
// master again, which finds every agent current (the check run), and a
// one-machine check run. Prints the figures and the masters' log lines;
// exits 0 when every machine succeeded.
#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "RemoteTestSupport.h"
#include "TBaseApplication_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TWendralController_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "win/Services.h"

namespace {

namespace fs = std::filesystem;

class TListLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    std::lock_guard lock(Mutex);
    const int id = static_cast<int>(Rows.size()) + 1;
    Rows.push_back(QStringLiteral("%1|%2|%3|%4|%5").arg(id).arg(ParentID).arg(Kind).arg(Operation, Message).toStdString());
    if (Kind != crcSuccess && ParentID != -1) ++Failures;
    return id;
  }
  std::mutex Mutex;
  std::vector<std::string> Rows;
  int Failures = 0;
};

class TBenchApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(), CommonDataFolder + QStringLiteral("\\Bench.xml"));
  }
};

class TInstallChain : public TBaseServiceCommand {
 public:
  explicit TInstallChain(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
    AddCommand(new TInstallShutdownSRVCommand(ConnectionProvider), rcAfterSuccess);
  }
};

class TInstallMaster : public TNetworkMachinesBaseMasterCommand {
 public:
  TInstallMaster() : TNetworkMachinesBaseMasterCommand(QStringLiteral("Install")) {}
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override { return new TInstallChain(Machine); }
};

// One master over the machines; its time in ms, its rows appended to Rows.
double RunMaster(const std::vector<IRemoteMachine*>& Machines, int Threads, std::vector<std::string>& Rows,
                 int& Failures) {
  RegisterLogManagerClass<TListLogManager>();
  RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  CreateApplication<TBenchApplication>();
  TThreadsManager::CreateThreadsManager();
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(Threads);
  auto* master = new TInstallMaster;
  master->SetMachines(Machines);
  auto* log = static_cast<TListLogManager*>(LogManager());
  auto start = std::chrono::steady_clock::now();
  operations->ExecuteOperation(master, false);
  test::WaitUntil([&] {
    QCoreApplication::processEvents();
    std::lock_guard lock(log->Mutex);
    return !log->Rows.empty() && !operations->IsBusy();
  }, 3600000);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Rows.insert(Rows.end(), log->Rows.begin(), log->Rows.end());
  Failures += log->Failures;
  TOperationsManager::DestroyInstance();
  TProgressManager::FreeProgressManager();
  TThreadsManager::FreeThreadsManager();
  FreeApplication();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int machines = 200, threads = 25;
  if (argc < 2 || std::strcmp(argv[1], "install") != 0) {
    std::fprintf(stderr, "usage: netops-bench install [--machines N] [--hyper-threads M]\n");
    return 2;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--machines") == 0) machines = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--hyper-threads") == 0) threads = std::max(1, std::atoi(argv[i + 1]));
  }
  QCoreApplication app(argc, argv);
  std::string description = "[machine ADMIN]\naddress = {net}.1\n";
  std::vector<std::string> names;
  for (int i = 0; i < machines; ++i) {
    names.push_back("PC" + std::to_string(1000 + i));
    // Targets fill 127.a.b.2 onwards, then the next blocks of the same /16.
    description += "\n[machine " + names.back() + "]\naddress = {net}." + std::to_string(2 + i % 250) +
                   "\ntrusted = ADMIN\n";
  }
  if (machines > 250) {
    std::fprintf(stderr, "at most 250 machines\n");
    return 2;
  }
  test::SimNetwork net(description);
  test::TempFolder server("netops-bench");
  for (const char* arch : {"x86", "x64"}) {
    fs::path folder = server.path() / "Wendral" / arch;
    fs::create_directories(folder);
    fs::copy_file(WENDRAL_EXE, folder / "Wendral.exe");
    fs::copy_file(WENDRAL_DLL, folder / "Wendral.dll");
    fs::copy_file(TEST_MODULE, folder / "CorvaneModule.dll");
  }
  TWendralController::SetLocalProgramFolder(QString::fromStdString(server.path().string()));
  test::OnMachine admin(net.Root("ADMIN"));

  std::vector<std::unique_ptr<test::TTestMachine>> owned;
  std::vector<IRemoteMachine*> list;
  for (auto& name : names) {
    owned.push_back(std::make_unique<test::TTestMachine>(QString::fromStdString(name)));
    list.push_back(owned.back().get());
  }
  std::vector<std::string> rows;
  int failures = 0;
  double install = RunMaster(list, threads, rows, failures);
  double check = RunMaster(list, threads, rows, failures);
  double chain = RunMaster({list.front()}, threads, rows, failures);
  double ideal = std::ceil(static_cast<double>(machines) / threads) * chain;
  std::printf("install run ms\t%.0f\ncheck run ms\t%.0f\nchain ms (1 machine)\t%.0f\nideal ms\t%.0f\nratio\t%.2f\n",
              install, check, chain, ideal, check / ideal);
  for (auto& row : rows) std::printf("%s\n", row.c_str());

  // Stopped agents let the machines go down at once.
  for (auto& name : names) {
    test::OnMachine target(net.Root(name));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    if (service) ControlService(service, SERVICE_CONTROL_STOP, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
  return failures == 0 ? 0 : 1;
}
