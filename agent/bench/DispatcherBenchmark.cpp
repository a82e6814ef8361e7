// Commands per second through the dispatcher, with no-op module commands:
// one at a time and 64 in flight, without records and with records in the
// registry; the resident memory after 1,000 and after 100,000 commands; and
// the monitor thread's context switches while nothing runs.
//
// Usage: agent_dispatcher_benchmark [commands [--no-records]]   (default 100000)
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/ClientExecutionEnvironment.h"
#include "core/Dispatcher.h"
#include "core/Module.h"
#include "values/RegistryData.h"
#include "win/Registry.h"
#include "win/WinStrings.h"

namespace {

// Registry base under which Post writes records and from which the records are taken again; it has
// to match on both sides for FindPendingCommand to find them.
const std::u16string kBase = u"Software\\Quorlin\\Farcourt\\Dusklane\\v5";
// Written into each record's "Modules" value, so Prepare resolves it through FindModule to the
// NoOpModule.
const std::u16string kModuleId = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";

// Acts as its own module directory, and FindModule returns itself only on an exact id match.
class NoOpModule : public Module, public IModuleDirectory {
 public:
  NoOpModule() : Module(u"C:\\Program Files\\Bench\\BenchModule.dll") { SetIdentity(kModuleId, u"Bench Module", 1); }
  Module* FindModule(const std::u16string& id) override { return id == Id() ? this : nullptr; }

