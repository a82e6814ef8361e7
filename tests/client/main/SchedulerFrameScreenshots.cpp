// Takes screenshots of the schedule view's base on the X display it is given
// (tests/client/screenshots.sh starts a virtual one): a week of tasks in the
// Month view with one selected, and the Time Line view.
//   client_main_scheduler_frame_screenshots <output folder>
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <memory>

#include "BaseScheduler_Frame.h"
#include "ScreenshotSupport.h"
#include "TClientScheduleManager_Unit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: client_main_scheduler_frame_screenshots <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  SetSchedulerClock([] { return EncodeOleDate(2025, 3, 12, 9); });
  auto manager = std::make_unique<TClientScheduleManager>();
  manager->Create();
  const int first = DateToDay(QDate(2025, 3, 1));
  const char* captions[] = {"Shut down lab", "Wake up office", "Log off kiosks", "Send notice", "Lock stations"};
  for (int i = 0; i < 20; ++i) {
    TcxSchedulerEvent* event = manager->GetStorageController()->CreateEvent(i + 1);
    const double start = SchedulerTimeToOle(MakeSchedulerTime(first + i * 3 / 2, (8 + i % 10) * 3600000));
    event->SetCaption(QString::fromLatin1(captions[i % 5]));
    event->SetLocation(i % 2 ? QStringLiteral("Building A") : QString());
    event->SetStart(start);
    event->SetFinish(start + 1.0 / 24);
    event->Post();
  }

  TBaseSchedulerFrame frame(nullptr, manager.get());
  frame.Create();
  frame.resize(1200, 720);
  frame.show();
  if (!QTest::qWaitForWindowExposed(&frame)) std::fprintf(stderr, "window not shown\n");
  bool ok = true;
  frame.ChangeView(svMonth);
  frame.Scheduler()->SelectEvent(frame.Scheduler()->GetEvent(5));
  ok &= shots::Shoot(&frame, folder + QStringLiteral("/client-scheduler-frame-month.png"));
  frame.Scheduler()->ClearEventSelection();
  frame.ChangeView(svTimeLine);
  ok &= shots::Shoot(&frame, folder + QStringLiteral("/client-scheduler-frame-timeline.png"));
  return ok ? 0 : 1;
}
