// client-model-bench: how long the client's mirrors take for large models,
// each line with its goal.
//   client-model-bench
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "BenchProcess.h"
#include "ClientRegistrations_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TestFolders.h"
#include "com/ComRuntime.h"

namespace {

// Id range of the network model and of the server log stream, and the number of groups the
// machines are spread over.
constexpr int kEntries = 100000;
constexpr int kGroups = 100;

// A goal is met when the value is at or below it; the result is returned so callers can combine
// several with &=.
bool Report(const char* What, double Value, double Goal, const char* Unit) {
  const bool met = Value <= Goal;
  std::printf("%-58s %8.1f %s   goal %6.0f %s   %s\n", What, Value, Unit, Goal, Unit, met ? "met" : "MISSED");
  return met;
}

// The calling thread's processor time in ms: beside the wall time, the
// figure a busy machine does not inflate.
double ThreadCpuMs() {
  // CLOCK_THREAD_CPUTIME_ID measures only this thread; seconds * 1e3 + nanoseconds / 1e6 gives
  // milliseconds.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The VmRSS line gives kB: substr(6) leaves something like " 51234 kB", stod skips the leading
// blank and stops before "kB", and dividing by 1024 gives MB. Returns 0 where the file or the line
// is missing.
double ResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Field order of one entry as the sink reads it; machines (type 3) carry two more fields, a fixed
// integer and a fixed address text.
void Entry(TOleSerializationStream& S, int ID, int Parent, int Type, const QString& Name) {
  S.WriteInteger(ID);
  S.WriteInteger(Parent);
  S.WriteInteger(Type);
  S.WriteWideString(Name);
  S.WriteWideString(QString());
  S.WriteInteger(1);
  if (Type == 3) {
    S.WriteInteger(0x0C00007F);
    S.WriteWideString(QStringLiteral("00-1A-2B-3C-4D-5E"));
  }
}

QVariant Value(const TOleSerializationStream& S) {
  QVariant v;
  S.SaveToVariant(v);
  return v;
}

// The network (1), kGroups groups (2..) and machines spread over them,
// machines first so that every parent comes late.
QVariant EntriesModel() {
  // Machines have ids 102..100000 and parents 2 + id % 100, in 2..101; id 102, for example, goes
  // under group 4. Groups come next, then the network.
  TOleSerializationStream s;
  for (int id = kGroups + 2; id <= kEntries; ++id)
    Entry(s, id, 2 + id % kGroups, 3, QStringLiteral("MACHINE-%1").arg(id));
  for (int g = 0; g < kGroups; ++g) Entry(s, 2 + g, 1, 1, QStringLiteral("GROUP-%1").arg(g));
  Entry(s, 1, -1, 0, QStringLiteral("Network"));
  return Value(s);
}

// What the server hands over for an empty cache: kResults runs and three
// machine details for each, one in three without a description.
constexpr int kResults = 100000;
constexpr int kDetailsPerResult = 3;

// Each result holds its id, a value cycling over 1..50, a date of 46000 + id / 1000 days and six
// integers, the third of which is the detail count. Detail k is k seconds (k / 86400 days) after
// its run, and machine names repeat every 5000.
void ResultStreams(QVariant& Results, QVariant& Details) {
  TOleSerializationStream results, details;
  for (int id = 1; id <= kResults; ++id) {
    results.WriteInteger(id);
    results.WriteInteger(1 + id % 50);
    results.WriteDouble(46000 + id / 1000.0);
    for (int value : {id % 7, id % 4, kDetailsPerResult, id % 2, id % 3, 0}) results.WriteInteger(value);
    for (int k = 0; k < kDetailsPerResult; ++k) {
      details.WriteInteger(id);
      details.WriteDouble(46000 + id / 1000.0 + k / 86400.0);
      details.WriteWideString(QStringLiteral("WORKGROUP"));
      details.WriteWideString(QStringLiteral("MACHINE-%1").arg((id * kDetailsPerResult + k) % 5000));
      details.WriteInteger(k);
      details.WriteWideString(k == 0 ? QString() : QStringLiteral("The machine answered %1.").arg(k));
    }
  }
  results.SaveToVariant(Results);
  details.SaveToVariant(Details);
}

// The client's own databases and log, on a machine root of its own.
bool CacheAndFileLog() {
  // Runs on a machine root of its own, so the file log and cache start empty; if Initialize fails,
  // the application is freed and the check counts as missed.
  bool met = true;
  test::ScopedMachineRoot machine;
  RegisterClientClasses();
  auto* app = CreateApplication<TDusklaneApplication>();
  if (!app->Initialize()) {
    std::fprintf(stderr, "the client's application object did not initialize\n");
    FreeApplication();
    return false;
  }
  TClientLogManager* log = ClientLogManager();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < 10000; ++i)
    log->Log(QStringLiteral("Benchmark"), QStringLiteral("File log line %1 of the benchmark.").arg(i), crcSuccess, -1);
  met &= Report("10,000 file-log lines", timer.nsecsElapsed() / 1e6, 2000, "ms");

  QVariant results, details;
  ResultStreams(results, details);
  {
    // Scoped so that the cache is closed before FreeApplication.
    TClientDataAppDataBase cache;
    cache.Open(ClientDataCacheName, app->UserDataFolder + QStringLiteral("\\CachedData\\Bench"), false);
    db::TDBDatabase& database = cache.Database();
    timer.restart();
    // The highest server id already cached; it is read again after storing to show how many runs
    // were added.
    const int above = TExecutionResultCachedDBProvider::MaxCachedServerID(database);
    TExecutionResultCachedDBProvider::StoreResults(database, results, details);
    met &= Report("100,000 results and 300,000 details into an empty cache", timer.nsecsElapsed() / 1e6, 10000, "ms");
    std::printf("  (above server id %d; %d runs cached)\n", above,
                TExecutionResultCachedDBProvider::MaxCachedServerID(database));
    cache.Close();
  }
  FreeApplication();
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 for a failed start, so it is not confused with 1 for a missed goal.
  const std::unique_ptr<QApplication> app = StartBenchProcess(argc, argv);
  if (!app) return 2;
  bool met = true;

  // Built before timing starts, so only LoadModel is measured.
  const QVariant model = EntriesModel();
  ComPtr<TServerNetworkEntriesModelSink> entries(NewInterfacedObject<TServerNetworkEntriesModelSink>());
  // The resident size taken before the load; the difference after the load approximates the
  // mirror's own memory.
  const double before = ResidentMB();
  QElapsedTimer timer;
  const double cpu = ThreadCpuMs();
  timer.start();
  entries->LoadModel(model);
  met &= Report("bulk load of 100,000 entries, parents last", timer.nsecsElapsed() / 1e6, 1000, "ms");
  std::printf("  (processor time %.1f ms)\n", ThreadCpuMs() - cpu);
  met &= Report("  resident memory of the process after it", ResidentMB(), 200, "MB");
  std::printf("  (the mirror itself: %.1f MB)\n", ResidentMB() - before);

  TOleSerializationStream updated;
  for (int i = 0; i < 1000; ++i) {
    // Ids from 102 to 102 + 999 * 97 = 97005, all within range, keeping their parents, so only the
    // names change.
    const int id = kGroups + 2 + i * 97;
    Entry(updated, id, 2 + id % kGroups, 3, QStringLiteral("RENAMED-%1").arg(id));
  }
  for (int i = 0; i < 100; ++i) {
    // Ids from 50100 to 53763 in steps of 37, each given parent 2 + (id + 1) % 100, one group
    // along from its own, so each entry moves.
    const int id = kGroups + 50000 + i * 37;
    Entry(updated, id, 2 + (id + 1) % kGroups, 3, QStringLiteral("MOVED-%1").arg(id));
  }
  const QVariant changes = Value(updated);
  timer.restart();
  entries->ApplyChanges(QVariant(), changes, QVariant());
  met &= Report("one callback of 1,000 updates and 100 moves", timer.nsecsElapsed() / 1e6, 50, "ms");

  TOleSerializationStream log;
  // Entries come in tens: an id ending in 1 is a root, and the others point to id - id % 10 + 1,
  // so 17 goes under 11 while 20 goes under 21. Kinds cycle over 0..3, and dates rise by 1/1000
  // day per id.
  for (int id = 1; id <= kEntries; ++id) {
    log.WriteInteger(id);
    log.WriteInteger(id % 10 == 1 ? -1 : id - id % 10 + 1);
    log.WriteWideString(QStringLiteral("Operation"));
    log.WriteInteger(id % 4);
    log.WriteWideString(QStringLiteral("Message %1").arg(id));
    log.WriteDouble(46000 + id / 1000.0);
  }
  ComPtr<TServerLogModelSink> serverLog(NewInterfacedObject<TServerLogModelSink>());
  serverLog->LoadModel(Value(log));
  timer.restart();
  // Only kind bit 2 passes, from date 46050 on, which means ids of at least 50000 with id % 4 ==
  // 2, plus the ancestors of those entries.
  serverLog->SetFilter(0b0100, 46050);
  met &= Report("server log mirror filter rebuild over 100,000 entries", timer.nsecsElapsed() / 1e6, 200, "ms");
  std::printf("  (%d entries shown)\n", serverLog->GetNodeCount());

  met &= CacheAndFileLog();
  // Exit code 0 only when every goal was met.
  return met ? 0 : 1;
}
