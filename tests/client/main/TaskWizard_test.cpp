// The task wizard in this process, offscreen: its pages over a working
// event of a schedule storage, the links between them, what each page lets
// the administrator do and what it writes back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include "DialogTestSupport.h"
#include "EditTask_Unit.h"
#include "ScheduleRecurrenceEditor_Form.h"
#include "TClientScheduleManager_Unit.h"
#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TClientScheduleStorageController_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TEventEditInfo_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TWizEventInfo_Frame.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupEMailNotifications_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"
#include "Wizard_Form.h"
#include "scheduler/SchedulerStorage.h"
#include "scheduler/SchedulerTime.h"

namespace {

// Field names used both by the Task helper and by the checks on what the wizard writes back.
const QString SessionIDName = QStringLiteral("SessionID");
const QString ActionTypeName = QStringLiteral("ActionType");

class TaskWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // English (UK) dates, as in the "08/05/2030" checked further down.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  }
  // An empty clock undoes any fixed time a test set, so it does not carry into the next test.
  void TearDown() override { SetSchedulerClock({}); }

  // A task event of the storage: posted for an existing task; ActionType
  // -1 leaves the type Null.
  TcxSchedulerEvent* Task(bool Posted, int ActionType, const QString& Caption = QStringLiteral("Night")) {
    TcxSchedulerEvent* event = storage.GetStorage()->CreateEvent();
    event->SetCaption(Caption);
    // Start and finish are both 09:00 on Wednesday 8 May 2030.
    event->SetStart(EncodeOleDate(2030, 5, 8, 9, 0));
    event->SetFinish(EncodeOleDate(2030, 5, 8, 9, 0));
    if (ActionType >= 0) event->SetCustomFieldValue(ActionTypeName, ActionType);
    if (Posted) {
      // Only posted tasks get this session id; the type-change test compares against the same
      // value.
      event->SetCustomFieldValue(SessionIDName, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
      event->Post();
    }
    return event;
  }
  // Opens the wizard on Event as EditTask would.
  void Open(TcxSchedulerEvent* Event, bool IsNew, bool EditSeries = false) {
    // The fixture owns the edit info and the form, while controller is a plain pointer into the
    // form taken before ownership moves; the tests reset the form before opening the next one.
    info = std::make_unique<TEventEditInfo>(IsNew, Event, EditSeries);
    auto made = std::make_unique<TEventShutdownWizardController>(info.get());
    controller = made.get();
    form = std::make_unique<TWizardForm>(QStringLiteral("Edit Scheduled Task"), std::move(made));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Waits up to 5 seconds for a current page, since the tests read the pages right after Open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CurrentPage != nullptr; }, 5000));
  }
  void Finish() {
    // Asserting first makes a disabled Finish fail the test, because clicking a disabled
    // QPushButton does nothing.
    ASSERT_TRUE(form->btnFinish->isEnabled());
    form->btnFinish->click();
  }

  TClientScheduleStorageController storage;
  std::unique_ptr<TEventEditInfo> info;
  TEventShutdownWizardController* controller = nullptr;
  std::unique_ptr<TWizardForm> form;
};

TEST_F(TaskWizard, TheTypeBoxIsOpenOnlyForANewUntypedTask) {
  struct {
    bool posted;
    int type;
    bool enabled;
  } cases[] = {{false, -1, true}, {false, atReboot, false}, {true, atLogOff, false}};
  // Only a new task with no type (-1) gets an open box; the box always lists 10 types, and an
  // untyped task starts on value 0, hence std::max(type, 0).
  for (const auto& c : cases) {
    Open(Task(c.posted, c.type), !c.posted);
    EXPECT_EQ(controller->InfoPage->cbType->isEnabled(), c.enabled) << c.posted << " " << c.type;
    EXPECT_EQ(controller->InfoPage->cbType->count(), 10);
    EXPECT_EQ(controller->InfoPage->cbType->currentData().toInt(), std::max(c.type, 0));
    form.reset();
  }
}

