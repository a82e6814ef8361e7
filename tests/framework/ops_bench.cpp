// ops-bench: runs one master command with N limited children through the
// operations manager and prints what it cost. A benchmark, not a test:
// ctest only runs it once, small, to check that it works.
//
//   ops-bench [--commands N] [--hyper-threads M] [--work-us W]
//             (defaults 10000, 25 and 0: each child returns at once)
//
// A child with work sleeps W microseconds, so that children overlap.
// The figure is the operations manager's own cost per child: the process
// CPU of the run less the thread CPU each child spent in its own work (its
// sleep and wake), which is the child's and grows with the work chosen.
// Without work the two are the same. The part of a sleep the system charges
// to no thread or to another one (the timer that ends it, the wake of the
// sleeper) cannot be told apart from the manager's cost, so with work the
// figure is an upper bound and is printed without a goal.
// The goal: less than 20 us of CPU per child that returns at once, at
// 10,000 children and 25 hyper threads (other sizes print the figure without
// the goal); with work, the peak of children running at once reaches the cap.
// Exits 0 when the peak stayed within M, the master counted every child as
// successful, the idle process used less than 5 ms of CPU per second and
// the goals that apply hold.
#include <QCoreApplication>
#include <QString>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "TAbstractCommand_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_peak{0};
int g_workUs = 0;
// The thread CPU the children spent in their own work, in ns.
std::atomic<long long> g_workCpuNs{0};

long long ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

constexpr double kGoalUs = 20.0;
constexpr int kGoalCommands = 10000;
constexpr int kGoalHyperThreads = 25;

class TBenchLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode, int) override {
    std::lock_guard lock(Mutex);
    if (Operation == QLatin1String("Benchmark Master")) MasterMessage = Message;
    return ++LastID;
  }
  std::mutex Mutex;
  QString MasterMessage;
  int LastID = 0;
};

class TBenchApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

class TTrivialCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    const int now = ++g_running;
    int peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    if (g_workUs > 0) {
      const long long before = ThreadCpuNs();
      std::this_thread::sleep_for(std::chrono::microseconds(g_workUs));
      g_workCpuNs += ThreadCpuNs() - before;
    }
    --g_running;
    return CmdResultSuccess;
  }
};

class TBenchMaster : public TAbstractMasterCommand {
 public:
  explicit TBenchMaster(int Count) : TAbstractMasterCommand(QStringLiteral("Benchmark Master")), Count(Count) {
    SetLogSuccess(true);
  }
  TCMDResult* PrepareChildren() override {
    for (int i = 0; i < Count; ++i) AddSubCommand(new TTrivialCommand(QStringLiteral("Item %1").arg(i + 1)));
    return CmdResultSuccess;
  }
  int Count;
};

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

int Usage() {
  std::fprintf(stderr, "usage: ops-bench [--commands N] [--hyper-threads M] [--work-us W]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int commands = 10000;
  int hyperThreads = 25;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--commands") == 0)
      commands = std::atoi(argv[++i]);
    else if (i + 1 < argc && std::strcmp(argv[i], "--hyper-threads") == 0)
      hyperThreads = std::atoi(argv[++i]);
    else if (i + 1 < argc && std::strcmp(argv[i], "--work-us") == 0)
      g_workUs = std::atoi(argv[++i]);
    else
      return Usage();
  }
  if (commands < 1 || g_workUs < 0) return Usage();

  test::ScopedMachineRoot machine;
  QCoreApplication qt(argc, argv);
  RegisterLogManagerClass<TBenchLogManager>();
  RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  CreateApplication<TBenchApplication>();
  TThreadsManager* threads = TThreadsManager::CreateThreadsManager();
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(hyperThreads);
  const int dispatchers = threads->GetExecuterCount();

  const double cpuStart = ProcessCpuMs();
  const auto start = std::chrono::steady_clock::now();
  operations->ExecuteOperation(new TBenchMaster(commands), true);
  // The last executer threads unlist themselves right after their commands.
  while (threads->GetExecuterCount() > dispatchers) Sleep(1);
  const auto end = std::chrono::steady_clock::now();
  const double cpuRun = ProcessCpuMs() - cpuStart;

  // Ended executer threads still leave the process for a moment.
  Sleep(200);
  const double cpuIdleStart = ProcessCpuMs();
  Sleep(1000);
  const double idleMs = ProcessCpuMs() - cpuIdleStart;

  const double elapsedMs = std::chrono::duration<double, std::milli>(end - start).count();
  const QString master = static_cast<TBenchLogManager*>(LogManager())->MasterMessage;
  std::printf("commands: %d\n", commands);
  std::printf("hyper threads: %d\n", hyperThreads);
  std::printf("peak running: %d\n", g_peak.load());
  std::printf("elapsed ms: %.0f\n", elapsedMs);
  std::printf("commands per second: %.0f\n", commands * 1000.0 / std::max(elapsedMs, 0.001));
  const double workCpuMs = static_cast<double>(g_workCpuNs.load()) / 1e6;
  const double perCommandUs = (cpuRun - workCpuMs) * 1000.0 / commands;
  std::printf("process cpu per command us: %.1f (the commands' own work %.1f)\n", cpuRun * 1000.0 / commands,
              workCpuMs * 1000.0 / commands);
  std::printf("overhead per command us: %.1f\n", perCommandUs);
  std::printf("idle cpu ms per s: %.2f\n", idleMs);
  std::printf("%s\n", master.toUtf8().constData());
  const bool goalSize = commands == kGoalCommands && hyperThreads == kGoalHyperThreads && g_workUs == 0;
  const bool cpuGoal = !goalSize || perCommandUs < kGoalUs;
  if (goalSize)
    std::printf("goal: overhead per command us < %.0f: %s\n", kGoalUs, cpuGoal ? "met" : "missed");
  else if (g_workUs > 0)
    std::printf("goal: overhead per command us < %.0f for commands without work: not this run\n", kGoalUs);
  else
    std::printf("goal: overhead per command us < %.0f at %d commands and %d hyper threads: not this run\n", kGoalUs,
                kGoalCommands, kGoalHyperThreads);
  const int cap = hyperThreads > 0 ? std::min(hyperThreads, commands) : commands;
  const bool peakGoal = g_workUs == 0 || g_peak == cap;
  if (g_workUs > 0) std::printf("goal: peak running %d: %s\n", cap, peakGoal ? "met" : "missed");
  std::fflush(stdout);

  TOperationsManager::DestroyInstance();
  TThreadsManager::FreeThreadsManager();
  FreeApplication();

  const QString expected = QStringLiteral("Processed: %1 item%2 (Successful: %1, Warnings: 0, Errors: 0, Cancel: 0)")
                               .arg(commands)
                               .arg(commands == 1 ? QString() : QStringLiteral("s"));
  const bool withinLimit = hyperThreads <= 0 || g_peak <= hyperThreads;
  return withinLimit && master == expected && idleMs < 5.0 && cpuGoal && peakGoal ? 0 : 1;
}
