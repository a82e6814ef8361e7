// The console's wizards and dialogs by keyboard: Dusklane.exe on ADMIN
// against Tarnhub.exe as ADMIN's service, with a target whose session helper
// publishes its windows, driven through the automation channel only. Return
// and Space press the button they are sent to, F1 opens the help at the
// wizard's topic while the wizard stays open, and what is typed the moment a
// window opens goes where the window opened.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cctype>
#include <string>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"
#include "TargetSessions.h"
#include "UiDriveClient.h"

using namespace std::chrono_literals;
using e2e::Eventually;
using e2e::Json;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC1]
address = {net}.81
trusted = ADMIN
helper-automation = yes
sessions = anna
)";

const char kWindow[] = "ShutdownMainForm5";
const std::string kWizard = "WizardForm:";

class ConsoleDialogKeys : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  void Do(e2e::TClient& Client, const std::string& Line) { ASSERT_EQ(Client.Send(Line), "ok") << Line; }
  // Connected, with PC1 and PC2 in WORKGROUP and PC1 selected in the
  // network tree, so that the run-now wizards start with it checked.
  std::unique_ptr<e2e::TClient> StartWithPC1Selected() {
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
    EXPECT_TRUE(fake.Started());
    fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(2) +
              fakeclient::HexWide("PC1") + fakeclient::HexWide("PC2") + "\n");
    EXPECT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();
    auto client = Start();
    EXPECT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
    const std::string tree = std::string(kWindow) + ":tvNetwork";
    EXPECT_TRUE(Eventually([&] { return client->Send("select " + tree + " PC1") == "ok"; }))
        << Json(client->State());
    EXPECT_TRUE(client->Wait("widget:" + tree, {"current=Network>WORKGROUP>PC1"})) << Json(client->State());
    EXPECT_TRUE(client->Wait(std::string("widget:") + kWindow + ":btShutdown", {"enabled=true"}))
        << Json(client->State());
    return client;
  }
  // Text typed key by key into the focus of the active window, as a person
  // types it (letters, digits and blanks).
  void Type(e2e::TClient& Client, const std::string& Text) {
    std::vector<std::string> keys;
    for (const char c : Text) {
      if (c == ' ')
        keys.push_back("Space");
      else if (std::isupper(static_cast<unsigned char>(c)))
        keys.push_back(std::string("Shift+") + c);
      else
        keys.push_back(std::string(1, char(std::toupper(static_cast<unsigned char>(c)))));
    }
    // A key line holds up to four keys.
    for (size_t i = 0; i < keys.size(); i += 4) {
      std::string line;
      for (size_t j = i; j < keys.size() && j < i + 4; ++j) line += (j > i ? "," : "") + keys[j];
      Do(Client, "key - " + line);
    }
  }
  static std::string Text(e2e::TClient& Client, const std::string& Widget) {
    QJsonObject match;
    Client.Wait("widget:" + Widget, {}, &match);
    return match[QStringLiteral("text")].toString().toStdString();
  }
  // The run-now wizard of an entry of the Advanced drop-down.
  void OpenAdvanced(e2e::TClient& Client, const std::string& Entry, const std::string& Title) {
    Do(Client, std::string("key ") + kWindow + ":bsiAdvanced Alt+Down");
    ASSERT_TRUE(Client.Wait("window:bsiAdvanced")) << Json(Client.State());
    Do(Client, "click bsiAdvanced:" + Entry);
    ASSERT_TRUE(Client.Wait("window:WizardForm", {"title=" + Title})) << Json(Client.State());
  }
};

