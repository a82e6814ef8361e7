// The run-now, abort and add-to-queue wizards in this process, offscreen:
// the payloads of their server calls, the record each action sends, the
// page each wizard opens on and the buttons it offers; and every wizard of
// the console walked by keyboard.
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
#include "ClientTestProcess.h"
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
#include "TClientNetworkManager_Unit.h"
#include "CustomGroupingWizard_Unit.h"
#include "ModelStreamRecords.h"
#include "NetworkWizards_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TWizBaseSelectMachinesEx_Frame.h"
#include "WizAddManually_Frame.h"
#include "Wizard_Form.h"
#include "widgets/ModalResult.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

namespace {

constexpr int kServerRoot = 100;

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

// Every wizard of the console, each walked from its first page with what a
// person fills in on the way: PC1 is selected in the window's network view
// (so that the machine pages start with it checked), a message gets its
// text, a manual machine its name.
class EveryWizard : public RunNowWizards {
 protected:
  void SetUp() override {
    RunNowWizards::SetUp();
    test::StartClientProcess({.Classes = false});
    TClientNetworkManager::CreateInstance();
    // Entire Network > WORKGROUP > PC1, PC2.
    TClientNetworkManager::Instance()->NetworkBrowserSink()->LoadModel(TRecords()
                                                                          .Link(1, kServerRoot, "Entire Network", 0)
                                                                          .Link(2, 1, "WORKGROUP", 1)
                                                                          .Link(3, 2, "PC1", 3, 301)
                                                                          .Link(4, 2, "PC2", 3, 302)
                                                                          .Value());
    SetMachineViewSelectionSource([] { return TMachineViewSelection{false, {3}}; });
  }
  void TearDown() override {
    form.reset();
    SetMachineViewSelectionSource({});
    TClientNetworkManager::DestroyInstance();
  }
  static TBaseServerModelNode* Node(int ID) {
    return TClientNetworkManager::Instance()->NetworkBrowserSink()->GetContainer()->FindByID(ID);
  }

