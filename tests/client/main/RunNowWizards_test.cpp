// The run-now, abort and add-to-queue wizards in this process, offscreen:
// the payloads of their server calls, the record each action sends, the
// page each wizard opens on and the buttons it offers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "ClientSchedulePayloads_Unit.h"
#include "DialogTestSupport.h"
#include "TAbortCmdWizardController_Unit.h"
#include "TAddMachinesToQueueWizardController_Unit.h"
#include "TClientScheduleStorageController_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TEventEditInfo_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TShowRunTaskWizardRunnable_Unit.h"
#include "TShutdownTaskEditInfo_Unit.h"
#include "TUserShutdownWizardController_Unit.h"
#include "TWizAbortSelectMachines_Frame.h"
#include "TWizAddMachinesToQueue_Frame.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupEMailNotifications_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"
#include "Wizard_Form.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

namespace {

QByteArray Bytes(const QVariant& Payload) { return VarIsNull(Payload) ? QByteArray() : Payload.toByteArray(); }

template <typename T>
QByteArray RecordBytes(const T& Record) {
  TOleSerializationStream stream;
  Record.SaveToStream(stream);
  QVariant data;
  stream.SaveToVariant(data);
  return Bytes(data);
}

TEmailParams Email() {
  TEmailParams email;
  email.OverrideNotifications = true;
  email.Enable = true;
  email.MachineResultTypes = mrtErrorsOnly;
  email.SendTo = QStringLiteral("ops@corp.test");
  return email;
}

TEST(RunNowPayloads, TheActionComesFirstThenItsRecordThenTheMail) {
  const TEmailParams email = Email();
  const QByteArray mail = RecordBytes(email);

  // Wake On LAN has no record: the mail follows the type directly.
  EXPECT_EQ(Bytes(RemoteActionPayload(atWakeOnLAN, nullptr, email)), QByteArray::fromHex("06000000") + mail);

  TSendMessageParams message;
  message.Sender = QStringLiteral("IT desk");
  message.Message = QStringLiteral("Lunch is served.");
  message.AutoCloseTimeout = 45;
  TShutdownParams power;
  power.EnableTimeout = true;
  power.TimeOut = 60;
  power.ShowDialog = true;
  struct {
    int type;
    const TBaseTaskParams* record;
    QByteArray recordBytes;
    const char* head;
  } cases[] = {{atSendMessage, &message, RecordBytes(message), "0A000000"},
               {atShutdown, &power, RecordBytes(power), "00000000"}};
  for (const auto& c : cases) {
    const QVariant payload = RemoteActionPayload(c.type, c.record, email);
    EXPECT_EQ(Bytes(payload), QByteArray::fromHex(c.head) + c.recordBytes + mail) << c.type;
    // The server reads it back field by field, to the last byte.
    TOleSerializationStream read;
    read.LoadFromVariant(payload);
    EXPECT_EQ(read.ReadInteger(), c.type);
    std::unique_ptr<TBaseTaskParams> record = CreateTaskParams(c.type);
    record->LoadFromStream(read);
    TEmailParams readMail;
    readMail.LoadFromStream(read);
    EXPECT_EQ(read.GetPosition(), read.GetSize()) << c.type;
    EXPECT_EQ(readMail.SendTo, email.SendTo);
    EXPECT_EQ(readMail.MachineResultTypes, mrtErrorsOnly);
    if (c.type == atSendMessage) {
      EXPECT_EQ(static_cast<TSendMessageParams&>(*record).Message, message.Message);
      EXPECT_EQ(static_cast<TSendMessageParams&>(*record).AutoCloseTimeout, 45);
    } else {
      EXPECT_EQ(static_cast<TShutdownParams&>(*record).TimeOut, 60);
      EXPECT_TRUE(static_cast<TShutdownParams&>(*record).ShowDialog);
    }
  }
}

TEST(RunNowPayloads, EachActionSendsTheRecordOfItsKind) {
  TShutdownTaskEditInfo info(true);
  enum { None, Power, Message } expected[ActionTypeCount] = {Power, Power, Power, Power, None, None,
                                                            None,  Power, Power, Power, Message};
  for (int type = 0; type < ActionTypeCount; ++type) {
    info.ActionType = static_cast<TActionType>(type);
    const TBaseTaskParams* record = RunNowActionParams(info);
    const TBaseTaskParams* want = expected[type] == Power     ? static_cast<const TBaseTaskParams*>(&info.ShutdownParams)
                                  : expected[type] == Message ? &info.SendMessageParams
                                                              : nullptr;
    EXPECT_EQ(record, want) << type;
  }
}

class RunNowWizards : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }

  // Shows Controller's wizard and waits for its first page.
  void Show(std::unique_ptr<TBaseWizardController> Controller, const QString& Caption) {
    form = std::make_unique<TWizardForm>(Caption, std::move(Controller));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CurrentPage != nullptr; }, 5000));
  }

  std::unique_ptr<TWizardForm> form;
};

