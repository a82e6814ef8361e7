// Benchmark of the scheduler storage: expands a year of 10,000 patterns and
// times one recalculation of their reminders. Not run by ctest.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

#include "scheduler/SchedulerStorage.h"

namespace {

double PeakResidentMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return double(Usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  std::mt19937 Random(20250101);
  auto Pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };

  TcxSchedulerStorage Storage;
  Storage.AddCustomField("ServerID", QMetaType::Int);
  const int FirstDay2024 = DateToDay(QDate(2024, 1, 1));
  int Made = 0;
  int WithExceptions = 0;
  auto Add = [&](TSchedulerRecurrenceInfo Info) {
    switch (Made % 3) {
      case 0:
        Info.Count = -1;
        break;
      case 1:
        Info.Count = Pick(10, 400);
        break;
      default:
        Info.Count = 0;
        Info.FinishDate = DateToDay(QDate(2025, 1, 1)) + Pick(0, 730);
        break;
    }
    double Start = SchedulerTimeToOle(MakeSchedulerTime(FirstDay2024 + Pick(0, 365), Pick(0, 23) * 3600000));
    TcxSchedulerEvent* Pattern = Storage.CreateEvent();
    Pattern->SetEventType(EventTypePattern);
    Pattern->SetStart(Start);
    Pattern->SetFinish(Start + 1.0 / 48);
    Pattern->SetRecurrenceInfo(Info);
    Pattern->SetReminder(true);
    Pattern->SetCustomFieldValue("ServerID", ++Made);
    Pattern->Post();
    if (WithExceptions < 1000 && Made % 10 == 0) {
      ++WithExceptions;
      for (int Type : {EventTypeException, EventTypeCustom}) {
        TcxSchedulerEvent* E = Storage.CreateEvent();
        E->Assign(*Pattern);
        E->SetPattern(Pattern);
        E->SetEventType(Type);
        E->SetRecurrenceIndex(Type == EventTypeException ? 2 : 5);
        E->Post();
      }
    }
  };

  Storage.BeginUpdate();
  for (int i = 0; i < 2500; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Daily;
    if (i < 1000)
      Info.DayType = RecurrenceDayTypeWeekday;
    else
      Info.Periodicity = Pick(1, 3);
    Add(Info);
  }
  for (int i = 0; i < 3000; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Weekly;
    Info.Periodicity = Pick(1, 2);
    Info.Days = std::uint8_t(Pick(1, 127));
    Add(Info);
  }
  for (int i = 0; i < 3000; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Monthly;
    Info.Periodicity = Pick(1, 3);
    if (i < 1500) {
      Info.Index = Pick(1, 31);
    } else {
      Info.DayType = Pick(1, 10);
      Info.Index = Pick(1, 5);
    }
    Add(Info);
  }
  for (int i = 0; i < 1500; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Yearly;
    Info.Periodicity = Pick(1, 12);
    Info.DayType = Pick(0, 10);
    Info.Index = Info.DayType == 0 ? Pick(1, 31) : Pick(1, 5);
    Add(Info);
  }
  Storage.EndUpdate();

  QElapsedTimer Timer;
  Timer.start();
  TSchedulerEventList List;
  Storage.GetEvents(List, EncodeOleDate(2025, 1, 1), EncodeOleDate(2026, 1, 1));
  const qint64 ExpandMs = Timer.elapsed();
  std::printf("patterns %d (with exceptions %d), events %d\n", Made, WithExceptions, Storage.GetEventCount());
  std::printf("expand 2025: %d occurrences, %lld ms, peak resident %.1f MB\n", List.GetCount(),
              static_cast<long long>(ExpandMs), PeakResidentMB());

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
