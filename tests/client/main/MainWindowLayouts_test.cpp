// The main window's layouts through Dusklane.exe on ADMIN, with Tarnhub.exe
// as its service: the part files the window's own controls write, damaged
// layouts at start-up, the ribbon's layout list, Reset Layout and the
// arrangement kept from one start to the next.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "SqliteFile.h"

using namespace e2e;

namespace {

const char kDefaultFolder[] = "{84F2342A-2912-4B6D-9682-8E02AAA3CAAA}";
const char* const kPartFiles[] = {"DockManager.ini",          "ApplicationLog.ini",      "NavigationBars.ini",
                                  "ToolBars.ini",             "Scheduler.ini",           "MachineQueue.ini",
                                  "LastExecutionResults.ini", "AllExecutionResults.ini", "MachinesView.ini"};
const char kDockingWarning[] =
    "Window layout was not completely loaded \xE2\x80\x93 the saved layout data seams to be damaged. The following "
    "layout parts cannot be loaded: 'Docking Manager'. If the problem is persistent please contact Quorlin support "
    "team.";

std::string Read(const fs::path& File) { return test::ReadFile(File); }
void Write(const fs::path& File, const std::string& Text) { test::WriteFile(File, Text); }

// The value of Key in Section of an ini text, empty when there is none.
std::string IniValue(const std::string& Text, const std::string& Section, const std::string& Key) {
  std::smatch found;
  const std::regex section("\\[" + Section + "\\]\\r?\\n((?:[^\\[].*\\r?\\n?)*)");
  if (!std::regex_search(Text, found, section)) return {};
  const std::string body = found[1];
  const std::regex value("(?:^|\\n)" + Key + "=([^\\r\\n]*)");
  return std::regex_search(body, found, value) ? std::string(found[1]) : std::string();
}

// Text with Key of Section set to Value; the key is there.
std::string WithIniValue(std::string Text, const std::string& Section, const std::string& Key,
                         const std::string& Value) {
  const std::size_t key = Text.find("\n" + Key + "=", Text.find("[" + Section + "]"));
  EXPECT_NE(key, std::string::npos) << Section << " " << Key << "\n" << Text;
  if (key == std::string::npos) return Text;
  const std::size_t end = Text.find_first_of("\r\n", key + 1);
  return Text.replace(key + 1, end - key - 1, Key + "=" + Value);
}

class MainWindowLayouts : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  void SetUp() override {
    TDusklaneProgram::SetUp();
    // No layouts and an empty client log.
    fs::remove_all(Layouts());
    fs::remove_all(UserData() / "SystemData");
    ASSERT_TRUE(Service("start"));
  }

  static fs::path Layouts() { return UserData() / "Layouts"; }
  static fs::path DefaultLayout() { return Layouts() / kDefaultFolder; }