TEST_F(RunNowWizards, EachActionOpensOnItsSettingsAndGoesThroughTheMachinesToTheMail) {
  struct {
    TActionType type;
    const char* caption;
    const char* first;
  } cases[] = {
      {atLockWorkstation, "Lock Workstation Wizard", "WizSetupShutdownOperationFrame"},
      {atReboot, "Reboot Wizard", "WizSetupShutdownOperationFrame"},
      {atLockDevices, "Lock Devices Wizard", "WizSetupShutdownOperationFrame"},
      {atUnlockDevices, "Unlock Devices Wizard", "WizEventSelectMachinesFrame"},
      {atWakeOnLAN, "Wake On LAN Wizard", "WizWOLInfoFrame"},
      {atSendMessage, "Send Message Wizard", "WizSetupSendMessageOperationFrame"},
  };
  for (const auto& c : cases) {
    TShutdownTaskEditInfo info(true);
    info.ActionType = c.type;
    auto made = std::make_unique<TUserShutdownWizardController>(&info);
    TUserShutdownWizardController* controller = made.get();
    ASSERT_NO_FATAL_FAILURE(Show(std::move(made), RunTaskWizardCaption(c.type)));
    EXPECT_EQ(form->windowTitle(), QLatin1String(c.caption));
    EXPECT_EQ(form->CurrentPage->objectName(), QLatin1String(c.first)) << c.caption;
    EXPECT_FALSE(form->btnBack->isHidden());
    // The settings lead to the machines, the machines to the mail, which
    // ends the wizard.
    if (form->CurrentPage != controller->MachinesPage) {
      EXPECT_EQ(form->CurrentPage->GetNextPage(), controller->MachinesPage) << c.caption;
    }
    EXPECT_EQ(controller->MachinesPage->GetNextPage(), controller->EMailPage);
    EXPECT_EQ(controller->EMailPage->GetNextPage(), nullptr);
    // No machine is checked: the wizard goes neither on nor to its end.
    EXPECT_FALSE(controller->MachinesPage->GetAllowEmptySelection());
    if (form->CurrentPage == controller->MachinesPage) {
      EXPECT_FALSE(form->btnNext->isEnabled()) << c.caption;
      EXPECT_FALSE(form->btnFinish->isEnabled()) << c.caption;
    } else {
      // A message needs its text before it goes on.
      if (form->CurrentPage == controller->MessagePage) {
        EXPECT_FALSE(form->btnNext->isEnabled()) << c.caption;
        controller->MessagePage->meMessage->setPlainText(QStringLiteral("Please save your work."));
      }
      EXPECT_TRUE(form->btnNext->isEnabled()) << c.caption;
      EXPECT_FALSE(form->btnFinish->isEnabled()) << c.caption;
      form->Next();
      EXPECT_EQ(form->CurrentPage, controller->MachinesPage);
      EXPECT_FALSE(form->btnNext->isEnabled()) << c.caption;
      EXPECT_FALSE(form->btnFinish->isEnabled()) << c.caption;
    }
    form.reset();
  }
}

