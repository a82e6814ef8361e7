// Takes screenshots of the schedule's own dialogs on the X display it is
// given (tests/client/screenshots.sh starts a virtual one): the recurrence
// dialog of a task and "Go To Date".
//   client_main_schedule_dialogs_screenshots <output folder>
#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QTest>

#include <cstdio>

#include "ScheduleRecurrenceEditor_Form.h"
#include "ScreenshotSupport.h"
#include "SchedulerGoTo_Form.h"
#include "scheduler/SchedulerStorage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_main_schedule_dialogs_screenshots <output folder>\n");
    return 2;
  }
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  bool ok = true;

  // A task on Mondays, Wednesdays and Fridays at 22:00, ten times.
  TcxSchedulerStorage storage;
  TcxSchedulerEvent* task = storage.CreateEvent();
  task->SetStart(EncodeOleDate(2025, 12, 10, 22));
  task->SetFinish(task->GetStart());
  TSchedulerRecurrenceInfo rule;
  rule.Kind = TSchedulerRecurrenceKind::Weekly;
  rule.Days = 2 | 8 | 32;
  rule.Count = 10;
  task->SetEventType(EventTypePattern);
  task->SetRecurrenceInfo(rule);
  InstallScheduleRecurrenceEditor();
  ok = shots::ShootModal(
           [task] {
             bool modified = false;
             ShowRecurrenceEditor(*task, false, modified);
           },
           folder + QStringLiteral("/client-recurrence-editor.png")) &&
       ok;
  ok = shots::ShootModal(
           [] {
             double date = EncodeOleDate(2025, 12, 10);
             int view = 3;
             TSchedulerGoToForm::Execute(nullptr, date, view);
           },
           folder + QStringLiteral("/client-goto-date.png")) &&
       ok;
  return ok ? 0 : 1;
}