 protected:
  DWORD DoInitialize(MODULE_INIT_CONTEXT*) override { return 0; }
  DWORD DoFinalize(MODULE_INIT_CONTEXT*) override { return 0; }
};

// Always asks to run at once, and Run does nothing, so the measured time is the dispatcher's own
// cost.
class NoOpCommand : public BaseModuleCommandExecutable {
 protected:
  DWORD QueryExecutionMode() override { return EXECUTION_MODE_RUN; }
  void Run(ULONGLONG) override {}
};

// Counts finished commands; lets the submitter wait until fewer than a
// given number are in flight.
class Flight : public ICommandDoneCallback {
 public:
  // Called by the dispatcher when a command finishes, and by Launch with null when Execute fails.
  // A null command adds no record path.
  void CommandDone(Command* command) override {
    std::lock_guard lock(lock_);
    --inFlight_;
    if (auto* record = command ? dynamic_cast<ClientExecutionEnvironment*>(command->environment) : nullptr)
      finishedRecords_.push_back(record->KeyPath());
    changed_.notify_all();
  }
  // The control server deletes a record once it has read the result.
  void DeleteFinishedRecords() {
    // The paths are swapped out under the lock and deleted after it is released, so slow registry
    // deletes do not hold up CommandDone on the dispatcher's threads.
    std::vector<std::u16string> paths;
    {
      std::lock_guard lock(lock_);
      paths.swap(finishedRecords_);
    }
    for (const auto& path : paths) RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  }
  void Launched() {
    std::lock_guard lock(lock_);
    ++inFlight_;
  }
  void WaitBelow(int limit) {
    std::unique_lock lock(lock_);
    // A limit of 1 waits until every launched command has finished.
    changed_.wait(lock, [&] { return inFlight_ < limit; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int inFlight_ = 0;
  std::vector<std::u16string> finishedRecords_;
};

// Plays the control server: it writes Type 1, the module list and State 0 last. If the key cannot
// be created, nothing is posted.
void Post(DWORD code, const std::u16string& instance) {
  HKEY key;
  const std::u16string path = CommandCodeKeyPath(kBase, code) + u"\\" + instance;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return;
  IntegerData one(1), zero(0);
  MultiStringData modules(std::vector<std::u16string>{kModuleId});
  RegSetValueExW(key, u"Type", 0, REG_DWORD, one.Data(), one.Size());
  RegSetValueExW(key, u"Modules", 0, REG_MULTI_SZ, modules.Data(), modules.Size());
  RegSetValueExW(key, u"State", 0, REG_DWORD, zero.Data(), zero.Size());
  RegCloseKey(key);
}

// Hands one command over; false when it ended within the call.
bool Launch(Dispatcher& dispatcher, NoOpModule& module, Flight& flight, bool withRecord, std::size_t serial) {
  std::unique_ptr<ExecutionEnvironment> environment;
  const CommandDescriptor descriptor(128);
  if (withRecord) {
    // The instance name is the serial in braces, for example serial 7 gives "{7}".
    Post(128, u"{" + Utf8ToUtf16(std::to_string(serial)) + u"}");
    // Each launch posts one record and claims one, so the pending record it takes is normally the
    // one just posted.
    auto record = std::make_unique<ClientExecutionEnvironment>(kBase, FindPendingCommand(kBase, descriptor),
                                                               descriptor, nullptr, &module);
    environment = std::move(record);
  } else {
    environment = std::make_unique<ExecutionEnvironment>(descriptor, nullptr, &module);
  }
  // No count has been taken yet, so a failure here needs only the environment's own destruction.
  if (environment->Initialize(nullptr) != 0) return false;
  auto* command = new Command(std::make_unique<NoOpCommand>(), std::move(environment), &module);
  if (command->Check() != 0) {
    command->Finalize(nullptr);
    FreeCommand(command);
    return false;
  }
  // The count goes up before Execute, because the dispatcher may call CommandDone on another
  // thread before Execute returns.
  flight.Launched();
  ServiceResult result;
  if (dispatcher.Execute(&module, command, result, &flight) != 0) {
    // Execute failed, so the count taken above is given back here.
    flight.CommandDone(nullptr);
    return false;
  }
  return true;
}

double Rate(Dispatcher& dispatcher, NoOpModule& module, std::size_t count, int inFlight, bool withRecords) {
  Flight flight;
  // The serial is static so it keeps counting across Rate calls, which gives each record a unique
  // instance name within the process.
  static std::size_t serial = 0;
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    // With inFlight 1 the commands run strictly one at a time. With 64, the loop waits only while
    // 64 are still running.
    flight.WaitBelow(inFlight);
    if (withRecords) flight.DeleteFinishedRecords();
    // A false result is ignored, so a failed command still counts toward count and the rate.
    Launch(dispatcher, module, flight, withRecords, ++serial);
  }
  // The clock stops only after every command has finished. For example, 1000 commands in 0.5 s
  // give 2000 commands/s.
  flight.WaitBelow(1);
  flight.DeleteFinishedRecords();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(count) / seconds;
}

// Reads the VmRSS line and returns its number in kB; stol skips the spaces and stops at " kB".
// Returns -1 when there is no such line.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Sums the voluntary and nonvoluntary lines, since both contain "ctxt_switches:".
long ContextSwitches(DWORD tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  long total = 0;
  while (std::getline(status, line))
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The single-step run uses commands / 10. The default 100000 gives 10000 one-at-a-time commands.
  const std::size_t commands = argc > 1 ? std::stoul(argv[1]) : 100000;
  // Records are on unless the second argument is exactly "--no-records".
  const bool records = !(argc > 2 && std::string(argv[2]) == "--no-records");
  // Records go to a machine of our own.
  char pattern[] = "/tmp/dusklane-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  // Set before the dispatcher exists and before any record is posted.
  setenv("DUSKLANE_MACHINE_ROOT", pattern, 1);

  NoOpModule module;
  Dispatcher dispatcher;
  if (dispatcher.Initialize(nullptr) != 0) return 1;

  // The warm-up runs first so that first-use costs stay out of the timed runs and out of the
  // baseline memory reading.
  std::printf("warm-up, 64 in flight: %.0f commands/s\n", Rate(dispatcher, module, 1000, 64, false));
  std::fflush(stdout);
  const long afterThousand = ResidentKb();
  std::printf("without records, one at a time: %.0f commands/s\n", Rate(dispatcher, module, commands / 10, 1, false));
  std::printf("without records, 64 in flight:  %.0f commands/s\n", Rate(dispatcher, module, commands, 64, false));
  const long afterAll = ResidentKb();
  // The added count is both timed runs: 100000 + 10000 = 110000 by default.
  std::printf("resident memory: %ld kB after 1,000 commands, %ld kB after %zu more (%+ld kB)\n", afterThousand,
              afterAll, commands + commands / 10, afterAll - afterThousand);

  if (records) {
    // With the default, 100000 / 20 = 5000, which is capped to 2000; with 20000 commands, 1000 are
    // run.
    const std::size_t recorded = std::min<std::size_t>(commands / 20, 2000);
    std::printf("with records, one at a time:    %.0f commands/s\n", Rate(dispatcher, module, recorded, 1, true));
    std::printf("with records, 64 in flight:     %.0f commands/s\n", Rate(dispatcher, module, recorded, 64, true));
  }

  const DWORD monitor = GetThreadId(dispatcher.MonitorThread());
  // The wait lets the monitor settle after the last command before counting starts.
  Sleep(200);
  const long before = ContextSwitches(monitor);
  Sleep(5000);
  const long after = ContextSwitches(monitor);
  std::printf("monitor thread context switches over 5 s with nothing running: %ld\n", after - before);

  dispatcher.Finalize(nullptr);
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing.
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