  struct Case {
    QString caption;
    std::function<std::unique_ptr<TBaseWizardController>()> make;
    // Per page, in the order Next shows them; "*" marks a line whose whole
    // text is selected, so that what is typed at once replaces it.
    QStringList focus;
  };
  std::vector<Case> Cases() {
    auto runNow = [this](TActionType Type) {
      infos.push_back(std::make_unique<TShutdownTaskEditInfo>(true));
      infos.back()->ActionType = Type;
      return std::make_unique<TUserShutdownWizardController>(infos.back().get());
    };
    auto task = [this](TActionType Type, bool IsNew) {
      TcxSchedulerEvent* event = storage.GetStorage()->CreateEvent();
      event->SetCaption(QStringLiteral("Night"));
      event->SetCustomFieldValue(QStringLiteral("ActionType"), int(Type));
      if (!IsNew) {
        event->SetCustomFieldValue(QStringLiteral("SessionID"), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        event->Post();
      }
      infos.push_back(std::make_unique<TEventEditInfo>(IsNew, event, false));
      return std::make_unique<TEventShutdownWizardController>(static_cast<TEventEditInfo*>(infos.back().get()));
    };
    const QStringList power = {"cbEnableTimeout", "TreeList", "cbOverrideNotifications"};
    std::vector<Case> cases;
    for (TActionType type : {atShutdown, atReboot, atLogOff, atLockDevices, atHibernate, atSleep, atLockWorkstation})
      cases.push_back({RunTaskWizardCaption(type), [=] { return runNow(type); }, power});
    cases.push_back({RunTaskWizardCaption(atUnlockDevices), [=] { return runNow(atUnlockDevices); },
                     {"TreeList", "cbOverrideNotifications"}});
    cases.push_back({RunTaskWizardCaption(atWakeOnLAN), [=] { return runNow(atWakeOnLAN); },
                     {"btnNext", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({RunTaskWizardCaption(atSendMessage), [=] { return runNow(atSendMessage); },
                     {"edSender*", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"New Scheduled Shutdown", [=] { return task(atShutdown, true); },
                     {"edName*", "cbEnableTimeout", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"New Scheduled Lock Workstation", [=] { return task(atLockWorkstation, true); },
                     {"edName*", "cbEnableTimeout", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"New Scheduled Message", [=] { return task(atSendMessage, true); },
                     {"edName*", "edSender*", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"New Scheduled Wake On LAN", [=] { return task(atWakeOnLAN, true); },
                     {"edName*", "btnNext", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"New Scheduled Unlock", [=] { return task(atUnlockDevices, true); },
                     {"edName*", "TreeList", "cbOverrideNotifications"}});
    cases.push_back({"Edit Scheduled Task", [=] { return task(atReboot, false); },
                     {"edName*", "cbEnableTimeout", "cbOverrideNotifications"}});
    cases.push_back({"Abort Task Execution", [] { return std::make_unique<TAbortCmdWizardController>(); }, {"TreeList"}});
    cases.push_back({"Add to Operation Queue", [] { return std::make_unique<TAddMachinesToQueueWizardController>(); },
                     {"TreeList"}});
    cases.push_back({"Network Enumeration Wizard", [] { return std::make_unique<TEnumerationWizardController>(); },
                     {"btnNext", "rbScanNetwork", "rbEnumerateAll"}});
    cases.push_back({"Scan Network",
                     [] { return std::make_unique<TScanNetworkWizardController>(QList<TBaseServerModelNode*>()); },
                     {"rbEnumerateAll"}});
    cases.push_back({"Add Machines",
                     [] { return std::make_unique<TAddManuallyWizardController>(QList<TBaseServerModelNode*>{Node(2)}); },
                     {"cbGroupName"}});
    cases.push_back({"Add to Custom Grouping",
                     [] {
                       return std::make_unique<TAddToCustomGroupingWizardController>(
                           QList<TBaseServerModelNode*>{Node(3)}, QStringList{"Servers", "Lab"}, QStringLiteral("Lab"));
                     },
                     {"cbGroupName"}});
    return cases;
  }

  // Whether the page wants something filled in before it goes on, and
  // what a person fills in there.
  static bool WantsInput(TWizBaseFrame* Page) {
    if (auto* message = qobject_cast<TWizSetupSendMessageOperationFrame*>(Page))
      return message->meMessage->toPlainText().isEmpty();
    if (auto* manual = qobject_cast<TWizAddManuallyFrame*>(Page)) return manual->edHostName->text().isEmpty();
    return false;
  }
  static void Fill(TWizBaseFrame* Page) {
    if (!WantsInput(Page)) return;
    if (auto* message = qobject_cast<TWizSetupSendMessageOperationFrame*>(Page))
      message->meMessage->setPlainText(QStringLiteral("Please save your work."));
    if (auto* manual = qobject_cast<TWizAddManuallyFrame*>(Page)) manual->edHostName->setText(QStringLiteral("PC9"));
  }

  // Shows the case's wizard, active, on its first page.
  void Open(const Case& c) {
    ASSERT_NO_FATAL_FAILURE(Show(c.make(), c.caption));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  TClientScheduleStorageController storage;
  std::vector<std::unique_ptr<TShutdownTaskEditInfo>> infos;
};

// Every page of every wizard opens with the focus on its first control
// that takes input, so that Return at once neither cancels nor finishes; a
// page with nothing to enter gives it to Next. A line it opens on has its
// text selected, on the first page too, which shows before the window is
// active. The focus is named by each page shown in turn, Next taking the
// wizard on to its last page.
TEST_F(EveryWizard, EveryPageOpensWithTheFocusOnItsFirstControlThatTakesInput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.caption.toStdString());
    ASSERT_NO_FATAL_FAILURE(Open(c));
    QStringList focus;
    for (;;) {
      QWidget* focused = QApplication::focusWidget();
      QString name = focused ? focused->objectName() : QStringLiteral("(none)");
      auto* line = qobject_cast<QLineEdit*>(focused);
      if (line && !line->text().isEmpty() && line->selectedText() == line->text()) name += QLatin1Char('*');
      focus << name;
      // Shown as after a Tab: a check box's focus frame is drawn.
      EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));
      Fill(form->CurrentPage);
      TWizBaseFrame* page = form->CurrentPage;
      if (!form->btnNext->isVisible() || !form->btnNext->isEnabled()) break;
      form->Next();
      if (form->CurrentPage == page) break;
    }
    EXPECT_EQ(focus, c.focus) << focus.join(QLatin1Char(',')).toStdString();
    form.reset();
  }
}

// Return pressed at once on every page, where the page put the focus, goes
// on to the next page while Next is on and presses Finish (or OK) only on
// the last page: nothing is run or created before the last page shows.
// Return from a control the page needs filled first does nothing.
TEST_F(EveryWizard, ReturnWalksEveryWizardPageByPageAndFinishesOnlyOnItsLastPage) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.caption.toStdString());
    ASSERT_NO_FATAL_FAILURE(Open(c));
    QStringList pages;
    for (int step = 0; form->isVisible() && step < 10; ++step) {
      TWizBaseFrame* page = form->CurrentPage;
      pages << page->objectName();
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      if (WantsInput(page)) {
        // Not yet: the key stays on the page and ends nothing.
        QTest::keyClick(focused, Qt::Key_Return);
        ASSERT_TRUE(form->isVisible()) << page->objectName().toStdString();
        EXPECT_EQ(form->CurrentPage, page);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        Fill(page);
      }
      // The message's own box keeps Return for a new line.
      if (auto* message = qobject_cast<TWizSetupSendMessageOperationFrame*>(page)) {
        QTest::keyClick(message->meMessage, Qt::Key_Return);
        ASSERT_TRUE(form->isVisible());
        EXPECT_EQ(form->CurrentPage, page);
        EXPECT_EQ(message->meMessage->toPlainText().split(QLatin1Char('\n')).size(), 2)
            << message->meMessage->toPlainText().toStdString();
      }
      const bool last = !form->btnNext->isVisible() || !form->btnNext->isEnabled();
      TWizBaseFrame* next = last ? nullptr : page->GetNextPage();
      ASSERT_TRUE(last || next) << page->objectName().toStdString();
      QTest::keyClick(focused, Qt::Key_Return);
      if (last) {
        EXPECT_FALSE(form->isVisible()) << "Return on the last page finishes: " << page->objectName().toStdString();
        EXPECT_EQ(form->result(), mrOk);
      } else {
        ASSERT_TRUE(form->isVisible()) << "finished on " << page->objectName().toStdString();
        ASSERT_EQ(form->CurrentPage, next) << page->objectName().toStdString();
      }
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(pages.size(), c.focus.size()) << pages.join(QLatin1Char(',')).toStdString();
    form.reset();
  }
}

}  // namespace