TEST_F(RunNowWizards, AbortAndAddToQueueAreOnePageWithOkAndCancel) {
  struct {
    bool abort;
    const char* caption;
    const char* title;
  } cases[] = {
      {true, "Abort Task Execution", "Select Machines to Abort remote tasks running on"},
      {false, "Add to Operation Queue", "Choose Machines for Machine Queue"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TBaseWizardController> controller;
    if (c.abort)
      controller = std::make_unique<TAbortCmdWizardController>();
    else
      controller = std::make_unique<TAddMachinesToQueueWizardController>();
    EXPECT_EQ(controller->GetWizardStyle(), wsOkCancel);
    ASSERT_NO_FATAL_FAILURE(Show(std::move(controller), QLatin1String(c.caption)));
    EXPECT_EQ(form->Controller()->PageCount(), 1);
    auto* page = static_cast<TWizBaseShutdownSelectMachines*>(form->CurrentPage);
    EXPECT_EQ(page->Decorator->GetTitleLabel()->text(), QLatin1String(c.title));
    EXPECT_TRUE(form->btnNext->isHidden());
    EXPECT_TRUE(form->btnBack->isHidden());
    if (c.abort) {
      EXPECT_FALSE(page->CanGoNext());
    }
    // Nothing checked: OK stays off and the header says why.
    EXPECT_FALSE(form->btnFinish->isEnabled()) << c.caption;
    EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(),
              QStringLiteral("At least one machine should be checked to continue."));
    form.reset();
  }
}

// Every page of every wizard opens with the focus on its first control
// that takes input, so that Return at once neither cancels nor finishes; a
// page with nothing to enter gives it to Next. The focus is named by each
// page shown in turn, Next taking the wizard on until a page that cannot go
// on without machines (none are offered here).
TEST_F(RunNowWizards, EveryPageOpensWithTheFocusOnItsFirstControlThatTakesInput) {
  TClientScheduleStorageController storage;
  std::vector<std::unique_ptr<TShutdownTaskEditInfo>> infos;
  auto runNow = [&](TActionType Type) {
    infos.push_back(std::make_unique<TShutdownTaskEditInfo>(true));
    infos.back()->ActionType = Type;
    return std::make_unique<TUserShutdownWizardController>(infos.back().get());
  };
  auto newTask = [&](TActionType Type) {
    TcxSchedulerEvent* event = storage.GetStorage()->CreateEvent();
    event->SetCaption(QStringLiteral("Night"));
    event->SetCustomFieldValue(QStringLiteral("ActionType"), int(Type));
    infos.push_back(std::make_unique<TEventEditInfo>(true, event, false));
    return std::make_unique<TEventShutdownWizardController>(static_cast<TEventEditInfo*>(infos.back().get()));
  };
  struct {
    const char* caption;
    std::function<std::unique_ptr<TBaseWizardController>()> make;
    QStringList focus;  // per page, in the order Next shows them
  } cases[] = {
      {"Lock Workstation Wizard",
       [&] { return runNow(atLockWorkstation); },
       {"cbEnableTimeout", "TreeList"}},
      {"Send Message Wizard", [&] { return runNow(atSendMessage); }, {"edSender", "TreeList"}},
      {"Wake On LAN Wizard", [&] { return runNow(atWakeOnLAN); }, {"btnNext", "TreeList"}},
      {"Unlock Devices Wizard", [&] { return runNow(atUnlockDevices); }, {"TreeList"}},
      {"New Scheduled Shutdown",
       [&] { return newTask(atShutdown); },
       {"edName", "cbEnableTimeout", "TreeList", "cbOverrideNotifications"}},
      {"New Scheduled Message",
       [&] { return newTask(atSendMessage); },
       {"edName", "edSender", "TreeList", "cbOverrideNotifications"}},
      {"Abort Task Execution", [] { return std::make_unique<TAbortCmdWizardController>(); }, {"TreeList"}},
      {"Add to Operation Queue",
       [] { return std::make_unique<TAddMachinesToQueueWizardController>(); },
       {"TreeList"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    ASSERT_NO_FATAL_FAILURE(Show(c.make(), QLatin1String(c.caption)));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QStringList focus;
    for (;;) {
      QWidget* focused = QApplication::focusWidget();
      focus << (focused ? focused->objectName() : QStringLiteral("(none)"));
      // Shown as after a Tab: a check box's focus frame is drawn.
      EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));
      if (auto* message = qobject_cast<TWizSetupSendMessageOperationFrame*>(form->CurrentPage))
        message->meMessage->setPlainText(QStringLiteral("Please save your work."));
      TWizBaseFrame* page = form->CurrentPage;
      if (!form->btnNext->isVisible() || !form->btnNext->isEnabled()) break;
      form->Next();
      if (form->CurrentPage == page) break;
    }
    EXPECT_EQ(focus, c.focus) << focus.join(QLatin1Char(',')).toStdString();
    form.reset();
  }
}

}  // namespace
