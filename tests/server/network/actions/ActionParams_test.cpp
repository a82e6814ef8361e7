// Action parameters: what each action type's parameter object reads from a
// run-now record, a task's custom fields or the preferences, and the strings
// it hands to the agent in the module's order.
#include <gtest/gtest.h>

#include <memory>

#include "ActionParams_Unit.h"
#include "Exception_Unit.h"
#include "SchedulerConstants_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// Backs the application's registry with an XML file under CommonDataFolder.
class TTestApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// Returns the message of a thrown Exception, or "(nothing raised)" when f returns normally. Other
// exception types are not caught.
template <typename F>
QString Raised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return QStringLiteral("(nothing raised)");
}

// The reference dynamic_cast throws std::bad_cast when the parameters are not of the Wendral kind.
QStringList Strings(const TBaseActionParams& Params) {
  QStringList list;
  dynamic_cast<const TBaseWendralActionParams&>(Params).GetParameters(list);
  return list;
}

class ActionParams : public ::testing::Test {
 protected:
  // Order matters here: the application is created before the preferences instance, and TearDown
  // undoes them in reverse. Every task custom field is registered, so Task can set any of them by
  // name.
  void SetUp() override {
    CreateApplication<TTestApplication>()->Initialize();
    prefs = TPreferencesManager::CreateInstance();
    for (int i = 0; i < TaskCustomFieldCount; ++i)
      storage.AddCustomField(QString::fromStdU16String(TaskCustomFieldNames[i]), TaskCustomFieldTypes[i]);
  }
  void TearDown() override {
    TPreferencesManager::DestroyInstance();
    FreeApplication();
  }
  // A task with these custom fields.
  TcxSchedulerEvent* Task(const QList<QPair<QString, QVariant>>& fields) {
    TcxSchedulerEvent* event = storage.CreateEvent();
    for (const auto& [name, value] : fields) event->SetCustomFieldValue(name, value);
    return event;
  }
  // Returns nullptr for an action type without parameters. Initialize can throw when the source
  // does not fit the type.
  std::unique_ptr<TBaseActionParams> Make(std::int32_t type, const TActionParamsSource& source) {
    std::unique_ptr<TBaseActionParams> params(CreateActionParams(type));
    if (params) params->Initialize(source);
    return params;
  }

  test::ScopedMachineRoot machine;
  TPreferencesManager* prefs = nullptr;
  TcxSchedulerStorage storage;
};

TEST_F(ActionParams, RunNowRecordsGiveTheModulesStrings) {
  TShutdownParams shutdown;
  shutdown.EnableTimeout = true;
  shutdown.TimeOut = 30;
  shutdown.ShowDialog = true;
  shutdown.AllowCancel = false;
  shutdown.ShowMessage = true;
  shutdown.Message = QStringLiteral("Save work");
  shutdown.ForceOperation = true;
  // The time-out comes first, then flags as "-1" for true and "0" for false, then the message,
  // then the force flag. So 30, dialog on, cancel off, message on, "Save work" and force on give
  // this list.
  EXPECT_EQ(Strings(*Make(atShutdown, &shutdown)),
            QStringList({"30", "-1", "0", "-1", "Save work", "-1"}));
  shutdown.EnableTimeout = false;
  // With the countdown off, the stored 30 is replaced by "0".
  EXPECT_EQ(Strings(*Make(atReboot, &shutdown)), QStringList({"0", "-1", "0", "-1", "Save work", "-1"}));

  TShutdownParams lock;
  lock.EnableTimeout = true;
  lock.TimeOut = 10;
  // Lock Devices gives five strings and no force flag; fields left unset give "0" and an empty
  // message.
  EXPECT_EQ(Strings(*Make(atLockDevices, &lock)), QStringList({"10", "0", "0", "0", ""}));

  TSendMessageParams message;
  message.Sender = QStringLiteral("adm");
  message.Message = QStringLiteral("hi");
  message.AutoClose = false;
  message.AutoCloseTimeout = 10;
  // With auto-close off, "-1" is sent in place of the time-out.
  EXPECT_EQ(Strings(*Make(atSendMessage, &message)), QStringList({"-1", "adm", "hi"}));
  message.AutoClose = true;
  EXPECT_EQ(Strings(*Make(atSendMessage, &message)), QStringList({"10", "adm", "hi"}));

  // A run-now abort aborts anything; Unlock Devices has no parameters.
  EXPECT_EQ(Strings(*Make(atAbort, TActionParamsSource())), QStringList({"0"}));
  // A run-now abort sends "0" whether it has no source or a shutdown record.
  EXPECT_EQ(Strings(*Make(atAbort, &shutdown)), QStringList({"0"}));
  // Unlock Devices, type 11 and -1 give no parameter object at all.
  EXPECT_EQ(CreateActionParams(atUnlockDevices), nullptr);
  EXPECT_EQ(CreateActionParams(11), nullptr);
  EXPECT_EQ(CreateActionParams(-1), nullptr);
}

