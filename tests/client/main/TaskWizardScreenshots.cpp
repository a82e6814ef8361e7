// Takes screenshots of the task wizard's pages on the X display it is given
// (tests/client/screenshots.sh starts a virtual one): the information page
// of a new task and of a recurring one, the power, message, e-mail and
// Wake-on-LAN pages and the machines of a new task; the run-now wizard's
// power page and the abort wizard.
//   client_main_task_wizard_screenshots <output folder>
#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>
#include <memory>

#include "Images_DataModule.h"
#include "ModelStreamRecords.h"
#include "ScreenshotSupport.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TCOMClient_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComRuntime.h"
#include "TClientScheduleStorageController_Unit.h"
#include "TEventEditInfo_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TShowRunTaskWizardRunnable_Unit.h"
#include "TShutdownTaskEditInfo_Unit.h"
#include "TUserShutdownWizardController_Unit.h"
#include "TAbortCmdWizardController_Unit.h"
#include "TWizAbortSelectMachines_Frame.h"
#include "TWizEventInfo_Frame.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupEMailNotifications_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"
#include "Wizard_Form.h"
#include "scheduler/SchedulerStorage.h"

int main(int argc, char** argv) {
  // Checked before QApplication exists, so the count includes any Qt options; exactly one argument
  // is accepted.
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_main_task_wizard_screenshots <output folder>\n");
    return 2;
  }
  QApplication application(argc, argv);
  // A fixed English (UK) locale keeps the dates and numbers on the pages the same on every
  // machine.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  CreateImagesDM();
  // Made absolute once, so every shot path below is built from the same folder.
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  bool ok = true;
  // Owns the schedule storage that every task event below is created in.
  TClientScheduleStorageController storage;
  // A small network: a workgroup of three machines, and a custom group of
  // two of them.
  constexpr int root = 100;  // the server's root, never mirrored
  // COM is set up before the sink objects are created.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
  auto browser = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
  // Each Link gives its own id and then its parent's: PC11 to PC13 hang under WORKGROUP (id 1),
  // which hangs under the root.
  browser->LoadModel(TRecords()
                         .Link(1, root, QStringLiteral("WORKGROUP"), 1)
                         .Link(2, 1, QStringLiteral("PC11"), 3, 11)
                         .Link(3, 1, QStringLiteral("PC12"), 3, 12)
                         .Link(4, 1, QStringLiteral("PC13"), 3, 13)
                         .Value());
  auto grouping = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
  // The group repeats the trailing 11 and 13 of PC11 and PC13, so its two entries match machines
  // of the browser tree.
  grouping->LoadModel(TRecords()
                          .Link(5, root, QStringLiteral("Lab"), 4)
                          .Link(6, 5, QStringLiteral("PC11"), 3, 11)
                          .Link(7, 5, QStringLiteral("PC13"), 3, 13)
                          .Value());

  // A new Reboot task: every page, the machines included.
  {
    // Created but not posted, and opened below as a new task.
    TcxSchedulerEvent* task = storage.GetStorage()->CreateEvent();
    task->SetCaption(QStringLiteral("Reboot (1)"));
    task->SetLocation(QStringLiteral("Lab machines"));
    task->SetMessage(QStringLiteral("Weekly restart after the updates."));
    task->SetStart(EncodeOleDate(2026, 12, 16, 22, 30));
    task->SetCustomFieldValue(QStringLiteral("ActionType"), 1);
    // A new task, not edited as a series; the parameters set after construction replace what it
    // read from the event.
    TEventEditInfo info(true, task, false);
    info.ShutdownParams.EnableTimeout = true;
    info.ShutdownParams.ShowDialog = true;
    info.ShutdownParams.ShowMessage = true;
    info.ShutdownParams.Message = QStringLiteral("The machine restarts in 30 seconds.");
    info.SendMessageParams.Sender = QStringLiteral("IT desk");
    info.SendMessageParams.Message = QStringLiteral("Please save your work.");
    info.EmailParams.OverrideRecipients = true;
    info.EmailParams.SendTo = QStringLiteral("admin@lab.test;desk@lab.test");
    auto made = std::make_unique<TEventShutdownWizardController>(&info);
    // Keeps a pointer to the controller before ownership moves into the form; it stays usable
    // while the wizard lives.
    TEventShutdownWizardController* pages = made.get();
    TWizardForm wizard(QStringLiteral("Create New Scheduled Task"), std::move(made));
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard)) return 1;
    const struct {
      TWizBaseFrame* page;
      const char* file;
    } shots[] = {{pages->InfoPage, "client-task-wizard-information.png"},
                 {pages->ShutdownPage, "client-task-wizard-power.png"},
                 {pages->MessagePage, "client-task-wizard-message.png"},
                 {pages->EMailPage, "client-task-wizard-email.png"},
                 {pages->WOLPage, "client-task-wizard-wake-on-lan.png"},
                 {pages->MachinesPage, "client-task-wizard-machines.png"}};
    // The pages are shown in the table's order, each saved to its own file.
    for (const auto& shot : shots) {
      wizard.ShowPage(shot.page);
      // The machine trees get their models only when the machines page is the one shown.
      if (shot.page == pages->MachinesPage) {
        pages->MachinesPage->tlNetwork->Setup(QStringLiteral("Network Browser"), browser.Get(), nullptr);
        pages->MachinesPage->tlCustomGrouping->Setup(QStringLiteral("Custom Grouping"), grouping.Get(), nullptr);
        pages->MachinesPage->tlNetwork->FullExpand();
        pages->MachinesPage->tlCustomGrouping->FullExpand();
        // Only the custom grouping is checked; the network tree stays unchecked.
        pages->MachinesPage->tlCustomGrouping->CheckAll();
      }
      // Shoot comes first, so it still runs after an earlier failure instead of being skipped by
      // &&.
      ok = shots::Shoot(&wizard, folder + QLatin1Char('/') + QLatin1String(shot.file)) && ok;
    }
    // Closes the wizard without finishing, so the task is not saved.
    wizard.Cancel();
  }
  // An existing recurring task edited as a series: the recurrence text in
  // place of the start, and the type box locked.
  {
    TcxSchedulerEvent* task = storage.GetStorage()->CreateEvent();
    task->SetCaption(QStringLiteral("Evening lock"));
    task->SetStart(EncodeOleDate(2026, 12, 14, 19, 0));
    // Start and finish are the same instant.
    task->SetFinish(task->GetStart());
    TSchedulerRecurrenceInfo rule;
    rule.Kind = TSchedulerRecurrenceKind::Weekly;
    // With Wednesday at bit 1 << 3, as the wizard test reads the days, this rule runs on Monday,
    // Wednesday and Friday; 14 December 2026 is a Monday.
    rule.Days = 2 | 8 | 32;
    // The event becomes a pattern before the rule is attached.
    task->SetEventType(EventTypePattern);
    task->SetRecurrenceInfo(rule);
    task->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    // Posted, so it is opened below as an existing task.
    task->Post();
    // An existing task, edited as a series.
    TEventEditInfo info(false, task, true);
    auto made = std::make_unique<TEventShutdownWizardController>(&info);
    TWizardForm wizard(QStringLiteral("Edit Scheduled Task"), std::move(made));
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard)) return 1;
    ok = shots::Shoot(&wizard, folder + QStringLiteral("/client-task-wizard-recurring.png")) && ok;
    wizard.Cancel();
  }
  // The run-now wizard of Lock Workstation on its power page, and the abort
  // wizard with a workgroup's machines checked.
  {
    TShutdownTaskEditInfo info(true);
    info.ActionType = atLockWorkstation;
    info.ShutdownParams.EnableTimeout = true;
    // The controller goes straight into the form, since none of its pages is touched afterwards.
    TWizardForm wizard(RunTaskWizardCaption(atLockWorkstation), std::make_unique<TUserShutdownWizardController>(&info));
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard)) return 1;
    ok = shots::Shoot(&wizard, folder + QStringLiteral("/client-run-now-wizard-power.png")) && ok;
    wizard.Cancel();
  }
  {
    auto made = std::make_unique<TAbortCmdWizardController>();
    TAbortCmdWizardController* pages = made.get();
    TWizardForm wizard(QStringLiteral("Abort Task Execution"), std::move(made));
    wizard.show();
    // Here the window is exposed before the trees are set up.
    if (!QTest::qWaitForWindowExposed(&wizard)) return 1;
    pages->MachinesPage->tlNetwork->Setup(QStringLiteral("Network Browser"), browser.Get(), nullptr);
    pages->MachinesPage->tlCustomGrouping->Setup(QStringLiteral("Custom Grouping"), grouping.Get(), nullptr);
    pages->MachinesPage->tlNetwork->FullExpand();
    // Only the network tree is checked in the abort wizard.
    pages->MachinesPage->tlNetwork->CheckAll();
    ok = shots::Shoot(&wizard, folder + QStringLiteral("/client-abort-wizard.png")) && ok;
    wizard.Cancel();
  }
  FreeImagesDM();
  return ok ? 0 : 1;
}
