// The client's preference groups in its settings file, and the client's
// preferences manager while no server is connected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>

#include <chrono>
#include <optional>
#include <thread>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TPrefGroupApplicationUpdate_Unit.h"
#include "TPrefGroupCalendarWorkWeek_Unit.h"
#include "TPrefGroupClientDatabaseCache_Unit.h"
#include "TestFolders.h"

namespace {

// Keeps every entry, so that a test can look for the ones it expects.
class TRecordingLog : public TBaseLogManager {
 public:
  // The entry number returned is the list's new size, so the first entry is 1.
  int Log(const QString& Operation, const QString& Message, TCmdResultCode, int) override {
    Entries().append(Operation + QStringLiteral(": ") + Message);
    return Entries().size();
  }
  // Static, so a test can read the entries without access to the instance the application created;
  // SetUp clears it.
  static QStringList& Entries() {
    static QStringList entries;
    return entries;
  }
};

// Listed in the order that follows the client's own groups in GetGroups; TearDown checks that none
// of them appears under the preferences key after a restart.
const QStringList kServerGroups = {
    QStringLiteral("Enumeration Type"),      QStringLiteral("Remote Connection"),
    QStringLiteral("Hyper Threading"),       QStringLiteral("MAC Retrieving Methods"),
    QStringLiteral("WOL Configuration"),     QStringLiteral("WOL Power Peaks"),
    QStringLiteral("Mailbox Configuration"), QStringLiteral("Email Notifications"),
    QStringLiteral("Balloon Notifications"), QStringLiteral("Task Execution Confirmations"),
    QStringLiteral("Application Database"),  QStringLiteral("Application Log Configuration")};

class ClientPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartClientProcess({.Apartment = false});
    // Registered before Start, so the application creates the recording log instead of its usual
    // one.
    RegisterLogManagerClass<TRecordingLog>();
    TRecordingLog::Entries().clear();
    machine.emplace();
    Start();
  }
  void TearDown() override {
    // Nothing of the server's ever reaches the client's file.
    Restart();
    // Restart reloads the settings from the file, so these checks see only what was actually
    // saved.
    for (const QString& group : kServerGroups)
      EXPECT_EQ(app->Settings->FindKey(PreferencesKeyName + QLatin1Char('\\') + group), nullptr) << group.toStdString();
    // Checks the raw text too, so a server value written outside the preference keys would still
    // be found.
    EXPECT_FALSE(FileText().contains(QStringLiteral("Mailbox")));
    FreeApplication();
    machine.reset();
    // Undoes the registration made in SetUp, after the application that used it is freed.
    SetLogManagerClass(nullptr);
  }
  void Start() {
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    prefs = ClientPreferencesManager();
    ASSERT_NE(prefs, nullptr);
  }
  // The new application reads the same settings file under the same machine root, so only saved
  // values survive.
  void Restart() {
    FreeApplication();
    Start();
  }
  TPrefParameter* Param(const char* Group, const char* Name) {
    return prefs->GetParameter(QString::fromLatin1(Group), QString::fromLatin1(Name));
  }
  // The settings file's text (UTF-16LE).
  QString FileText() {
    // The settings file is stored as UTF-16LE; the bytes are decoded as bytes.size() / 2 code
    // units.
    const std::string bytes = test::ReadFile(HostPath(app->UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml")));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  }

  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TClientPreferencesManager* prefs = nullptr;
};

TEST_F(ClientPreferences, AFreshClientHasEveryDefault) {
  struct TDefault {
    const char* Group;
    const char* Name;
    QVariant Value;
  };
  // WorkDays 62 is 0b0111110, the days from Monday to Friday with Sunday as bit 0 (see the
  // WorkDays test); 8.0 / 24 and 17.0 / 24 are 08:00 and 17:00 as fractions of a day.
  const TDefault defaults[] = {
      {"Calendar Work Week", "WorkDays", 62},
      {"Calendar Work Week", "StartWorkTime", 8.0 / 24},
      {"Calendar Work Week", "EndWorkTime", 17.0 / 24},
      {"Scheduling Area Presentation", "DefaultColor", 14024703},
      {"Date Navigator Presentation", "ShowBoldDates", true},
      {"Date Navigator Presentation", "ShowWeekNumbers", true},
      {"Task Modification Confirmations", "ReccurrenceModification", 0},
      {"Application Update", "CheckForUpdates", true},
      {"Application Update", "CheckForUpdatesInterval", 0},
      {"Application Update", "LastUpdateCheck", 0.0},
      {"Application Update", "CheckForMajorUpdates", true},
      {"Application Layouts", "ActiveLayout", QStringLiteral("My Layout")},
      {"Proxy Configuration", "Server", QString()},
      {"Proxy Configuration", "Port", 8080},
      {"Proxy Configuration", "AccessType", 0},
      {"Proxy Configuration", "UserName", QString()},
      {"Proxy Configuration", "AuthRequired", false},
      {"Proxy Configuration", "Password", QString()},
      {"Application Log Presentation", "FilterLogDate", 0},
      {"Application Log Presentation", "FilterLogType", 0},
      {"Startup Minimize", "MinimizeStartup", false},
      {"System Tray", "ShowIcon", true},
      {"System Tray", "HideMainWindow", true},
      {"System Tray", "RestoreApplication", false},
  };
  for (const TDefault& d : defaults) {
    SCOPED_TRACE(std::string(d.Group) + "/" + d.Name);
    const TPrefValue& value = Param(d.Group, d.Name)->GetCurrent();
    // Compared by the stored type of the value, so a string expectation stays valid even if its
    // QVariant could convert to another type.
    switch (value.GetValueType()) {
      case pvtInteger:
        EXPECT_EQ(value.AsInteger(), d.Value.toInt());
        break;
      case pvtBoolean:
        EXPECT_EQ(value.AsBoolean(), d.Value.toBool());
        break;
      case pvtFloat:
        EXPECT_DOUBLE_EQ(value.AsFloat(), d.Value.toDouble());
        break;
      default:
        EXPECT_EQ(value.AsString(), d.Value.toString());
    }
  }
  const QString folder = app->UserDataFolder + QLatin1Char('\\');
  EXPECT_TRUE(folder.startsWith(QStringLiteral("C:\\Users\\")));
  EXPECT_EQ(Param("Client Database", "SystemDBPath")->GetCurrent().AsString(), folder + QStringLiteral("SystemData"));
  EXPECT_EQ(Param("Client Database", "DataDBCachePath")->GetCurrent().AsString(),
            folder + QStringLiteral("CachedData"));
  // The client's eleven groups first, then the server's twelve.
  const TPreferenceGroupList groups = prefs->GetGroups();
  // 11 client groups and 12 server groups; with no server connected, every server group is
  // disabled.
  ASSERT_EQ(groups.size(), 23);
  EXPECT_EQ(groups[0]->GetName(), QStringLiteral("Calendar Work Week"));
  EXPECT_EQ(groups[10]->GetName(), QStringLiteral("System Tray"));
  for (int i = 0; i < kServerGroups.size(); ++i) {
    EXPECT_EQ(groups[11 + i]->GetName(), kServerGroups[i]);
    EXPECT_FALSE(groups[11 + i]->GetEnabled());
  }
}

TEST_F(ClientPreferences, SavingAGroupWritesItsKeyWithTheVersion) {
  TBasePreferenceGroup* tray = prefs->GetGroup(QStringLiteral("System Tray"));
  tray->GetParameter(QStringLiteral("ShowIcon"))->SetAsBoolean(false);
  prefs->SaveGroups({tray});
  Restart();
  TAppRegistryKey* key = app->Settings->FindKey(QStringLiteral("Preferences\\System Tray"));
  ASSERT_NE(key, nullptr);
  std::int32_t version = 0;
  bool shown = true;
  // rrrRead means the value was present and read; the Version written with the group is 1.
  ASSERT_EQ(key->ReadInteger(QStringLiteral("Version"), version), rrrRead);
  EXPECT_EQ(version, 1);
  ASSERT_EQ(key->ReadBoolean(QStringLiteral("ShowIcon"), shown), rrrRead);
  EXPECT_FALSE(shown);
  // After the restart this value comes from the file, not from the group that was changed in
  // memory.
  EXPECT_FALSE(Param("System Tray", "ShowIcon")->GetCurrent().AsBoolean());
}

TEST_F(ClientPreferences, TheProxyPasswordIsStoredScrambledWithTheKeyOfTheSettings) {
  auto storeProxy = [this] {
    Param("Proxy Configuration", "UserName")->SetAsString(QStringLiteral("u"));
    Param("Proxy Configuration", "Password")->SetAsString(QStringLiteral("p@ss"));
    prefs->Save();
    Restart();
    QString stored;
    app->Settings->ReadString(QStringLiteral("Preferences\\Proxy Configuration"), QStringLiteral("Password"), stored);
    return stored;
  };
  const QString stored = storeProxy();
  // Only hex digits are stored, and the check on the file's text shows the clear text is nowhere
  // in it.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]+$")).match(stored).hasMatch()) << stored.toStdString();
  const QString file = FileText();
  ASSERT_TRUE(file.contains(QStringLiteral("Proxy Configuration")));
  EXPECT_FALSE(file.contains(QStringLiteral("p@ss")));
  EXPECT_EQ(Param("Proxy Configuration", "Password")->GetCurrent().AsString(), QStringLiteral("p@ss"));
  EXPECT_EQ(Param("Proxy Configuration", "UserName")->GetCurrent().AsString(), QStringLiteral("u"));
  // The key is a setting of its own, read when the group is made and never
  // written back.
  QString key;
  // The key is not stored under Security, so reading it must report something other than rrrRead.
  EXPECT_NE(app->Settings->ReadString(QStringLiteral("Security"), QStringLiteral("ProxyPasswordKey"), key), rrrRead);

  // Saved through RegistryManager, so the restarted application reads the password under this key.
  app->Settings->WriteString(QStringLiteral("Security"), QStringLiteral("ProxyPasswordKey"),
                             QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
  app->RegistryManager->Save();
  Restart();
  // The old text does not read back under another key; stored anew it differs.
  EXPECT_NE(Param("Proxy Configuration", "Password")->GetCurrent().AsString(), QStringLiteral("p@ss"));
  // Cleared and saved first, so that storeProxy really writes "p@ss" again and does not keep the
  // value left from the old key.
  Param("Proxy Configuration", "Password")->SetAsString(QString());
  prefs->Save();
  const QString other = storeProxy();
  EXPECT_NE(other, stored);
  EXPECT_EQ(Param("Proxy Configuration", "Password")->GetCurrent().AsString(), QStringLiteral("p@ss"));
}

TEST_F(ClientPreferences, AServerGroupSavedWhileDisconnectedIsLoggedAndNotKept) {
  prefs->SetServerGroupsEnabled(true);
  TBasePreferenceGroup* wol = prefs->GetGroup(QStringLiteral("WOL Configuration"));
  // The first parameter is raised by one so that the group is certain to be modified.
  wol->GetParameterByIndex(0)->SetAsInteger(wol->GetParameterByIndex(0)->GetCurrent().AsInteger() + 1);
  TBasePreferenceGroup* tray = prefs->GetGroup(QStringLiteral("System Tray"));
  tray->GetParameter(QStringLiteral("RestoreApplication"))->SetAsBoolean(true);
  prefs->Save();
  // Save still clears the group's modified flag, even though nothing of it was kept.
  EXPECT_FALSE(wol->IsModified());
  EXPECT_EQ(TRecordingLog::Entries(),
            QStringList{QStringLiteral("Save Preferences: Application Preferences could not be saved, because the "
                                       "connection to the Dusklane server was interrupted.")});
  // The client's own group was saved all the same.
  Restart();
  EXPECT_TRUE(Param("System Tray", "RestoreApplication")->GetCurrent().AsBoolean());
}

TEST_F(ClientPreferences, ServerGroupsFollowTheConnectionStateOnTheMainThread) {
  app->Controller->AddStateListener(prefs);
  TBasePreferenceGroup* mailbox = prefs->GetGroup(QStringLiteral("Mailbox Configuration"));
  // The state is set from another thread and joined, so by the check below the call has returned
  // but the change has not been applied yet.
  std::thread([this] { app->Controller->SetState(SERVER_STATE_CONNECTED); }).join();
  // Queued to the main thread: nothing changes until its events run.
  EXPECT_FALSE(mailbox->GetEnabled());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Runs the main thread's events in 10 ms steps for up to 10 seconds, until the queued state
  // change enables the group.
  while (!mailbox->GetEnabled() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(mailbox->GetEnabled());
  EXPECT_TRUE(prefs->GetGroup(QStringLiteral("Hyper Threading"))->GetEnabled());
  EXPECT_TRUE(prefs->GetGroup(QStringLiteral("System Tray"))->GetEnabled());
  // Called on the main thread, the change applies at once, with no event processing.
  app->Controller->SetState(SERVER_STATE_DISCONNECTING);
  EXPECT_FALSE(mailbox->GetEnabled());
  app->Controller->SetState(SERVER_STATE_DISCONNECTED);
  app->Controller->RemoveStateListener(prefs);
  // The client's own groups stay enabled whatever the connection state.
  EXPECT_TRUE(prefs->GetGroup(QStringLiteral("System Tray"))->GetEnabled());
}

TEST_F(ClientPreferences, AnUpdateCheckIsDueAfterADayOrAWeek) {
  struct TCase {
    bool On;
    int Interval;
    double DaysAgo;  // < 0: never checked
    bool Due;
  };
  // Interval 0 means one day and 1 means seven days, and reaching the limit exactly counts as due:
  // 6 days into a weekly interval is not due, 7 is; 0.5 day into a daily interval is not, 1 is. A
  // last check of 0 means never checked, which is due when checking is on; when checking is off,
  // nothing is due.
  const TCase cases[] = {{true, 0, -1, true},   {true, 1, 6, false},   {true, 1, 7, true},
                         {false, 0, -1, false}, {true, 0, 0.5, false}, {true, 0, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.On << " " << c.Interval << " " << c.DaysAgo);
    Param("Application Update", "CheckForUpdates")->SetAsBoolean(c.On);
    Param("Application Update", "CheckForUpdatesInterval")->SetAsInteger(c.Interval);
    // Dates are in days, so StartTime - DaysAgo puts the last check the given number of days
    // before the application started.
    Param("Application Update", "LastUpdateCheck")->SetAsFloat(c.DaysAgo < 0 ? 0 : app->StartTime - c.DaysAgo);
    EXPECT_EQ(IsUpdateCheckDue(), c.Due);
  }
}

}  // namespace

TEST(WorkDays, TheSetIsTheLowByteOfTheValue) {
  struct TCase {
    std::int32_t Value;
    const char* Days;  // Sunday first
  };
  // Only the low 7 bits count, Sunday as bit 0: 62 = 0b0111110 sets Monday to Friday, and 0x1C1 =
  // 0b111000001 keeps 0b1000001 = 65, so bits 7 and 8 are dropped both when reading and when
  // converting back.
  for (const TCase& c : {TCase{62, "0111110"}, TCase{65, "1000001"}, TCase{0x1C1, "1000001"}}) {
    const TWeekDays days = IntToWorkDays(c.Value);
    std::string text;
    for (int day = 0; day < 7; ++day) text += days[day] ? '1' : '0';
    EXPECT_EQ(text, c.Days) << c.Value;
    EXPECT_EQ(WorkDaysToInt(days), c.Value & 0x7F);
  }
}

TEST(FirstWeekOfYear, TheDayWeekOneMustHoldGivesTheRule) {
  // 1, 7 and 4 give 0, 1 and 2; the other values tried here, 0 and 3, give 0.
  EXPECT_EQ(FirstWeekOfYearFromWeekDay(1), 0);
  EXPECT_EQ(FirstWeekOfYearFromWeekDay(7), 1);
  EXPECT_EQ(FirstWeekOfYearFromWeekDay(4), 2);
  EXPECT_EQ(FirstWeekOfYearFromWeekDay(0), 0);
  EXPECT_EQ(FirstWeekOfYearFromWeekDay(3), 0);
}

// Run with LC_ALL set and the expected first day (0 Sunday) in
// EXPECTED_FIRST_DAY.
TEST(Locale, TheFirstDayOfTheWeekIsTheLocales) {
  const char* expected = ::getenv("EXPECTED_FIRST_DAY");
  // Skipped without the variable, because the expected day depends on the locale the process runs
  // under.
  if (!expected) GTEST_SKIP() << "EXPECTED_FIRST_DAY is not set";
  EXPECT_EQ(LocaleFirstDayOfWeek(), std::atoi(expected));
  // A freshly made group takes its default FirstDayOfWeek from the locale as well.
  EXPECT_EQ(TPrefGroupCalendarWorkWeek().GetParameter(QStringLiteral("FirstDayOfWeek"))->GetCurrent().AsInteger(),
            std::atoi(expected));
}