// A record of the wrong class, or an object of an unsupported class, is refused by Initialize with
// the messages below.
TEST_F(ActionParams, WrongSourcesAreRefused) {
  TSendMessageParams message;
  EXPECT_EQ(Raised([&] { Make(atShutdown, &message); }),
            QStringLiteral("Cannot initialize action parameters. Initialization class is invalid."));
  TShutdownParams shutdown;
  EXPECT_EQ(Raised([&] { Make(atSendMessage, &shutdown); }),
            QStringLiteral("Cannot initialize action parameters. Initialization class is invalid."));
  TCMDResult result(crcSuccess, QString());
  EXPECT_EQ(Raised([&] { Make(atShutdown, TActionParamsSource::OfObject(result)); }),
            QStringLiteral("Action parameters object class 'TCMDResult' is not supported."));
}

TEST_F(ActionParams, TaskFieldsFillTheParameters) {
  // A countdown that is off sends "0" whatever time-out is stored.
  TcxSchedulerEvent* task = Task({{"ShutdownEnableTimeout", false},
                                  {"ShutdownTimeOut", 30},
                                  {"ShutdownShowDialog", true},
                                  {"ShutdownMessage", QStringLiteral("Bye")},
                                  {"ShutdownForceOperation", true}});
  // The countdown is off, so "0" is sent even though 30 is stored. The dialog and force flags give
  // "-1", and ShowMessage is unset, giving "0".
  EXPECT_EQ(Strings(*Make(atShutdown, task)), QStringList({"0", "-1", "0", "0", "Bye", "-1"}));
  task->SetCustomFieldValue(QStringLiteral("ShutdownEnableTimeout"), true);
  // Hibernate sends the same fields without the force flag, and now that the countdown is on, the
  // stored 30.
  EXPECT_EQ(Strings(*Make(atHibernate, task)), QStringList({"30", "-1", "0", "0", "Bye"}));

  // Missing fields read as False, 0 and empty.
  TcxSchedulerEvent* empty = Task({});
  // Log Off from an empty task gives six strings, all at their empty defaults.
  EXPECT_EQ(Strings(*Make(atLogOff, empty)), QStringList({"0", "0", "0", "0", "", "0"}));
  EXPECT_EQ(Strings(*Make(atSendMessage, empty)), QStringList({"-1", "", ""}));
  TcxSchedulerEvent* message = Task({{"SendMsgSender", QStringLiteral("adm")},
                                     {"SendMsgMessage", QStringLiteral("hi")},
                                     {"SendMsgAutoClose", true},
                                     {"SendMsgAutoCloseTimeout", 15}});
  EXPECT_EQ(Strings(*Make(atSendMessage, message)), QStringList({"15", "adm", "hi"}));
}

TEST_F(ActionParams, TaskAbortSendsTheControlCodeOfTheTasksAction) {
  struct Case {
    QVariant type;
    const char* code;
  };
  // Action type 0 gives 128 and 10 gives 135, types 4 and 6 give -1, and a null, unknown or
  // negative type gives 0.
  for (const Case& c : {Case{0, "128"}, Case{10, "135"}, Case{4, "-1"}, Case{6, "-1"}, Case{QVariant(), "0"},
                        Case{42, "0"}, Case{-7, "0"}}) {
    SCOPED_TRACE(c.type.toString().toStdString());
    TcxSchedulerEvent* task = Task({{"ActionType", c.type}});
    EXPECT_EQ(Strings(*Make(atAbort, task)), QStringList({c.code}));
  }
}