  // The stored layouts' folders by LayoutName (the default's left out).
  static std::map<std::string, fs::path> Stored() {
    std::map<std::string, fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Layouts(), error))
      if (entry.path().filename() != kDefaultFolder)
        folders[IniValue(Read(entry.path() / "Settings.ini"), "Main", "LayoutName")] = entry.path();
    return folders;
  }

  // A start that waits for the main window.
  std::unique_ptr<TClient> Open() {
    auto client = Start();
    EXPECT_TRUE(client->Wait(kMainForm)) << Json(client->State());
    return client;
  }

  // The ActiveLayout stored in the settings file, empty when not stored.
  static std::string StoredActive() {
    const fs::path file = Settings();
    if (file.empty()) return {};
    const std::string bytes = Read(file);
    if (bytes.size() < 2) return {};
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() / 2 - 1));
    return QRegularExpression(QStringLiteral("Name=\"ActiveLayout\"[^>]*Value=\"([^\"]*)\""))
        .match(text)
        .captured(1)
        .toStdString();
  }

  // The client log's messages under an operation.
  static std::vector<std::string> Logged(const std::string& Operation) {
    const fs::path file = UserData() / "SystemData" / "DBInfo.db";
    if (!fs::exists(file)) return {};
    test::SqliteFile log(file);
    std::vector<std::string> messages;
    for (const auto& row : log.Rows("SELECT message FROM application_log WHERE operation = '" + Operation + "'"))
      messages.push_back(row[0]);
    return messages;
  }

  // Types a text into the layout list and presses Enter.
  static void EnterLayout(TClient& Client, const std::string& Text) {
    ASSERT_EQ(Client.Send("text ShutdownMainForm5:cbCurrentLayout \"" + Text + "\""), "ok");
    ASSERT_EQ(Client.Send("key ShutdownMainForm5:cbCurrentLayout Return"), "ok");
  }
  // Closes a pane with its Show/Hide item.
  static void ClosePane(TClient& Client, const std::string& Pane, const std::string& Item) {
    ASSERT_TRUE(Client.Wait("widget:ShutdownMainForm5:" + Pane, {"visible=true"}));
    ASSERT_EQ(Client.Send("action ShutdownMainForm5:" + Item), "ok");
    ASSERT_TRUE(Client.Wait("widget:ShutdownMainForm5:" + Pane, {"visible=false"}));
  }
  static void ShowApplicationTab(TClient& Client) {
    ASSERT_EQ(Client.Send("select ShutdownMainForm5:dxRibbonTabs Application"), "ok");
    ASSERT_TRUE(Client.Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"visible=true"}));
  }
};

