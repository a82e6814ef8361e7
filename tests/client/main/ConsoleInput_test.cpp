// What the console's wizards take as they are typed into: Dusklane.exe on
// ADMIN against Tarnhub.exe as ADMIN's service, driven through the
// automation channel only. A message needs its text, a time is typed where
// the caret stands, and the machine page opens the groups of the machines
// it starts with checked.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTime>

#include <map>
#include <string>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"

using namespace e2e;

namespace {

const char kWindow[] = "ShutdownMainForm5";
const std::string kWizard = "WizardForm:";

class ConsoleInput : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  void Do(TClient& Client, const std::string& Line) { ASSERT_EQ(Client.Send(Line), "ok") << Line; }
  // Connected, with PC1, PC2 and PC3 in WORKGROUP shown in the network tree.
  std::unique_ptr<TClient> StartWithMachines() {
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
    EXPECT_TRUE(fake.Started());
    fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(3) +
              fakeclient::HexWide("PC1") + fakeclient::HexWide("PC2") + fakeclient::HexWide("PC3") + "\n");
    EXPECT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();
    auto client = Start();
    EXPECT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
    EXPECT_TRUE(client->Wait(std::string("widget:") + kWindow + ":tvNetwork", {"rows~PC3"})) << Json(client->State());
    // The remote actions are on once no operation of the connection runs.
    EXPECT_TRUE(client->Wait(std::string("widget:") + kWindow + ":btShutdown", {"enabled=true"}))
        << Json(client->State());
    return client;
  }
  static QString Text(TClient& Client, const std::string& Widget) {
    QJsonObject match;
    Client.Wait("widget:" + Widget, {}, &match);
    return match[QStringLiteral("text")].toString();
  }
};

// The run-now Send Message wizard goes on only with a sender and a message:
// an empty or blank message keeps Next off with the page's own text.
TEST_F(ConsoleInput, AMessageIsNotSentEmpty) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithMachines();
  Do(*client, std::string("key ") + kWindow + ":bsiAdvanced Alt+Down");
  ASSERT_TRUE(client->Wait("window:bsiAdvanced")) << Json(client->State());
  Do(*client, "click bsiAdvanced:btSendMessage");
  ASSERT_TRUE(client->Wait("window:WizardForm", {"title=Send Message Wizard"})) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:" + kWizard + "meMessage", {"visible=true"})) << Json(client->State());
  Do(*client, "text " + kWizard + "edSender " + uidrive::Quote("IT desk"));
  for (const char* blank : {"", "  "}) {
    Do(*client, "text " + kWizard + "meMessage " + uidrive::Quote(blank));
    EXPECT_TRUE(client->Wait("widget:" + kWizard + "btnNext", {"enabled=false"})) << Json(client->State());
    EXPECT_TRUE(client->Wait("widget:" + kWizard + "lblDescription", {"text=The 'Message' field should be nonempty."}))
        << Json(client->State());
  }
  EXPECT_TRUE(client->Screenshot("client-send-message-without-text"));
  Do(*client, "text " + kWizard + "meMessage " + uidrive::Quote("Please save your work."));
  EXPECT_TRUE(client->Wait("widget:" + kWizard + "btnNext", {"enabled=true"})) << Json(client->State());
  Do(*client, "click " + kWizard + "btnCancel");
  EXPECT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true));
}

// A new scheduled task of the two selected machines: a start time typed
// after one click and Home takes, and the machine page opens WORKGROUP, so
// that the two ticks show.
TEST_F(ConsoleInput, TheStartTimeTakesTypingAndTheMachinePageShowsItsTicks) {
  const QLocale locale = QLocale::system();
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  if (format.contains(QLatin1Char('a'), Qt::CaseInsensitive)) GTEST_SKIP() << "a 12-hour clock: " << format.toStdString();
  ASSERT_TRUE(Service("start"));
  auto client = StartWithMachines();
  const std::string tree = std::string(kWindow) + ":tvNetwork";
  ASSERT_TRUE(Eventually([&] { return client->Send("select " + tree + " PC1") == "ok"; })) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:" + tree, {"current=Network>WORKGROUP>PC1"})) << Json(client->State());
  Do(*client, "key " + tree + " Shift+Down");
  ASSERT_TRUE(client->Wait("widget:" + tree, {"current=Network>WORKGROUP>PC2"})) << Json(client->State());
  Do(*client, std::string("key ") + kWindow + ":btShutdown Alt+Down");
  ASSERT_TRUE(client->Wait("window:pmRemoteActions")) << Json(client->State());
  Do(*client, "action pmRemoteActions:btScheduleAction");
  ASSERT_TRUE(client->Wait("window:WizardForm", {"title=Create New Scheduled Task"})) << Json(client->State());

  // One click in the time, Home, then the digits.
  const std::string time = kWizard + "teStartTime";
  ASSERT_TRUE(client->Wait("widget:" + time, {"visible=true"})) << Json(client->State());
  Do(*client, "click " + time);
  Do(*client, "key " + time + " Home");
  Do(*client, "key " + time + " 1,8,3,9");
  // The time the field shows; invalid while it shows none.
  auto shown = [&] { return QTime::fromString(Text(*client, time), format); };
  EXPECT_TRUE(Eventually([&] { return shown().hour() == 18 && shown().minute() == 39; }))
      << Text(*client, time).toStdString();
  // Anywhere in the field: End puts the caret in the last section, which
  // takes the next two digits.
  Do(*client, "key " + time + " End");
  Do(*client, "key " + time + " 0,5");
  const QTime expected = format.contains(QLatin1Char('s')) ? QTime(18, 39, 5) : QTime(18, 5);
  EXPECT_TRUE(Eventually([&] { return shown() == expected; })) << Text(*client, time).toStdString();

  Do(*client, "click " + kWizard + "btnNext");
  ASSERT_TRUE(client->Wait("widget:" + kWizard + "cbEnableTimeout", {"visible=true"})) << Json(client->State());
  Do(*client, "click " + kWizard + "btnNext");
  const std::string checks = kWizard + "tlNetwork/TreeList";
  ASSERT_TRUE(client->Wait("widget:" + checks, {"visible=true"})) << Json(client->State());
  QJsonObject list;
  ASSERT_TRUE(client->Wait("widget:" + checks, {}, &list));
  // The hidden state column: 1 unchecked, 2 checked, 3 partly.
  std::map<std::string, std::string> states;
  bool workgroupOpen = false;
  for (const QJsonValue& row : list[QStringLiteral("rows")].toArray()) {
    const QJsonArray cells = row[QStringLiteral("cells")].toArray();
    states[cells.at(0).toString().toStdString()] = cells.at(2).toString().toStdString();
    if (cells.at(0).toString() == QLatin1String("WORKGROUP"))
      workgroupOpen = row[QStringLiteral("expanded")].toBool();
  }
  EXPECT_EQ(states, (std::map<std::string, std::string>{
                        {"Network", "3"}, {"WORKGROUP", "3"}, {"PC1", "2"}, {"PC2", "2"}, {"PC3", "1"}}));
  EXPECT_TRUE(workgroupOpen) << Json(list);
  EXPECT_TRUE(client->Screenshot("client-task-wizard-machines-checked"));
  Do(*client, "click " + kWizard + "btnCancel");
  EXPECT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true));
}