TEST_F(ActionParams, WakeOnLanReadsThePreferencesWhateverTheSource) {
  // Only the preferences are set. Both sources below give the same values, and UseSubnetBroadcast
  // and the internet mask are expected without being set here.
  prefs->GetParameter(QStringLiteral("WOL Configuration"), QStringLiteral("UDPPort"))->SetAsInteger(4000);
  prefs->SetBooleanPreference(QStringLiteral("WOL Configuration"), QStringLiteral("UseUnicast"), false);
  prefs->SetStringPreference(QStringLiteral("WOL Configuration"), QStringLiteral("DirectedBroadcastMask"),
                             QStringLiteral("255.255.0.0"));
  TShutdownParams record;
  for (const TActionParamsSource& source : {TActionParamsSource(&record), TActionParamsSource(Task({}))}) {
    auto params = Make(atWakeOnLAN, source);
    auto* wol = dynamic_cast<TSendWOLActionParams*>(params.get());
    ASSERT_NE(wol, nullptr);
    EXPECT_EQ(wol->UDPPort, 4000);
    EXPECT_TRUE(wol->UseSubnetBroadcast);
    EXPECT_FALSE(wol->UseUnicast);
    EXPECT_EQ(wol->DirectedBroadcastMask, QStringLiteral("255.255.0.0"));
    EXPECT_FALSE(wol->UseInternetBroadcast);
    EXPECT_EQ(wol->InternetBroadcastMask, QStringLiteral("255.255.255.255"));
  }
}

TEST_F(ActionParams, EmailSettingsTakeOnlyWhatTheRecordOverrides) {
  // The preferences set a base that the record may override group by group.
  prefs->SetBooleanPreference(QStringLiteral("Email Notifications"), QStringLiteral("EnableNotifications"), true);
  prefs->GetParameter(QStringLiteral("Email Notifications"), QStringLiteral("MachineResultsType"))->SetAsInteger(2);
  prefs->SetStringPreference(QStringLiteral("Mailbox Configuration"), QStringLiteral("SendTo"), QStringLiteral("a@x"));
  prefs->SetStringPreference(QStringLiteral("Mailbox Configuration"), QStringLiteral("SendCc"), QStringLiteral("c@x"));

  TEmailParams record;
  record.OverrideRecipients = true;
  record.SendTo = QStringLiteral("ops@x");
  record.Enable = false;  // not overridden: the preference holds
  TEmailNotificationParams settings;
  // Only recipients are overridden, so SendTo comes from the record and SendCc becomes empty.
  // Enable stays true from the preferences, even though the record says false.
  GetEmailNotificationSettings(record, settings);
  EXPECT_TRUE(settings.Enable);
  EXPECT_FALSE(settings.IncludeMachineResults);
  EXPECT_EQ(settings.MachineResultsType, 2);
  EXPECT_EQ(settings.SendTo, QStringLiteral("ops@x"));
  EXPECT_EQ(settings.SendCc, QString());

  // Now the notification settings come from the record, while the recipients fall back to the
  // preferences' SendTo and SendCc.
  record.OverrideNotifications = true;
  record.OverrideRecipients = false;
  record.IncludeMachineResults = true;
  record.MachineResultTypes = mrtWarningsCancelsErrors;
  GetEmailNotificationSettings(record, settings);
  EXPECT_FALSE(settings.Enable);
  EXPECT_TRUE(settings.IncludeMachineResults);
  EXPECT_EQ(settings.MachineResultsType, mrtWarningsCancelsErrors);
  EXPECT_EQ(settings.SendTo, QStringLiteral("a@x"));
  EXPECT_EQ(settings.SendCc, QStringLiteral("c@x"));
}

}  // namespace