TEST_F(MainWindowLayouts, TheFirstStartWritesTheDefaultAndMyLayoutFromTheWindow) {
  auto client = Open();
  ShowApplicationTab(*client);
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"text=My Layout"}))
      << Json(client->State());
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored.begin()->first, "My Layout");
  EXPECT_TRUE(std::regex_match(stored.begin()->second.filename().string(),
                               std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
      << stored.begin()->second;
  for (const fs::path& folder : {DefaultLayout(), stored.begin()->second}) {
    for (const char* file : kPartFiles) EXPECT_TRUE(fs::exists(folder / file)) << folder / file;
    EXPECT_EQ(Read(folder / "Settings.ini").substr(0, 15), "[Main]\r\nLayoutN") << folder;
  }
  // Settings.ini holds these keys in this order and nothing else.
  std::string keys;
  std::istringstream lines(Read(stored.begin()->second / "Settings.ini"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "\r") keys += line.substr(0, line.find('=')) + ";";
  EXPECT_EQ(keys,
            "[Main]\r;LayoutName;LayoutFormatVersion;[CustomGrouping]\r;Height;[MachineQueue]\r;Widtht;"
            "[TaskDetailsPane]\r;Visible;[ApplicationLog]\r;WrapMessages;ShowDetailsPane;[ExecutionResults]\r;"
            "WrapMessages;ShowDetailsPane;");
  const std::string settings = Read(stored.begin()->second / "Settings.ini");
  EXPECT_EQ(IniValue(settings, "Main", "LayoutName"), "My Layout");
  EXPECT_EQ(IniValue(settings, "Main", "LayoutFormatVersion"), "1");
  // The parts are the window's own: its docked panes, its quick access
  // toolbar as built, the MAC address grid's columns.
  const std::string docking = Read(DefaultLayout() / "DockManager.ini");
  for (const char* pane : {"dpNetwork", "dpApplicationLog", "dpProgressInfo", "dpTaskExecutionResults",
                           "dpMACAddrView"})
    EXPECT_NE(docking.find(pane), std::string::npos) << pane << "\n" << docking;
  const std::string bars = Read(DefaultLayout() / "ToolBars.ini");
  EXPECT_NE(bars.find("aiNewtorkWizard"), std::string::npos) << bars;
  EXPECT_NE(Read(DefaultLayout() / "MachinesView.ini").find("colMACAddress"), std::string::npos);
  // The first layout is not stored as the active one.
  EXPECT_EQ(StoredActive(), "");
}

// A stored layout whose docking part cannot be loaded: the warning names
// that part alone, the panes stay as built and the other parts load.
struct DamagedDocking {
  const char* Name;
  // Changes the layout folder; Hidden: a docking part saved with the
  // network pane closed.
  void (*Damage)(const fs::path& Folder, const std::string& Hidden);
};

class DamagedDockingLayout : public MainWindowLayouts, public ::testing::WithParamInterface<DamagedDocking> {};

TEST_P(DamagedDockingLayout, WarnsLoadsTheOtherPartsAndKeepsThePanes) {
  // A first run closes the network pane. Then the stored layout changes:
  // the log's messages not wrapped, the custom grouping and the machine
  // queue resized, only the network wizard on the quick access toolbar.
  auto client = Open();
  ClosePane(*client, "dpNetwork", "aiHideShowNetworkPanel");
  Close(client);
  const fs::path mine = Stored().at("My Layout");
  const std::string hidden = Read(mine / "DockManager.ini");
  std::string settings = Read(mine / "Settings.ini");
  ASSERT_EQ(IniValue(settings, "ApplicationLog", "WrapMessages"), "1") << settings;
  settings = WithIniValue(settings, "ApplicationLog", "WrapMessages", "0");
  settings = WithIniValue(settings, "CustomGrouping", "Height", "123");
  settings = WithIniValue(settings, "MachineQueue", "Widtht", "250");
  Write(mine / "Settings.ini", settings);
  Write(mine / "ToolBars.ini", "[QuickAccessToolbar]\nCount=1\nItem0=aiNewtorkWizard\n");
  GetParam().Damage(mine, hidden);

  client = Open();
  ASSERT_TRUE(Eventually([] {
    const auto messages = Logged("Load Layout");
    return messages.size() == 1 && messages[0] == kDockingWarning;
  })) << ::testing::PrintToString(Logged("Load Layout"));
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpNetwork", {"visible=true"})) << Json(client->State());
  Close(client);
  // What the window closed with: the loaded parts, the built panes.
  const std::string bars = Read(mine / "ToolBars.ini");
  EXPECT_EQ(IniValue(bars, "QuickAccessToolbar", "Count"), "1") << bars;
  settings = Read(mine / "Settings.ini");
  EXPECT_EQ(IniValue(settings, "ApplicationLog", "WrapMessages"), "0") << settings;
  EXPECT_EQ(IniValue(settings, "ExecutionResults", "WrapMessages"), "1") << settings;
  EXPECT_EQ(IniValue(settings, "CustomGrouping", "Height"), "123") << settings;
  EXPECT_EQ(IniValue(settings, "MachineQueue", "Widtht"), "250") << settings;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDockingLayout,
    ::testing::Values(DamagedDocking{"Missing", [](const fs::path& Folder,
                                                   const std::string&) { fs::remove(Folder / "DockManager.ini"); }},
                      DamagedDocking{"PaneLeftOut",
                                     [](const fs::path& Folder, const std::string& Hidden) {
                                       const std::string panes = IniValue(Hidden, "DockSite", "Panels");
                                       std::string left = std::regex_replace(panes, std::regex("dpNetwork,?"), "");
                                       Write(Folder / "DockManager.ini", WithIniValue(Hidden, "DockSite", "Panels", left));
                                     }}),
    [](const ::testing::TestParamInfo<DamagedDocking>& Info) { return std::string(Info.param.Name); });

// Every layout load names the ribbon's ten groups, the Show group as
// "Show/Hide".
void ExpectLayoutCaptions(TClient& Client) {
  const std::pair<const char*, const char*> captions[] = {
      {"GroupNetwork", "Network"},       {"GroupAlternateCredentials", "Alternate Credentials"},
      {"GroupLayout", "Layout"},         {"GroupWindow", "Show/Hide"},
      {"GroupLiveUpdate", "  Update"},   {"GroupSkins", "Skins"},
      {"GroupInformation", "Information"}, {"GroupShutdownActions", "Remote Actions"},
      {"GroupSchedulerNavigation", "Navigation"}, {"GroupServerManagement", "Server Management"}};
  for (const auto& [group, caption] : captions)
    EXPECT_TRUE(Client.Wait(std::string("widget:ShutdownMainForm5:") + group + "/Caption",
                            {std::string("text=") + caption}))
        << group << "\n" << Json(Client.State());
}

// A stored layout whose Settings.ini is damaged: the window starts with a
// layout made from the default, the client log says what happened, and the
// damaged files are kept beside the layouts as "<folder>.damaged".
struct DamagedSettings {
  const char* Name;
  std::string Settings;
  // The start of the logged warning.
  const char* Warning;
};

class DamagedLayoutSettings : public MainWindowLayouts, public ::testing::WithParamInterface<DamagedSettings> {};

TEST_P(DamagedLayoutSettings, TheDefaultReplacesItTheLogSaysSoAndTheFilesAreKept) {
  auto client = Open();
  Close(client);
  const fs::path mine = Stored().at("My Layout");
  Write(mine / "Settings.ini", GetParam().Settings);
  const std::string docking = Read(mine / "DockManager.ini");

  client = Open();
  ShowApplicationTab(*client);
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"text=My Layout"})) << Json(client->State());
  ASSERT_TRUE(Eventually([] { return !Logged("Load Layout").empty(); })) << Json(client->State());
  const auto messages = Logged("Load Layout");
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0].rfind(GetParam().Warning, 0), 0u) << messages[0];
  fs::path kept = mine;
  kept += ".damaged";
  EXPECT_NE(messages[0].find(kept.filename().string()), std::string::npos) << messages[0];
  EXPECT_EQ(Read(kept / "Settings.ini"), GetParam().Settings);
  EXPECT_EQ(Read(kept / "DockManager.ini"), docking);
  Close(client);
  // The next start finds a sound layout and has nothing more to say.
  client = Open();
  Close(client);
  EXPECT_EQ(Logged("Load Layout").size(), 1u) << ::testing::PrintToString(Logged("Load Layout"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLayoutSettings,
    ::testing::Values(DamagedSettings{"Unreadable", "[Main]\r\nLayoutName=My Layout\r\n\x01\x02 garbage\r\n",
                                      "The layout folder '"},
                      DamagedSettings{"WithoutAName", "[Main]\r\nLayoutFormatVersion=1\r\n", "The layout folder '"}),
    [](const ::testing::TestParamInfo<DamagedSettings>& Info) { return std::string(Info.param.Name); });

TEST_F(MainWindowLayouts, TheLayoutListSwitchesCreatesAndShowsTheActiveName) {
  auto client = Open();
  ShowApplicationTab(*client);
  ExpectLayoutCaptions(*client);
  // A new name stores the current arrangement under it and activates it.
  EnterLayout(*client, "Second");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Second"; })) << StoredActive();
  EnterLayout(*client, "My Layout");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "My Layout"; })) << StoredActive();
  ExpectLayoutCaptions(*client);
  // A listed name in other case switches to the stored one.
  EnterLayout(*client, "second");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Second"; })) << StoredActive();
  EnterLayout(*client, "  Third ");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Third"; })) << StoredActive();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(IniValue(Read(stored.at("Third") / "Settings.ini"), "Main", "LayoutName"), "Third");
  for (const char* file : kPartFiles) EXPECT_TRUE(fs::exists(stored.at("Third") / file)) << file;
  // The list holds all three; an empty text shows the active name again.
  EXPECT_EQ(client->Send("select ShutdownMainForm5:cbCurrentLayout Second"), "ok");
  EnterLayout(*client, "");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"text=Second"})) << Json(client->State());
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Second"; })) << StoredActive();
  EnterLayout(*client, "");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"text=Second"})) << Json(client->State());
}