// Send Message with PC1 checked from the start, so that Finish is on from
// the first page: Return or Space on Next and Back move between the pages
// instead of finishing the wizard, and Return on Finish sends the message to
// PC1.
TEST_F(ConsoleDialogKeys, ReturnAndSpacePressTheButtonThatHasTheFocus) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithPC1Selected();
  ASSERT_NO_FATAL_FAILURE(OpenAdvanced(*client, "btSendMessage", "Send Message Wizard"));
  ASSERT_TRUE(client->Wait("widget:" + kWizard + "meMessage", {"visible=true"})) << Json(client->State());
  const std::string text = "The network goes down at six.";
  Do(*client, "text " + kWizard + "edSender " + uidrive::Quote("IT desk"));
  Do(*client, "text " + kWizard + "meMessage " + uidrive::Quote(text));
  ASSERT_TRUE(client->Wait("widget:" + kWizard + "btnFinish", {"enabled=true"})) << Json(client->State());

  // Each key to a button, and the page it leads to.
  struct {
    const char* button;
    const char* key;
    const char* shows;
  } steps[] = {
      {"btnNext", "Return", "tlNetwork"},      {"btnBack", "Space", "meMessage"},
      {"btnNext", "Space", "tlNetwork"},       {"btnNext", "Enter", "gbNotifications"},
      {"btnBack", "Return", "tlNetwork"},      {"btnBack", "Return", "meMessage"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.button) + " " + step.key);
    Do(*client, "key " + kWizard + step.button + " " + step.key);
    ASSERT_TRUE(client->Wait("widget:" + kWizard + step.shows, {"visible=true"})) << Json(client->State());
    EXPECT_TRUE(client->Wait("window:WizardForm")) << Json(client->State());
  }

  Do(*client, "key " + kWizard + "btnFinish Return");
  ASSERT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true)) << Json(client->State());
  // Finished, not cancelled: PC1's session shows the message.
  EXPECT_TRUE(Eventually(
      [&] {
        return test::HelpersWhere(net->Root("PC1"), [&](const QJsonObject& State) {
                 bool shown = false;
                 for (const QJsonValue& control : State[QStringLiteral("controls")].toArray())
                   shown |= control[QStringLiteral("text")].toString() == QString::fromStdString(text);
                 return shown && State[QStringLiteral("shown")].toBool();
               }) > 0;
      },
      120s))
      << test::Describe(test::HelperStates(net->Root("PC1")));
}

// With PC1 selected, Return pressed again and again from the first moment
// of "Lock Workstation", "New Scheduled Shutdown Task..." and "Execute
// Shutdown...", always to the control the page put the focus on: every page
// shows in turn with the wizard open, and only the Return on the last page
// finishes it. The run-now actions then reach PC1; the new task, whose
// start has just passed, asks "Confirm Execution", where Return is No.
TEST_F(ConsoleDialogKeys, ReturnAtOnceWalksTheWizardPageByPageAndFinishesOnlyOnItsLastPage) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithPC1Selected();
  struct {
    const char* title;
    std::vector<std::string> pages;  // a widget that shows on each page, in order
    const char* powerCall;           // PC1's record once the wizard has finished
  } cases[] = {
      {"Lock Workstation Wizard", {"cbEnableTimeout", "tlNetwork", "gbNotifications"}, "LockWorkStation"},
      {"Create New Scheduled Task", {"edName", "cbEnableTimeout", "tlNetwork", "gbNotifications"}, nullptr},
      {"Shutdown Wizard", {"cbEnableTimeout", "tlNetwork", "gbNotifications"}, "ExitWindowsEx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string title = c.title;
    // The ribbon's actions are off for a moment after a run, as a user would
    // see them; the next wizard starts once they are on again.
    ASSERT_TRUE(client->Wait(std::string("widget:") + kWindow + ":btShutdown", {"enabled=true"}))
        << Json(client->State());
    if (title == "Shutdown Wizard") {
      Do(*client, std::string("key ") + kWindow + ":btShutdown Alt+Down");
      ASSERT_TRUE(client->Wait("window:pmRemoteActions")) << Json(client->State());
      Do(*client, "action pmRemoteActions:btLanuchAction");
    } else if (title == "Lock Workstation Wizard") {
      Do(*client, std::string("action ") + kWindow + ":btLockWorkstation");
    } else {
      Do(*client, std::string("key ") + kWindow + ":btShutdown Alt+Down");
      ASSERT_TRUE(client->Wait("window:pmRemoteActions")) << Json(client->State());
      Do(*client, "action pmRemoteActions:btScheduleAction");
    }
    ASSERT_TRUE(client->Wait("window:WizardForm", {"title=" + title})) << Json(client->State());
    for (const std::string& page : c.pages) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(client->Wait("widget:" + kWizard + page, {"visible=true"})) << Json(client->State());
      // Still open: nothing has run or been made yet.
      ASSERT_TRUE(client->Wait("window:WizardForm", {"title=" + title})) << Json(client->State());
      // The key goes to the focus of the active window, where the page put it.
      Do(*client, "key - Return");
    }
    ASSERT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true)) << Json(client->State());
    if (c.powerCall) {
      EXPECT_TRUE(Eventually([&] { return !test::PowerCallUsers(net->Root("PC1"), c.powerCall).empty(); }, 120s))
          << c.powerCall;
    } else {
      QJsonObject box;
      ASSERT_TRUE(client->Wait("box", {"title=Confirm Execution"}, &box)) << Json(client->State());
      EXPECT_EQ(box[QStringLiteral("default")].toString(), QStringLiteral("No")) << Json(box);
      // Return where the box put the focus: No.
      Do(*client, "key - Return");
      ASSERT_TRUE(client->Wait("box", {}, nullptr, true)) << Json(client->State());
    }
  }
}