TEST_F(TaskWizard, ATypeChangeOfAnExistingTaskGivesItANewSession) {
  const QString old = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
  // The stored task carries the session id given by Task.
  TcxSchedulerEvent* stored = Task(true, atReboot);
  // The wizard edits a working copy; the type box is open for the change.
  for (bool change : {false, true}) {
    TcxSchedulerEvent* copy = storage.GetStorage()->CreateEvent();
    // The wizard edits a copy of the stored task, not the stored task itself.
    copy->Assign(*stored);
    Open(copy, false);
    // The box is locked for an existing task, so it is opened here to allow the change.
    controller->InfoPage->cbType->setEnabled(true);
    // A comment change in both runs makes Modified true whether or not the type changes.
    controller->InfoPage->edComment->setText(QStringLiteral("weekly"));
    if (change) controller->InfoPage->cbType->setCurrentIndex(TaskTypeBoxValues().indexOf(atShutdown));
    Finish();
    EXPECT_TRUE(info->Modified);
    const QString session = copy->GetCustomFieldValue(SessionIDName).toString();
    if (change) {
      // A new type brings a new session id, braced and upper-case; without a type change the old
      // one is kept.
      EXPECT_NE(session, old);
      EXPECT_TRUE(session.startsWith('{') && session.endsWith('}') && session == session.toUpper())
        << session.toStdString();
      EXPECT_EQ(copy->GetCustomFieldValue(ActionTypeName).toInt(), atShutdown);
    } else {
      EXPECT_EQ(session, old);
    }
    form.reset();
    // The form goes first, then the copy is removed, so the next run starts from a fresh copy.
    copy->Delete();
  }
}

TEST_F(TaskWizard, TheInformationPageLeadsToTheSettingsOfTheType) {
  struct {
    int type;
    bool isNew;
    const char* next;
  } cases[] = {
      {atShutdown, true, "WizSetupShutdownOperationFrame"},
      {atHibernate, false, "WizSetupShutdownOperationFrame"},
      {atUnlockDevices, true, "WizEventSelectMachinesFrame"},
      {atUnlockDevices, false, "WizSetupEMailNotificationsFrame"},
      {atWakeOnLAN, true, "WizWOLInfoFrame"},
      {atSendMessage, false, "WizSetupSendMessageOperationFrame"},
  };
  // Shutdown and Hibernate lead to the power page; Unlock Devices has no settings page and goes to
  // the machines of a new task or to e-mail for an existing one.
  for (const auto& c : cases) {
    Open(Task(!c.isNew, c.type), c.isNew);
    TWizBaseFrame* next = controller->InfoPage->GetNextPage();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->objectName(), QLatin1String(c.next)) << c.type << " " << c.isNew;
    // The settings pages lead to the machines of a new task, else to the
    // e-mail page, which ends the wizard.
    if (next != controller->MachinesPage && next != controller->EMailPage) {
      EXPECT_EQ(next->GetNextPage()->objectName(),
                QLatin1String(c.isNew ? "WizEventSelectMachinesFrame" : "WizSetupEMailNotificationsFrame"));
    }
    // Only a new task has a machines page, and it always leads to the e-mail page.
    EXPECT_EQ(controller->MachinesPage != nullptr, c.isNew);
    if (controller->MachinesPage) {
      EXPECT_EQ(controller->MachinesPage->GetNextPage(), controller->EMailPage);
    }
    form.reset();
  }
  Open(Task(false, atShutdown), true);
  // atAbort and the out-of-range 11 have no settings page, so GetNextPage throws instead of
  // returning.
  for (int type : {int(atAbort), 11}) {
    info->ActionType = static_cast<TActionType>(type);
    try {
      controller->InfoPage->GetNextPage();
      ADD_FAILURE() << type;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), QStringLiteral("Cannot get settings page for command.")) << type;
    }
  }
  // Set back to a type with a settings page before the fixture destroys the form.
  info->ActionType = atShutdown;
}