// Use Layout on the Layouts page: the arrangement in use is stored first,
// and the window's list shows the layout taken.
TEST_F(MainWindowLayouts, UseLayoutOnThePageKeepsTheArrangementAndRefillsTheList) {
  auto client = Open();
  ShowApplicationTab(*client);
  EnterLayout(*client, "Second");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Second"; })) << StoredActive();
  ClosePane(*client, "dpNetwork", "aiHideShowNetworkPanel");
  ASSERT_EQ(client->Send("click ShutdownMainForm5:GroupLayout/CaptionButton"), "ok");
  ASSERT_TRUE(client->Wait("widget:PreferencesForm:LayoutTreeList", {"visible=true"})) << Json(client->State());
  ASSERT_EQ(client->Send("select PreferencesForm:LayoutTreeList \"My Layout\""), "ok");
  ASSERT_EQ(client->Send("click PreferencesForm:btUseLayout"), "ok");
  ASSERT_EQ(client->Send("click PreferencesForm:btOk"), "ok");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "My Layout"; })) << StoredActive();
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpNetwork", {"visible=true"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:cbCurrentLayout", {"text=My Layout"})) << Json(client->State());
  // Back in Second, the pane is closed as it was left.
  EnterLayout(*client, "Second");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Second"; })) << StoredActive();
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpNetwork", {"visible=false"})) << Json(client->State());
}