// F1 in the Wake On LAN wizard opens the help window at the wizard's topic,
// not at the contents, and the wizard stays open under it; the page's link
// opens the same topic.
TEST_F(ConsoleDialogKeys, F1InAWizardOpensItsTopicOverIt) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithPC1Selected();
  Do(*client, std::string("action ") + kWindow + ":btWakeOnLAN");
  ASSERT_TRUE(client->Wait("window:WizardForm", {"title=Wake On LAN Wizard"})) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:" + kWizard + "lblMoreInfo", {"visible=true"})) << Json(client->State());
  const std::string topic = "title=Wake On LAN setup and requirements - Dusklane Help";
  for (const char* line : {"key WizardForm:btnNext F1", "key WizardForm:lblMoreInfo F1", "click WizardForm:lblMoreInfo"}) {
    SCOPED_TRACE(line);
    Do(*client, line);
    EXPECT_TRUE(client->Wait("window:HelpForm", {topic})) << Json(client->State());
    EXPECT_TRUE(client->Wait("window:WizardForm")) << Json(client->State());
    // Back at the contents for the next line.
    Do(*client, "click HelpForm:btnContents");
    EXPECT_TRUE(client->Wait("window:HelpForm", {"title=Contents - Dusklane Help"})) << Json(client->State());
  }
  EXPECT_TRUE(client->Screenshot("client-help-over-wizard", "HelpForm"));
  Do(*client, "click " + kWizard + "btnCancel");
  ASSERT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true)) << Json(client->State());
  // The help window outlives the wizard it was opened from.
  EXPECT_TRUE(client->Wait("window:HelpForm")) << Json(client->State());
}

// A new task's wizard, from the ribbon's "New Scheduled Shutdown Task..."
// and from the calendar's "New Task...", opens on the task's name with the
// proposed name selected: a name typed at once replaces the proposal.
TEST_F(ConsoleDialogKeys, ANameTypedAtOnceReplacesTheProposedTaskName) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithPC1Selected();
  struct {
    const char* command;
    const char* opensMenu;  // the line that drops the command's menu down
    const char* menu;
    const char* entry;
  } cases[] = {
      {"New Scheduled Shutdown Task...", "key ShutdownMainForm5:btShutdown Alt+Down", "pmRemoteActions",
       "btScheduleAction"},
      {"New Task...", "context ShutdownMainForm5:Scheduler view", "ContentPopupMenu", "NewTaskItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(client->Wait(std::string("widget:") + kWindow + ":btShutdown", {"enabled=true"}))
        << Json(client->State());
    Do(*client, c.opensMenu);
    ASSERT_TRUE(client->Wait(std::string("window:") + c.menu)) << Json(client->State());
    Do(*client, std::string("action ") + c.menu + ":" + c.entry);
    ASSERT_TRUE(client->Wait("window:WizardForm", {"title=Create New Scheduled Task"})) << Json(client->State());
    ASSERT_TRUE(client->Wait("widget:" + kWizard + "edName", {"visible=true"})) << Json(client->State());
    const std::string proposal = Text(*client, kWizard + "edName");
    EXPECT_NE(proposal, "");
    Type(*client, "Evening shutdown");
    EXPECT_TRUE(client->Wait("widget:" + kWizard + "edName", {"text=Evening shutdown"}))
        << "proposed \"" << proposal << "\", shows \"" << Text(*client, kWizard + "edName") << "\"";
    Do(*client, "key - Esc");
    ASSERT_TRUE(client->Wait("window:WizardForm", {}, nullptr, true)) << Json(client->State());
  }
}