TEST_F(TaskWizard, ThePowerPageOffersTheDialogOnlyAfterAWait) {
  Open(Task(false, atReboot), true);
  TWizSetupShutdownOperationFrame* page = controller->ShutdownPage;
  // For Reboot the information page leads straight to the power page.
  form->Next();
  ASSERT_EQ(form->CurrentPage, page);
  // The spin box's inner line edit is used to type raw text, an empty one included, which setValue
  // could not produce.
  auto* text = page->seTimeOut->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(page->cbShowDialog->isEnabled()) << "no wait";
  page->cbEnableTimeout->setChecked(true);
  EXPECT_TRUE(page->seTimeOut->isEnabled());
  EXPECT_TRUE(page->cbShowDialog->isEnabled());
  // An empty or zero timeout disables the dialog box again, even with the wait on.
  for (const char* typed : {"", "0"}) {
    text->setText(QString::fromLatin1(typed));
    EXPECT_FALSE(page->cbShowDialog->isEnabled()) << '"' << typed << '"';
  }
  text->setText(QStringLiteral("45"));
  EXPECT_TRUE(page->cbShowDialog->isEnabled());
  // Allow Cancel opens only with Show Dialog, and the message edit only with Show Message.
  EXPECT_FALSE(page->cbAllowCancel->isEnabled());
  page->cbShowDialog->setChecked(true);
  EXPECT_TRUE(page->cbAllowCancel->isEnabled());
  EXPECT_FALSE(page->meMessage->isEnabled());
  page->cbShowMessage->setChecked(true);
  EXPECT_TRUE(page->meMessage->isEnabled());
  page->meMessage->setPlainText(QString(300, QLatin1Char('x')));
  // 300 typed characters are cut to 255.
  EXPECT_EQ(page->meMessage->toPlainText().size(), 255);
  // form->Finish is called directly, without the button check of the fixture's Finish.
  form->Finish();
  EXPECT_TRUE(info->ShutdownParams.EnableTimeout);
  EXPECT_EQ(info->ShutdownParams.TimeOut, 45);
  EXPECT_TRUE(info->ShutdownParams.ShowDialog);
  EXPECT_TRUE(info->ShutdownParams.ShowMessage);
  form.reset();

  // Forcing applications to close belongs to the actions that end a session.
  for (int type = 0; type < ActionTypeCount; ++type) {
    // Abort is skipped because it has no settings page.
    if (type == atAbort) continue;
    Open(Task(false, type), true);
    // Activate prepares the page without navigating to it.
    controller->ShutdownPage->Activate();
    // Only Shutdown, Reboot and Log Off show the force box.
    const bool offered = type == atShutdown || type == atReboot || type == atLogOff;
    EXPECT_EQ(!controller->ShutdownPage->cbForceOperation->isHidden(), offered) << type;
    form.reset();
  }
}

TEST_F(TaskWizard, TheEMailPageTakesAddressListsAndLocksTheRecipientsUnlessOverridden) {
  // An existing Unlock Devices task goes from the information page straight to e-mail.
  Open(Task(false, atUnlockDevices), false);
  TWizSetupEMailNotificationsFrame* page = controller->EMailPage;
  form->Next();
  ASSERT_EQ(form->CurrentPage, page);
  // All three address boxes are locked until the recipients are overridden.
  EXPECT_FALSE(page->edSendTo->isEnabled());
  EXPECT_FALSE(page->edSendCc->isEnabled());
  EXPECT_FALSE(page->edSendBcc->isEnabled());
  page->cbOverrideRecipients->setChecked(true);
  for (QLineEdit* edit : {page->edSendTo, page->edSendCc, page->edSendBcc}) EXPECT_TRUE(edit->isEnabled());
  struct {
    const char* to;
    bool valid;
  } cases[] = {{"a@b.test;c@d.test", true}, {"a@b", false}, {"a@b.test; c@d.test;", true}, {"", true}};
  // Lists separated by semicolons pass, with spaces or a trailing semicolon too; "a@b" fails and
  // an empty list passes; the Finish button follows CanFinish each time.
  for (const auto& c : cases) {
    page->edSendTo->setText(QString::fromLatin1(c.to));
    EXPECT_EQ(page->CanFinish(), c.valid) << c.to;
    EXPECT_EQ(form->btnFinish->isEnabled(), c.valid) << c.to;
  }
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), QStringLiteral("Dusklane can send notification messages "
                                                                           "just after task execution regarding the "
                                                                           "mailbox configuration and specified settings."));
  page->edSendTo->setText(QStringLiteral("a@b.test;c@d.test"));
  // Turning the override off locks the boxes but keeps their text, which is still saved as SendTo.
  page->cbOverrideRecipients->setChecked(false);
  EXPECT_FALSE(page->edSendTo->isEnabled());
  EXPECT_FALSE(page->cbEnable->isEnabled());
  // The notification override opens cbEnable alone; the machine-results box stays disabled.
  page->cbOverrideNotifications->setChecked(true);
  EXPECT_TRUE(page->cbEnable->isEnabled());
  EXPECT_FALSE(page->cbIncludeMachineResults->isEnabled());
  Finish();
  EXPECT_TRUE(info->EmailParams.OverrideNotifications);
  EXPECT_FALSE(info->EmailParams.OverrideRecipients);
  EXPECT_EQ(info->EmailParams.SendTo, QStringLiteral("a@b.test;c@d.test"));
}