TEST_F(MainWindowLayouts, ResetLayoutAsksThenMakesThePartsTheDefaults) {
  auto client = Open();
  ClosePane(*client, "dpNetwork", "aiHideShowNetworkPanel");
  ShowApplicationTab(*client);
  // The arrangement stored under a new name, so that its files differ.
  EnterLayout(*client, "Narrow");
  ASSERT_TRUE(Eventually([] { return StoredActive() == "Narrow"; }));
  const fs::path narrow = Stored().at("Narrow");
  ASSERT_NE(Read(narrow / "DockManager.ini"), Read(DefaultLayout() / "DockManager.ini"));

  auto ask = [&] {
    ASSERT_EQ(client->Send("action ShutdownMainForm5:aiResetLayout"), "ok");
    QJsonObject box;
    ASSERT_TRUE(client->Wait("box", {"title=Reset Layout"}, &box))
        << Json(client->State());
    EXPECT_EQ(box[QStringLiteral("text")].toString(), QStringLiteral("Are you sure you want to reset the active layout?"))
        << Json(box);
    EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_ResetLayout_32")) << Json(box);
  };
  ask();
  ASSERT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  EXPECT_NE(Read(narrow / "DockManager.ini"), Read(DefaultLayout() / "DockManager.ini"));
  ask();
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpNetwork", {"visible=true"})) << Json(client->State());
  for (const char* file : kPartFiles) EXPECT_EQ(Read(narrow / file), Read(DefaultLayout() / file)) << file;
  EXPECT_EQ(IniValue(Read(narrow / "Settings.ini"), "Main", "LayoutName"), "Narrow");
  // Without the default's folder there is nothing to reset to.
  fs::remove_all(DefaultLayout());
  ask();
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(Eventually([] {
    return Logged("Reset Layout") == std::vector<std::string>{"Unable to reset active window layout."};
  })) << ::testing::PrintToString(Logged("Reset Layout"));
}

TEST_F(MainWindowLayouts, AClosedPaneStaysClosedInTheNextStart) {
  auto client = Open();
  ClosePane(*client, "dpMACAddrView", "aiHideShowMACAddrView");
  Close(client);
  client = Open();
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpApplicationLog", {"visible=true"}));
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpMACAddrView", {"visible=false"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiHideShowMACAddrView", {"checked=false"})) << Json(client->State());
  EXPECT_TRUE(Logged("Load Layout").empty()) << ::testing::PrintToString(Logged("Load Layout"));
}

}  // namespace