// The console asks for a folder of the server in the forms the server opens,
// a drive path alone, and says why it takes no other; a location and a name
// that join to a longer folder than the server keeps are refused in the
// dialog, one that joins to exactly as many is created, without a server
// error, and the connection stays.
TEST_F(ConsoleInput, AServerDatabaseFolderIsADrivePathOfAtMostTheLengthTheServerKeeps) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  const std::string dialog = "SelectDatabaseForm:";
  const auto create = [&] {
    // The database commands are on once the connection's first steps are done.
    EXPECT_TRUE(
        Eventually([&] { return client->Send(std::string("action ") + kWindow + ":aiCreateDatabase") == "ok"; }))
        << Json(client->State());
    return client->Wait("window:SelectDatabaseForm", {"title=Create Database"});
  };
  Do(*client, std::string("select ") + kWindow + ":cbAppLogSource Client");
  const auto logged = [&] {
    QJsonObject log;
    client->Wait(std::string("widget:") + kWindow + ":tvLog", {}, &log);
    for (const QJsonValue& row : log[QStringLiteral("rows")].toArray()) {
      const QJsonArray cells = row[QStringLiteral("cells")].toArray();
      if (cells.at(0).toString() == QLatin1String("Server Error")) return cells.at(1).toString().toStdString();
    }
    return std::string();
  };
  ASSERT_TRUE(create()) << Json(client->State());
  Do(*client, "text " + dialog + "edDBName Lab");
  for (const char* folder : {"/srv/db", "//h/s/../../tmp/x", "\\\\127.0.0.1\\c$\\x", "\\\\?\\C:\\x"}) {
    SCOPED_TRACE(folder);
    // From a folder that is taken, so that what follows is this folder's.
    Do(*client, "text " + dialog + "edDBLocation C:\\Data");
    ASSERT_TRUE(client->Wait("widget:" + dialog + "btOk", {"enabled=true"})) << Json(client->State());
    Do(*client, "text " + dialog + "edDBLocation " + folder);
    EXPECT_TRUE(client->Wait("widget:" + dialog + "lblDescription",
                             {"text='Location' field should contain a valid absolute local file system path."}))
        << Text(*client, dialog + "lblDescription").toStdString();
    EXPECT_TRUE(client->Wait("widget:" + dialog + "btOk", {"enabled=false"}));
  }
  // 252 characters and "\Lab": one more than the server keeps, refused here.
  Do(*client, "text " + dialog + "edDBLocation C:\\" + std::string(249, 'L'));
  EXPECT_TRUE(client->Wait("widget:" + dialog + "lblDescription",
                           {"text='Location' and 'Name' fields together should not be longer than 254 characters."}))
      << Text(*client, dialog + "lblDescription").toStdString();
  EXPECT_TRUE(client->Wait("widget:" + dialog + "btOk", {"enabled=false"})) << Json(client->State());
  // One fewer: exactly what the server keeps, and it makes that database.
  const std::string location = "C:\\" + std::string(248, 'L');
  Do(*client, "text " + dialog + "edDBLocation " + location);
  ASSERT_TRUE(client->Wait("widget:" + dialog + "btOk", {"enabled=true"})) << Json(client->State());
  Do(*client, "click " + dialog + "btOk");
  ASSERT_TRUE(client->Wait("window:SelectDatabaseForm", {}, nullptr, true)) << Json(client->State());
  EXPECT_TRUE(Eventually([&] {
    const QJsonObject cache = client->Database("cache");
    return cache[QStringLiteral("open")].toBool() && cache[QStringLiteral("name")].toString() == QLatin1String("Lab");
  }, std::chrono::seconds(60))) << Json(client->State());
  EXPECT_EQ(logged(), "");

  // No question of a lost connection; still connected, the new database open.
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
  EXPECT_EQ(client->Server()[QStringLiteral("state")].toInt(), 2) << Json(client->State());
  EXPECT_EQ(client->Database("cache")[QStringLiteral("name")].toString(), QStringLiteral("Lab")) << Json(client->State());
  EXPECT_TRUE(client->Database("cache")[QStringLiteral("open")].toBool()) << Json(client->State());
}

}  // namespace