TEST_F(TaskWizard, TheMachinesOfANewTaskMayStayEmpty) {
  Open(Task(false, atReboot), true);
  TWizEventSelectMachinesFrame* page = controller->MachinesPage;
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetAllowEmptySelection());
  // Two Next steps: information, then power, then machines.
  form->Next();
  form->Next();
  ASSERT_EQ(form->CurrentPage, page);
  EXPECT_TRUE(form->btnNext->isEnabled());
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_EQ(page->Decorator->GetTitleLabel()->text(), QStringLiteral("Choose Machines for Machine Queue"));
  // The same page refuses an empty selection where one is needed.
  page->SetAllowEmptySelection(false);
  EXPECT_FALSE(form->btnNext->isEnabled());
  EXPECT_FALSE(form->btnFinish->isEnabled());
  page->SetAllowEmptySelection(true);
  Finish();
  // Finishing with nothing checked leaves Machines empty.
  EXPECT_TRUE(info->Machines.isEmpty());
}

TEST_F(TaskWizard, TheMessagePageWantsASenderAndAMessage) {
  Open(Task(false, atSendMessage), true);
  form->Next();
  TWizSetupSendMessageOperationFrame* page = controller->MessagePage;
  ASSERT_EQ(form->CurrentPage, page);
  // With no sender, Next is disabled and the description shows the error.
  page->edSender->setText(QString());
  EXPECT_FALSE(form->btnNext->isEnabled());
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), QStringLiteral("The 'Sender' field should be nonempty."));
  page->edSender->setText(QStringLiteral("IT desk"));
  // Nor an empty message, blanks alone included.
  page->meMessage->setPlainText(QStringLiteral(" \n "));
  EXPECT_FALSE(form->btnNext->isEnabled());
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), QStringLiteral("The 'Message' field should be nonempty."));
  page->meMessage->setPlainText(QStringLiteral("Please save your work."));
  EXPECT_TRUE(form->btnNext->isEnabled());
  EXPECT_NE(page->lblDescription->text().indexOf(QStringLiteral("use 'Close message dialog after the following period "
                                                                "of time' option")),
            -1);
  Finish();
  EXPECT_EQ(info->SendMessageParams.Sender, QStringLiteral("IT desk"));
  EXPECT_EQ(info->SendMessageParams.Message, QStringLiteral("Please save your work."));
}

// A changed sender alone is a change of an existing task.
TEST_F(TaskWizard, ANewSenderAloneIsSaved) {
  TcxSchedulerEvent* stored = Task(true, atSendMessage);
  // Sender and message are read from these custom fields into the page.
  stored->SetCustomFieldValue(QStringLiteral("SendMsgSender"), QStringLiteral("IT desk"));
  stored->SetCustomFieldValue(QStringLiteral("SendMsgMessage"), QStringLiteral("Please save your work."));
  Open(stored, false);
  form->Next();
  ASSERT_EQ(form->CurrentPage, controller->MessagePage);
  EXPECT_EQ(controller->MessagePage->edSender->text(), QStringLiteral("IT desk"));
  // Only the sender changes; Modified must still become true.
  controller->MessagePage->edSender->setText(QStringLiteral("Help desk"));
  Finish();
  EXPECT_TRUE(info->Modified);
  EXPECT_EQ(info->SendMessageParams.Sender, QStringLiteral("Help desk"));
}

