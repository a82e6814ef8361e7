// Takes screenshots of the task scheduler frame on the X display it is
// given (tests/client/screenshots.sh starts a virtual one): a week holding
// one task of every action type, one of them selected with its machine
// queue and last run, in the Month view and in the Time Line view.
//   client_main_task_scheduler_frame_screenshots <output folder>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "ClientRegistrations_Unit.h"
#include "Images_DataModule.h"
#include "ResultRunRecord.h"
#include "ScreenshotSupport.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TCOMClient_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "widgets/Grid.h"
#include "com/ComRuntime.h"
#include "db/DBEngine.h"

namespace {

// The results manager on a cache of the program's own.
class TLocalResults : public TClientExecutionResultsManager {
 public:
  // Keeps only a reference; main declares the cache database before this manager, so the database
  // is destroyed after it.
  explicit TLocalResults(db::TDBDatabase& Database) : FDatabase(Database) {}

 protected:
  // Hands the manager the database passed in, so the run records written in main land in the
  // temporary cache.
  db::TDBDatabase& CacheDatabase() override { return FDatabase; }

 private:
  db::TDBDatabase& FDatabase;
};

// The frame with the queue above standing for every task's.
class TShownFrame : public TShutdownSchedulerFrame {
 public:
  using TShutdownSchedulerFrame::TShutdownSchedulerFrame;

 protected:
  // Reports the data database as open, so the frame goes on without one.
  bool IsDataDatabaseOpen() const override { return true; }
  // Succeeds for any task without loading anything, which leaves the queue filled in main as the
  // one the frame shows.
  bool LoadMachineQueue(int) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // QApplication is built first and may take its own options out of argc and argv, so only the
  // arguments left over are checked here.
  if (argc < 2) {
    std::fprintf(stderr, "usage: client_main_task_scheduler_frame_screenshots <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  RegisterClientClasses();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
  CreateImagesDM();
  // Fixes "now" at 09:00 on Wednesday 12 March 2025, inside the week from Monday 10 March that the
  // tasks fill, so every run gives the same pictures.
  SetSchedulerClock([] { return EncodeOleDate(2025, 3, 12, 9); });

  // The folder and the cache tables in it are new on each run and are removed with the folder when
  // main returns.
  QTemporaryDir cacheFolder;
  db::TDBDatabase cache(QStringLiteral("ScreenshotResults"));
  cache.SetDirectory(cacheFolder.path());
  TExecutionResultCachedDBProvider().CreateTables(cache);
  TLocalResults results(cache);
  results.GetDisplayController()->SetLinkWithScheduler(false);
  results.NewResults(2, clienttest::RunRecord(1, EncodeOleDate(2025, 3, 5, 7), 4), QVariant());
  // Two run records a week apart, 5 and 11 March at 07:00, so the later one, the day before the
  // fixed clock, is the last run.
  results.NewResults(2, clienttest::RunRecord(2, EncodeOleDate(2025, 3, 11, 7), 4, 1, 1), QVariant());

  // One queue of five machines in two groups.
  TServerMachineQueueModelSink queue;
  TOleSerializationStream records;
  // Six values per machine, in the order LoadModel reads them; ids run from 1 to 5, so LAB-01
  // writes 1, -1, 3, "LAB-01", 101, "LAB".
  const char* machines[][2] = {{"LAB-01", "LAB"}, {"LAB-02", "LAB"}, {"LAB-03", "LAB"}, {"DESK-07", "OFFICE"},
                               {"DESK-11", "OFFICE"}};
  int id = 0;
  for (const auto& machine : machines) {
    records.WriteInteger(++id);
    records.WriteInteger(-1);
    records.WriteInteger(3);
    records.WriteWideString(QString::fromLatin1(machine[0]));
    records.WriteInteger(100 + id);
    records.WriteWideString(QString::fromLatin1(machine[1]));
  }
  QVariant data;
  records.SaveToVariant(data);
  queue.LoadModel(data);

  auto manager = std::make_unique<TClientScheduleManager>();
  // Create must run before the storage controller is asked for events.
  manager->Create();
  const int first = DateToDay(QDate(2025, 3, 10));
  for (int type = 0; type < ActionTypeCount; ++type) {
    TcxSchedulerEvent* event = manager->GetStorageController()->CreateEvent(type);
    // type % 5 picks Monday to Friday and the hour is 8 plus the type: type 0 starts Monday at
    // 08:00 and type 7 Wednesday at 15:00; each task lasts one hour, 1/24 of a day.
    const double start = SchedulerTimeToOle(MakeSchedulerTime(first + type % 5, (8 + type) * 3600000));
    // The caption built here is what the selection loop below matches on.
    event->SetCaption(QString::fromUtf16(ActionTypeNames[type]) + QStringLiteral(" task"));
    event->SetStart(start);
    event->SetFinish(start + 1.0 / 24);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), type);
    event->SetCustomFieldValue(QStringLiteral("ShutdownEnableTimeout"), true);
    event->SetCustomFieldValue(QStringLiteral("ShutdownTimeOut"), 60);
    event->SetCustomFieldValue(QStringLiteral("ShutdownShowDialog"), true);
    event->SetCustomFieldValue(QStringLiteral("ShutdownAllowCancel"), true);
    event->Post();
  }

  // The manager, results and queue are declared earlier, so they outlive the frame that points at
  // them.
  TShownFrame frame(nullptr, manager.get(), &results, &queue);
  frame.Create();
  frame.resize(1280, 760);
  frame.show();
  // A window that is not exposed is only reported; the shots are still taken and alone decide the
  // exit code.
  if (!QTest::qWaitForWindowExposed(&frame)) std::fprintf(stderr, "window not shown\n");
  bool ok = true;
  // The anchor is set before the view change, so the Month view opens on March 2025.
  frame.SetAnchorDate(first);
  frame.ChangeView(svMonth);
  // Selects every event captioned "Log Off task".
  for (int i = 0; i < frame.Scheduler()->GetEventCount(); ++i)
    if (frame.Scheduler()->GetEvent(i)->GetCaption() == QStringLiteral("Log Off task"))
      frame.Scheduler()->SelectEvent(frame.Scheduler()->GetEvent(i));
  // Lets pending events run before the queue row is selected.
  QTest::qWait(50);
  // Picks the first child row under top-level row 0 of the queue model.
  frame.MachineQueueView()->TreeView()->selectionModel()->select(
      frame.MachineQueueView()->Model()->index(0, 0, frame.MachineQueueView()->Model()->index(0, 0)),
      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // With &= the second shot is still taken after a failed first one, and any failure makes main
  // return 1.
  ok &= shots::Shoot(&frame, folder + QStringLiteral("/client-task-scheduler-frame-month.png"));
  frame.ChangeView(svTimeLine);
  ok &= shots::Shoot(&frame, folder + QStringLiteral("/client-task-scheduler-frame-timeline.png"));
  return ok ? 0 : 1;
}
