// Timings of the calendar control and the date navigator over the year of
// 10,000 patterns: a Month page and a Time Line page (selected from the
// storage, laid out and painted into an image), paging forward, three
// months of bold days, and the peak resident size. Prints each figure with
// its goal; exits non-zero when a page's task count differs from the
// storage's own count for that span. Runs offscreen unless QT_QPA_PLATFORM
// says otherwise.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>

#include "BenchPatterns.h"
#include "widgets/SchedulerControl.h"
#include "widgets/SchedulerDateNavigator.h"

namespace {

double PeakResidentMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return double(Usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

int Failures = 0;

// The page's tasks against the storage's count for the same span.
int CheckedCount(TSchedulerControl& Control, TcxSchedulerStorage& Storage, const char* What) {
  TSchedulerEventList List;
  Storage.GetEvents(List, Control.SpanStart(), Control.SpanFinish());
  const int shown = Control.GetEventCount();
  if (shown != List.GetCount()) {
    std::printf("FAIL %s: the page holds %d tasks, the storage %d\n", What, shown, List.GetCount());
    ++Failures;
  }
  return shown;
}

void Report(const char* What, double Ms, double Goal) {
  std::printf("%-44s %9.1f ms   (goal <= %.0f ms)%s\n", What, Ms, Goal, Ms <= Goal ? "" : "  OVER");
}

double ElapsedMs(const QElapsedTimer& Timer) { return double(Timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  TcxSchedulerStorage Storage;
  Storage.AddCustomField("ServerID", QMetaType::Int);
  const benchdata::TBenchPatterns Made = benchdata::MakeBenchPatterns(Storage);
  {
    TSchedulerEventList Year;
    Storage.GetEvents(Year, EncodeOleDate(2025, 1, 1), EncodeOleDate(2026, 1, 1));
    std::printf("patterns %d, occurrences in 2025: %d\n", Made.Patterns, Year.GetCount());
  }

  TSchedulerControl Control;
  Control.resize(1280, 800);
  Control.SetFirstDayOfWeek(1);
  Control.show();
  QImage Image;
  QElapsedTimer Timer;

  // Month: March 2025 from Monday is a six-week page.
  const int march = DateToDay(QDate(2025, 3, 15));
  Control.ShowMonth(march);
  Timer.start();
  Control.SetStorage(&Storage);
  Control.RenderTo(Image);
  const double monthFirst = ElapsedMs(Timer);
  std::printf("Month page %s to %s: %d tasks\n", qPrintable(DayToDate(Control.FirstShownDay()).toString(Qt::ISODate)),
              qPrintable(DayToDate(Control.LastShownDay()).toString(Qt::ISODate)),
              CheckedCount(Control, Storage, "Month"));
  Report("Month: first page (select, lay out, paint)", monthFirst, 150);
  double total = 0;
  QDate month = DayToDate(march);
  for (int i = 0; i < 12; ++i) {
    month = month.addMonths(1);
    Timer.restart();
    Control.ShowMonth(DateToDay(month));
    Control.RenderTo(Image);
    total += ElapsedMs(Timer);
    CheckedCount(Control, Storage, "Month forward");
  }
  Report("Month: mean Forward over 12 months", total / 12, 150);

  // Time Line at zoom 1: hours of 50 pixels.
  Control.SetStorage(nullptr);
  Control.SetTimeGridUnitWidth(50);
  Control.ShowTimeGrid(march);
  Timer.restart();
  Control.SetStorage(&Storage);
  Control.RenderTo(Image);
  const double lineFirst = ElapsedMs(Timer);
  std::printf("Time Line page of %d day(s): %d tasks\n", int(Control.ShownDays().size()),
              CheckedCount(Control, Storage, "Time Line"));
  Report("Time Line: first page (select, lay out, paint)", lineFirst, 100);
  total = 0;
  for (int i = 0; i < 30; ++i) {
    Timer.restart();
    Control.ShowTimeGrid(Control.FirstShownDay() + int(Control.ShownDays().size()));
    Control.RenderTo(Image);
    total += ElapsedMs(Timer);
    CheckedCount(Control, Storage, "Time Line forward");
  }
  Report("Time Line: mean Forward over 30 days", total / 30, 100);

  // Three months of the navigator's bold days.
  TSchedulerDateNavigator Navigator;
  Navigator.SetFirstDayOfWeek(1);
  Navigator.resize(Navigator.sizeHint().width() * 3, Navigator.sizeHint().height());
  Navigator.SetFirstDate(march);
  Navigator.SetStorage(&Storage);
  Timer.restart();
  int bold = 0;
  for (int day = Navigator.ShownFirstDay(); day <= Navigator.ShownLastDay(); ++day) bold += Navigator.IsBold(day);
  Report("Navigator: bold days of three months", ElapsedMs(Timer), 50);
  std::printf("  (%d months, %d bold days)\n", Navigator.MonthCount(), bold);

  const double peak = PeakResidentMB();
  std::printf("%-44s %9.1f MB   (goal <= 400 MB)%s\n", "Peak resident", peak, peak <= 400 ? "" : "  OVER");
  return Failures ? 1 : 0;
}