TEST_F(TaskWizard, AnUnchangedWizardChangesNothingAndTextIsShownPlain) {
  // Markup in caption and location must appear exactly as typed.
  TcxSchedulerEvent* stored = Task(true, atLogOff, QStringLiteral("<b>Night</b>"));
  stored->SetLocation(QStringLiteral("<i>lab</i>"));
  Open(stored, false);
  EXPECT_EQ(controller->InfoPage->edName->text(), QStringLiteral("<b>Night</b>"));
  EXPECT_EQ(controller->InfoPage->edComment->text(), QStringLiteral("<i>lab</i>"));
  // The recurrence label is set to plain text, so markup in it is not rendered.
  EXPECT_EQ(controller->InfoPage->lblRecurrence->textFormat(), Qt::PlainText);
  Finish();
  // Finishing without edits leaves Modified false.
  EXPECT_FALSE(info->Modified);
}

// The buffer's values go to the task fields and come back unchanged.
TEST_F(TaskWizard, TheBufferRoundTripsThroughTheTaskFields) {
  TcxSchedulerEvent* event = Task(false, -1);
  {
    // A new untyped task; Save writes the buffer into the event before info goes out of scope.
    TEventEditInfo info(true, event, false);
    // ActionTypeFixed is false for a task with no type and true once the loaded event has one.
    EXPECT_FALSE(info.ActionTypeFixed);
    info.ActionType = atSendMessage;
    info.ShutdownParams.EnableTimeout = true;
    info.ShutdownParams.TimeOut = 77;
    info.ShutdownParams.Message = QStringLiteral("bye");
    info.SendMessageParams.Sender = QStringLiteral("desk");
    info.SendMessageParams.AutoClose = false;
    info.SendMessageParams.AutoCloseTimeout = 12;
    info.EmailParams.MachineResultTypes = mrtErrorsOnly;
    info.EmailParams.SendBcc = QStringLiteral("x@y.test");
    info.Save();
  }
  EXPECT_EQ(event->GetCustomFieldValue(ActionTypeName).toInt(), atSendMessage);
  TEventEditInfo loaded(false, event, false);
  EXPECT_TRUE(loaded.ActionTypeFixed);
  EXPECT_EQ(loaded.ActionType, atSendMessage);
  EXPECT_TRUE(loaded.ShutdownParams.EnableTimeout);
  EXPECT_EQ(loaded.ShutdownParams.TimeOut, 77);
  EXPECT_EQ(loaded.ShutdownParams.Message, QStringLiteral("bye"));
  EXPECT_EQ(loaded.SendMessageParams.Sender, QStringLiteral("desk"));
  EXPECT_FALSE(loaded.SendMessageParams.AutoClose);
  EXPECT_EQ(loaded.SendMessageParams.AutoCloseTimeout, 12);
  EXPECT_EQ(loaded.EmailParams.MachineResultTypes, mrtErrorsOnly);
  EXPECT_EQ(loaded.EmailParams.SendBcc, QStringLiteral("x@y.test"));
}

TEST_F(TaskWizard, DefaultNamesCountPerBaseName) {
  struct {
    int type;
    const char* caption;
    const char* base;
  } cases[] = {{-1, "New Task (1)", "Task"}, {atReboot, "Reboot (1)", "Reboot"}, {atSendMessage, "Send Message (1)",
                                                                                    "Send Message"}};
  for (const auto& c : cases) {
    // An empty caption lets AssignDefaultTaskName fill it: "New Task" with base "Task" for an
    // untyped task, the type's name otherwise; each base is new in the storage, so every number is
    // 1.
    TcxSchedulerEvent* event = Task(false, c.type, QString());
    QString base;
    int number = -1;
    ASSERT_TRUE(AssignDefaultTaskName(event, base, number));
    EXPECT_EQ(event->GetCaption(), QLatin1String(c.caption));
    EXPECT_EQ(base, QLatin1String(c.base));
    EXPECT_EQ(number, 1);
  }
  TcxSchedulerEvent* named = Task(false, atReboot, QStringLiteral("Mine"));
  QString base;
  int number = 0;
  // A task that already has a caption keeps it, and the call returns false.
  EXPECT_FALSE(AssignDefaultTaskName(named, base, number));
  EXPECT_EQ(named->GetCaption(), QStringLiteral("Mine"));
}