// Machine Properties opens on its first field, the machine's name, selected:
// what is typed at once replaces the name. Esc leaves the machine as it was.
TEST_F(ConsoleDialogKeys, MachinePropertiesOpenOnTheNameThatWhatIsTypedReplaces) {
  ASSERT_TRUE(Service("start"));
  auto client = StartWithPC1Selected();
  const std::string dialog = "ModelNodePropertiesForm:";
  Do(*client, std::string("key ") + kWindow + ":tvNetwork F2");
  ASSERT_TRUE(client->Wait("window:ModelNodePropertiesForm", {"title=Machine Properties"})) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:" + dialog + "edName", {"text=PC1"})) << Json(client->State());
  Type(*client, "LAB7");
  EXPECT_TRUE(client->Wait("widget:" + dialog + "edName", {"text=LAB7"})) << Text(*client, dialog + "edName");
  Do(*client, "key - Esc");
  ASSERT_TRUE(client->Wait("window:ModelNodePropertiesForm", {}, nullptr, true)) << Json(client->State());
  EXPECT_TRUE(client->Wait(std::string("widget:") + kWindow + ":tvNetwork", {"current=Network>WORKGROUP>PC1"}))
      << Json(client->State());
}

// The one Preferences dialog opens on its page list whichever "Configure..."
// command opens it and wherever the focus was when Esc last closed it: Tabs
// from the list lead to the dialog's OK, Restore Defaults and Cancel, then
// to the page's Restore Defaults, Apply and first control. Down at once goes
// to the next page of the list.
TEST_F(ConsoleDialogKeys, PreferencesOpenOnThePageListHoweverTheyWereLastClosed) {
  ASSERT_TRUE(Service("start"));
  // The network commands' own asks for the machine tree to be current.
  auto client = StartWithPC1Selected();
  const std::string pages = "PreferencesForm:DataPanel";
  const auto current = [&] {
    QJsonObject panel;
    client->Wait("widget:" + pages, {}, &panel);
    return panel[QStringLiteral("current")].toString().toStdString();
  };
  const char* commands[] = {"aiConfigureEnumerationOptions", "ConfigureSchedulingArea", "aiConfigureAppLog"};
  const int tabs[] = {0, 1, 4, 6, 3, 5, 2};
  for (int open = 0; open < 7; ++open) {
    const std::string command = commands[open % 3];
    SCOPED_TRACE(std::to_string(open) + " " + command);
    Do(*client, std::string("action ") + kWindow + ":" + command);
    ASSERT_TRUE(client->Wait("window:PreferencesForm")) << Json(client->State());
    const std::string page = current();
    ASSERT_NE(page, "");
    Do(*client, "key - Down");
    EXPECT_TRUE(Eventually([&] { return current() != page; })) << "still on " << page;
    for (int tab = 0; tab < tabs[open]; ++tab) Do(*client, "key - Tab");
    Do(*client, "key - Esc");
    ASSERT_TRUE(client->Wait("window:PreferencesForm", {}, nullptr, true)) << Json(client->State());
  }
}

}  // namespace
