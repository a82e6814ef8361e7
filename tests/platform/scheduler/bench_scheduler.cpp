// Benchmark of the scheduler storage: expands a year of 10,000 patterns and
// times one recalculation of their reminders. Not run by ctest.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "BenchPatterns.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// Peak resident set size of the whole process so far, in megabytes. ru_maxrss is a high-water
// mark, so it also covers the memory used while the patterns were created, not only the expansion.
double PeakResidentMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return double(Usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  TcxSchedulerStorage Storage;
  // The field must exist before MakeBenchPatterns runs, because it sets "ServerID" on every
  // pattern and exception.
  Storage.AddCustomField("ServerID", QMetaType::Int);
  const benchdata::TBenchPatterns Made = benchdata::MakeBenchPatterns(Storage);

  QElapsedTimer Timer;
  // Only GetEvents is timed; creating the patterns happened before the timer started.
  Timer.start();
  TSchedulerEventList List;
  Storage.GetEvents(List, EncodeOleDate(2025, 1, 1), EncodeOleDate(2026, 1, 1));
  const qint64 ExpandMs = Timer.elapsed();
  std::printf("patterns %d (with exceptions %d), events %d\n", Made.Patterns, Made.WithExceptions,
              Storage.GetEventCount());
  std::printf("expand 2025: %d occurrences, %lld ms, peak resident %.1f MB\n", List.GetCount(),
              static_cast<long long>(ExpandMs), PeakResidentMB());

  // A fixed clock of noon on 1 July 2025 makes the set of due reminders the same on every run.
  SetSchedulerClock([] { return EncodeOleDate(2025, 7, 1, 12); });
  int Alerts = 0;
  TcxSchedulerStorageReminders* Reminders = Storage.GetReminders();
  Reminders->SetOnAlert([&](TSchedulerReminder&, bool& Handled) {
    ++Alerts;
    Handled = true;
  });
  Timer.restart();
  Reminders->SetActive(true);  // one recalculation
  std::printf("reminder recalculation: %lld ms (%d alerts)\n", static_cast<long long>(Timer.elapsed()), Alerts);
  return 0;
}