// A recurring task of the storage at 08:00 whose rule is Rule.
TcxSchedulerEvent* Series(TClientScheduleStorageController& Storage, double Start,
                          const TSchedulerRecurrenceInfo& Rule) {
  // Start and finish are equal, and the event becomes a pattern before its rule is set.
  TcxSchedulerEvent* event = Storage.GetStorage()->CreateEvent();
  event->SetStart(Start);
  event->SetFinish(Start);
  event->SetEventType(EventTypePattern);
  event->SetRecurrenceInfo(Rule);
  return event;
}

TEST_F(TaskWizard, CompletionIsAskedOfRecurringTasksOnly) {
  try {
    // A plain event is not a pattern, so the check throws.
    IsRecurrenceCompleted(Task(false, atReboot));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Cannot check recurrence completion for non pattern events."));
  }
  const double now = EncodeOleDate(2026, 12, 14, 10, 0);
  // The clock is fixed at 10:00 on Monday 14 December 2026; a count of -1 sets no end, so that
  // series never completes.
  SetSchedulerClock([now] { return now; });
  struct {
    double start;
    int count;
    std::optional<int> finish;
    bool completed;
  } cases[] = {
      // Ten daily runs from 1 December: the last on the 10th.
      {EncodeOleDate(2026, 12, 1, 8, 0), 10, {}, true},
      // Twenty: the 14th at 08:00 has started, the 15th not.
      {EncodeOleDate(2026, 12, 1, 8, 0), 20, {}, false},
      // Fourteen runs at 11:00: the last is today, still to come.
      {EncodeOleDate(2026, 12, 1, 11, 0), 14, {}, false},
      {EncodeOleDate(2026, 12, 1, 8, 0), -1, {}, false},
      // Until a day: done once that whole day has passed.
      {EncodeOleDate(2026, 12, 1, 8, 0), 0, DateToDay(QDate(2026, 12, 13)), true},
      {EncodeOleDate(2026, 12, 1, 8, 0), 0, DateToDay(QDate(2026, 12, 14)), false},
      // Not begun yet.
      {EncodeOleDate(2026, 12, 20, 8, 0), 1, {}, false},
  };
  for (const auto& c : cases) {
    TSchedulerRecurrenceInfo rule;
    rule.Count = c.count;
    // The count cases leave FinishDate empty; the until cases pair a count of 0 with a finish day.
    rule.FinishDate = c.finish;
    TcxSchedulerEvent* event = Series(storage, c.start, rule);
    // The streamed count tells the failing case apart.
    EXPECT_EQ(IsRecurrenceCompleted(event), c.completed) << c.count;
    event->Delete();
  }
}

// A series that began in the past keeps its start, count and exceptions
// when it is saved; the occurrences already passed are marked done.
TEST_F(TaskWizard, SavingAPassedSeriesMovesItsDismissDateNotItsStart) {
  // The series began at 08:00 on 10 November 2026 with a default rule.
  const double start = EncodeOleDate(2026, 11, 10, 8, 0);
  const int today = DateToDay(QDate(2026, 12, 14));
  struct {
    int hour;
    int dismiss;
  } cases[] = {{7, today - 2}, {9, today - 1}};
  // At 07:00 today's 08:00 run has not started and DismissDate is today-2; at 09:00 it has, and
  // DismissDate is today-1.
  for (const auto& c : cases) {
    const double now = EncodeOleDate(2026, 12, 14, c.hour, 0);
    SetSchedulerClock([now] { return now; });
    TcxSchedulerEvent* event =
        Series(storage, start, TSchedulerRecurrenceInfo{});
    AdjustRecurrenceStart(event);
    // The start stays where the series began.
    EXPECT_EQ(event->GetStart(), start) << c.hour;
    ASSERT_NE(event->GetRecurrenceInfo(), nullptr);
    EXPECT_EQ(event->GetRecurrenceInfo()->DismissDate, c.dismiss) << c.hour;
    // The default rule's open count of -1 is kept.
    EXPECT_EQ(event->GetRecurrenceInfo()->Count, -1);
    event->Delete();
  }
  // Ten daily runs begun five days ago stay ten.
  const double now = EncodeOleDate(2026, 12, 14, 9, 0);
  SetSchedulerClock([now] { return now; });
  TSchedulerRecurrenceInfo ten;
  ten.Count = 10;
  TcxSchedulerEvent* counted = Series(storage, EncodeOleDate(2026, 12, 9, 8, 0), ten);
  AdjustRecurrenceStart(counted);
  EXPECT_EQ(counted->GetStart(), EncodeOleDate(2026, 12, 9, 8, 0));
  EXPECT_EQ(counted->GetRecurrenceInfo()->Count, 10);
  // Ten daily runs from 9 December still end on the 18th after the call.
  EXPECT_EQ(RecurrenceFinishDay(*counted->GetRecurrenceInfo(), counted->GetStart(), counted->GetFinish()),
            DateToDay(QDate(2026, 12, 18)));
  // A series still to begin is left alone.
  TcxSchedulerEvent* future = Series(storage, EncodeOleDate(2027, 1, 1, 8, 0), TSchedulerRecurrenceInfo{});
  AdjustRecurrenceStart(future);
  // A series that has not begun gets no dismiss date.
  EXPECT_FALSE(future->GetRecurrenceInfo()->DismissDate.has_value());
}

// A new recurring task opens with the recurrence dialog, which offers a
// weekly rule on the start's day; Cancel in the wizard then leaves it
// unsent.
TEST_F(TaskWizard, ANewRecurringTaskOpensWithItsRecurrenceOnItsStartsDay) {
  // The editor, the manager class and its instance are set up before EditTask is called.
  InstallScheduleRecurrenceEditor();
  RegisterScheduleManagerClass<TClientScheduleManager>();
  TBaseScheduleManager::CreateInstance();
  TClientScheduleManager* manager = ClientScheduleManager();
  ASSERT_NE(manager, nullptr);
  TcxSchedulerEvent* event = manager->CreateControlEvent();
  const double wednesday = EncodeOleDate(2030, 5, 8, 9, 30);
  event->SetStart(wednesday);
  event->SetFinish(wednesday);
  QString title, header;
  std::optional<TSchedulerRecurrenceInfo> offered;
  bool wizardSeen = false;
  // EditTask runs its dialogs modally and returns only when they close, so a 5 ms timer inspects
  // and drives whichever modal window is active.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* editor = qobject_cast<TScheduleRecurrenceEditorForm*>(modal)) {
      // offered is set on the first pass, so the editor is read and accepted only once.
      if (offered) return;
      title = editor->windowTitle();
      header = editor->DialogDecorator()->GetTitleLabel()->text();
      offered = editor->GetRecurrenceInfo();
      // OK accepts the offered rule unchanged.
      editor->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    } else if (auto* wizard = qobject_cast<TWizardForm*>(modal); wizard && offered && !wizardSeen) {
      // The page takes the dialog's answer once the dialog is gone.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<TSchedulerRecurrenceEditor*>(window)) return;
      wizardSeen = true;
      auto* page = qobject_cast<TWizEventInfoFrame*>(wizard->CurrentPage);
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(page->pnRecurrence->isVisibleTo(page));
      // Wednesday 8 May 2030 in the UK date format, and the default name of a first untyped task.
      EXPECT_EQ(page->lblRecurrence->text(), QStringLiteral("Occurs every Wednesday effective 08/05/2030 at 09:30."));
      EXPECT_EQ(page->edName->text(), QStringLiteral("New Task (1)"));
      // Cancelling the wizard makes EditTask return false.
      wizard->Cancel();
    }
  });
  poll.start(5);
  EXPECT_FALSE(EditTask(event, true));
  poll.stop();
  EXPECT_TRUE(wizardSeen);
  EXPECT_EQ(title, QStringLiteral("Edit Task Recurrence"));
  EXPECT_EQ(header, QStringLiteral("Recurrence Information"));
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->Kind, TSchedulerRecurrenceKind::Weekly);
  EXPECT_EQ(offered->Periodicity, 1);
  // The rule offered is weekly on Wednesday, bit 1 << 3, with no end.
  EXPECT_EQ(offered->Days, 1 << 3);
  EXPECT_EQ(offered->Count, -1);
  EXPECT_EQ(event->GetEventType(), EventTypePattern);
  // Nothing reached the storage, since the wizard was cancelled.
  EXPECT_EQ(manager->GetStorageController()->GetEventCount(), 0);
  event->Delete();
  // Destroys the manager instance created above, so it does not outlive this test.
  TBaseScheduleManager::DestroyInstance();
}

}  // namespace
