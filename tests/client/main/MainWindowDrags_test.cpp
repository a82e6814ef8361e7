// Dusklane.exe's network trees driven through the automation channel,
// against Tarnhub.exe as ADMIN's service: drags into the custom grouping
// tree, the trees' context menus and the wizards they start. The trees tell
// what the server made of each request.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "UiDriveClient.h"

using namespace e2e;

namespace {

// WORKGROUP with ADMIN and two targets, OFFICE with one.
const char kDragNetwork[] = R"(
[machine ADMIN]
address = {net}.10
workgroup = WORKGROUP
accounts = admin:Secret1:admin

[machine PC1]
address = {net}.11
workgroup = WORKGROUP

[machine PC2]
address = {net}.12
workgroup = WORKGROUP

[machine PC3]
address = {net}.13
workgroup = OFFICE
)";

const char kWizard[] = "window:WizardForm";

class MainWindowDrags : public e2e::TDusklaneProgram<kDragNetwork> {
 protected:
  // The window connected with the data database open, the network
  // enumerated and the custom grouping empty.
  void SetUp() override {
    e2e::TDusklaneProgram<kDragNetwork>::SetUp();
    ASSERT_TRUE(Service("start"));
    client = Start();
    ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
    ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
    if (Tree("tvNetwork").find("OFFICE[PC3]") == std::string::npos) {
      ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:aiNewtorkWizard", {"enabled=true"}));
      ASSERT_EQ(Send("action ShutdownMainForm5:aiNewtorkWizard"), "ok");
      ASSERT_TRUE(client->Wait(kWizard, {"title=Network Enumeration Wizard"})) << Json(client->State());
      ASSERT_EQ(Send("click WizardForm:btnNext"), "ok");
      ASSERT_TRUE(client->Wait("widget:WizardForm:btnFinish", {"enabled=true"}));
      Finish();
      ASSERT_TRUE(WaitTree("tvNetwork", "OFFICE[PC3]")) << Tree("tvNetwork");
    }
    ASSERT_TRUE(WaitTree("tvNetwork", "WORKGROUP[ADMIN PC1 PC2]")) << Tree("tvNetwork");
    if (!Tree("tvCustomGrouping").empty()) {
      // Collapsed, so that there is empty space below its rows, and cleared
      // from the menu of that space.
      ASSERT_EQ(Send("context ShutdownMainForm5:tvCustomGrouping #0"), "ok");
      ASSERT_TRUE(client->Wait("window:pmCGGroups"));
      ASSERT_EQ(Send("action aiCollapseLinkView"), "ok");
      ASSERT_TRUE(client->Wait("window:pmCGGroups", {}, nullptr, true));
      ASSERT_EQ(Send("context ShutdownMainForm5:tvCustomGrouping \"\""), "ok");
      ASSERT_TRUE(client->Wait("window:pmCGEmptySpace"));
      // Just after connecting, the client's or the server's queue may still
      // run, and Clear waits for them.
      Choose("miClearCustomGrouping");
      ASSERT_TRUE(client->Wait("box", {"title=Clear Custom Grouping"})) << Json(client->State());
      ASSERT_EQ(Send("answer Yes"), "ok");
      ASSERT_TRUE(Eventually([&] { return Tree("tvCustomGrouping").empty(); })) << Tree("tvCustomGrouping");
    }
    // The enumeration's and the clearing's work over.
    WaitServerIdle();
  }

  std::string Send(const std::string& Line) { return client->Send(Line); }
  // Runs an item of the open menu once it is enabled: the network commands
  // wait while the client's or the server's queue runs.
  void Choose(const std::string& Item) {
    ASSERT_TRUE(Eventually([&] {
      for (const QJsonValue& window : client->State()[QStringLiteral("windows")].toArray())
        for (const QJsonValue& action : window.toObject()[QStringLiteral("actions")].toArray())
          if (action.toObject()[QStringLiteral("name")].toString().toStdString() == Item)
            return action.toObject()[QStringLiteral("enabled")].toBool();
      return false;
    })) << Item << "\n" << Json(client->State());
    ASSERT_EQ(Send("action " + Item), "ok");
  }
  // The custom grouping refuses drags while the server runs operations:
  // until the last request has ended there.
  void WaitServerIdle() {
    ASSERT_TRUE(Eventually([&] {
      return !client->State()[QStringLiteral("client")]
                  .toObject()[QStringLiteral("serverOperationsRunning")]
                  .toBool(true);
    })) << Json(client->State());
  }
  std::string Drag(const std::string& From, const std::string& To, bool Copy = false) {
    WaitServerIdle();
    return Send("drag ShutdownMainForm5:" + From + " ShutdownMainForm5:" + To + (Copy ? " copy" : ""));
  }
  // A picture of a window for a person to look at (DusklaneClient.h).
  void Screenshot(const std::string& Name, const std::string& Window) {
    ASSERT_TRUE(client->Screenshot(Name, Window));
  }
  void Finish() {
    ASSERT_EQ(Send("click WizardForm:btnFinish"), "ok");
    ASSERT_TRUE(client->Wait(kWizard, {}, nullptr, true)) << Json(client->State());
  }
  void Cancel() {
    ASSERT_EQ(Send("click WizardForm:btnCancel"), "ok");
    ASSERT_TRUE(client->Wait(kWizard, {}, nullptr, true)) << Json(client->State());
  }
  QJsonObject Widget(const std::string& Path) {
    QJsonObject match;
    client->Wait("widget:" + Path, {}, &match);
    return match;
  }

  // A tree of the window as "A[B C[D]] E": each node's name, its children
  // in brackets.
  std::string Tree(const std::string& Name) {
    return uidrive::Outline(Widget("ShutdownMainForm5:" + Name)[QStringLiteral("rows")].toArray());
  }
  bool WaitTree(const std::string& Name, const std::string& Part) {
    return Eventually([&] { return Tree(Name).find(Part) != std::string::npos; });
  }
  bool WaitTreeIs(const std::string& Name, const std::string& Whole) {
    return Eventually([&] { return Tree(Name) == Whole; });
  }

  // The texts of the open menu's items, separators and hidden items left out.
  std::vector<std::string> MenuItems(const std::string& Menu) {
    QJsonObject window;
    if (!client->Wait("window:" + Menu, {}, &window)) return {"no menu " + Menu};
    std::vector<std::string> texts;
    for (const QJsonValue& action : window[QStringLiteral("actions")].toArray())
      if (action[QStringLiteral("visible")].toBool()) texts.push_back(action[QStringLiteral("text")].toString().toStdString());
    return texts;
  }
  void CloseMenu(const std::string& Menu) {
    ASSERT_EQ(Send("key - Esc"), "ok");
    ASSERT_TRUE(client->Wait("window:" + Menu, {}, nullptr, true)) << Json(client->State());
  }

  // The machines the custom grouping wizard's tree has ticked: its rows'
  // cells are the name, the node kind (3 a machine) and the check state (2
  // ticked).
  std::vector<std::string> TickedMachines() {
    std::vector<std::string> ticked;
    const QJsonArray rows = Widget("WizardForm:ModelVisualizator/TreeList")[QStringLiteral("rows")].toArray();
    for (const QJsonValue& row : rows) {
      const QJsonArray cells = row[QStringLiteral("cells")].toArray();
      if (cells.at(1).toString() == QString(QChar(3)) && cells.at(2).toString() == QLatin1String("2"))
        ticked.push_back(cells.at(0).toString().toStdString());
    }
    return ticked;
  }

  std::unique_ptr<TClient> client;
};

TEST_F(MainWindowDrags, TwoGroupsOnEmptySpaceBecomeCustomGroupsOfTheirMachines) {
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork WORKGROUP"), "ok");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork OFFICE add"), "ok");
  ASSERT_EQ(Drag("tvNetwork OFFICE", "tvCustomGrouping \"\""), "ok");
  EXPECT_TRUE(WaitTreeIs("tvCustomGrouping", "OFFICE[PC3] WORKGROUP[ADMIN PC1 PC2]")) << Tree("tvCustomGrouping");
  // Opened from a custom group's menu, for the picture.
  ASSERT_EQ(Send("context ShutdownMainForm5:tvCustomGrouping OFFICE"), "ok");
  ASSERT_TRUE(client->Wait("window:pmCGGroups"));
  ASSERT_EQ(Send("action aiExpandLinkView"), "ok");
  ASSERT_TRUE(client->Wait("window:pmCGGroups", {}, nullptr, true));
  Screenshot("client-main-custom-grouping-drop", "ShutdownMainForm5");
  // The network browser keeps its nodes.
  EXPECT_TRUE(WaitTree("tvNetwork", "OFFICE[PC3]")) << Tree("tvNetwork");
  EXPECT_TRUE(client->Wait(kWizard, {}, nullptr, true));
}

TEST_F(MainWindowDrags, MachinesOnEmptySpaceOpenTheWizardAndOnAChildGoUnderItsTopLevelGroup) {
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC1"), "ok");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC2 add"), "ok");
  // With Ctrl: a copy does the same.
  ASSERT_EQ(Drag("tvNetwork PC2", "tvCustomGrouping \"\"", true), "ok");
  ASSERT_TRUE(client->Wait(kWizard, {"title=Add to Custom Grouping"})) << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return TickedMachines() == std::vector<std::string>{"PC1", "PC2"}; }))
      << Json(client->State());
  ASSERT_EQ(Send("text WizardForm:cbGroupName Lab"), "ok");
  ASSERT_TRUE(client->Wait("widget:WizardForm:btnFinish", {"enabled=true"}));
  Finish();
  ASSERT_TRUE(WaitTreeIs("tvCustomGrouping", "Lab[PC1 PC2]")) << Tree("tvCustomGrouping");

  // PC3 onto Lab's child PC1: under Lab, not under the machine.
  ASSERT_EQ(Drag("tvNetwork PC3", "tvCustomGrouping Lab>PC1"), "ok");
  EXPECT_TRUE(WaitTreeIs("tvCustomGrouping", "Lab[PC1 PC2 PC3]")) << Tree("tvCustomGrouping");
  EXPECT_TRUE(client->Wait(kWizard, {}, nullptr, true));

  // Within the custom grouping: onto its own selection, refused; a custom
  // group's machines dropped onto another top-level group go there.
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork WORKGROUP"), "ok");
  ASSERT_EQ(Drag("tvNetwork WORKGROUP", "tvCustomGrouping \"\""), "ok");
  ASSERT_TRUE(WaitTreeIs("tvCustomGrouping", "Lab[PC1 PC2 PC3] WORKGROUP[ADMIN PC1 PC2]"))
      << Tree("tvCustomGrouping");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvCustomGrouping Lab"), "ok");
  ASSERT_EQ(Drag("tvCustomGrouping Lab", "tvCustomGrouping Lab>PC3"), "ok");
  ASSERT_EQ(Drag("tvCustomGrouping Lab", "tvCustomGrouping WORKGROUP>ADMIN"), "ok");
  EXPECT_TRUE(WaitTreeIs("tvCustomGrouping", "Lab[PC1 PC2 PC3] WORKGROUP[ADMIN PC1 PC2 PC3]"))
      << Tree("tvCustomGrouping");
}

TEST_F(MainWindowDrags, TheNetworkTreeRefusesDrops) {
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC3"), "ok");
  ASSERT_EQ(Drag("tvNetwork PC3", "tvNetwork WORKGROUP"), "ok");
  ASSERT_EQ(Drag("tvNetwork PC3", "tvNetwork PC1", true), "ok");
  // What comes after those is done; they left both trees as they were.
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork OFFICE"), "ok");
  ASSERT_EQ(Drag("tvNetwork OFFICE", "tvCustomGrouping \"\""), "ok");
  ASSERT_TRUE(WaitTreeIs("tvCustomGrouping", "OFFICE[PC3]")) << Tree("tvCustomGrouping");
  EXPECT_NE(Tree("tvNetwork").find("OFFICE[PC3] WORKGROUP[ADMIN PC1 PC2]"), std::string::npos) << Tree("tvNetwork");
  EXPECT_TRUE(client->Wait(kWizard, {}, nullptr, true));
}

TEST_F(MainWindowDrags, ContextMenusHoldTheirItemsAndProposeTheFocusedGroup) {
  // Each kind of node and each tree's empty space has its menu.
  struct Case {
    std::string tree, item, menu;
    std::vector<std::string> items;
  };
  for (const Case& c : std::vector<Case>{
           {"tvNetwork", "PC1", "pmMachines",
            {"Remote Actions", "Retrieve MAC Address", "Add To Custom Grouping...", "Full Expand", "Full Collapse",
             "Properties...", "Remove", "Configuration"}},
           {"tvNetwork", "WORKGROUP", "pmGroups",
            {"Enumeration", "Remote Actions", "Retrieve MAC Address", "Add To Custom Grouping...", "Full Expand",
             "Full Collapse", "Properties...", "Remove", "Configuration"}},
           {"tvNetwork", "Network", "pmNetwork",
            {"Enumeration", "Remote Actions", "Retrieve MAC Address", "Add To Custom Grouping...", "Full Expand",
             "Full Collapse", "Clear Network Browser", "Configuration"}},
           {"tvNetwork", "", "pmEmptySpace",
            {"Enumeration", "Add To Custom Grouping...", "Full Expand", "Full Collapse", "Clear Network Browser",
             "Configuration"}},
       }) {
    ASSERT_EQ(Send("context ShutdownMainForm5:" + c.tree + " " + uidrive::Quote(c.item)), "ok") << c.menu;
    EXPECT_EQ(MenuItems(c.menu), c.items);
    if (c.menu == "pmMachines") Screenshot("client-main-machine-menu", "pmMachines");
    if (c.menu != "pmNetwork") {
      CloseMenu(c.menu);
      continue;
    }
    // Collapsed below its top level, the tree leaves room for the empty
    // space's menu.
    ASSERT_EQ(Send("action aiCollapseLinkView"), "ok");
    ASSERT_TRUE(client->Wait("window:pmNetwork", {}, nullptr, true));
  }
  // The network browser's selection comes ticked into the wizard.
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC3"), "ok");
  ASSERT_EQ(Send("context ShutdownMainForm5:tvCustomGrouping \"\""), "ok");
  EXPECT_EQ(MenuItems("pmCGEmptySpace"), (std::vector<std::string>{"Add To Custom Grouping...", "Full Expand",
                                                                   "Full Collapse", "Clear Custom Grouping"}));

  Choose("miAddToCustomGrouping");
  ASSERT_TRUE(client->Wait(kWizard, {"title=Add to Custom Grouping"})) << Json(client->State());
  EXPECT_TRUE(Eventually([&] { return TickedMachines() == std::vector<std::string>{"PC3"}; }))
      << Json(Widget("WizardForm:ModelVisualizator/TreeList"));
  EXPECT_EQ(Widget("WizardForm:cbGroupName")[QStringLiteral("text")].toString(), "");
  EXPECT_TRUE(client->Wait("widget:WizardForm:btnFinish", {"enabled=false"}));
  ASSERT_EQ(Send("text WizardForm:cbGroupName Servers"), "ok");
  Finish();
  ASSERT_TRUE(WaitTreeIs("tvCustomGrouping", "Servers[PC3]")) << Tree("tvCustomGrouping");

  // A custom group's menu, and its name proposed.
  ASSERT_EQ(Send("context ShutdownMainForm5:tvCustomGrouping Servers"), "ok");
  EXPECT_EQ(MenuItems("pmCGGroups"),
            (std::vector<std::string>{"Remote Actions", "Retrieve MAC Address", "Add To Custom Grouping...",
                                      "Full Expand", "Full Collapse", "Properties...", "Remove"}));
  Choose("miAddToCustomGrouping");
  ASSERT_TRUE(client->Wait(kWizard, {"title=Add to Custom Grouping"})) << Json(client->State());
  EXPECT_EQ(Widget("WizardForm:cbGroupName")[QStringLiteral("text")].toString(), "Servers");
  Cancel();
}

TEST_F(MainWindowDrags, ScanNetworkFromAGroupsMenuChoosesThatGroup) {
  ASSERT_EQ(Send("context ShutdownMainForm5:tvNetwork WORKGROUP"), "ok");
  ASSERT_TRUE(client->Wait("window:pmGroups"));
  ASSERT_EQ(Send("action Enumeration"), "ok");
  EXPECT_EQ(MenuItems("pmGroupsEnumeration"), (std::vector<std::string>{"Scan Network...", "Add Manually..."}));
  Choose("miScanNetwork");
  ASSERT_TRUE(client->Wait(kWizard, {"title=Scan Network"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:WizardForm:rbEnumerateSelected", {"checked=true"}));
  const QJsonArray groups = Widget("WizardForm:clbDomains")[QStringLiteral("rows")].toArray();
  ASSERT_FALSE(groups.isEmpty()) << Json(Widget("WizardForm:clbDomains"));
  for (const QJsonValue& row : groups)
    EXPECT_EQ(row[QStringLiteral("checked")].toBool(),
              row[QStringLiteral("cells")].toArray().at(0).toString() == QLatin1String("WORKGROUP"))
        << Json(row.toObject());
  EXPECT_TRUE(client->Wait("widget:WizardForm:btnFinish", {"enabled=true"}));
  Cancel();

  // A right-click within a selection of two groups and a machine: the
  // menu of the group clicked, and both groups ticked.
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork OFFICE"), "ok");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC1 add"), "ok");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork WORKGROUP add"), "ok");
  ASSERT_EQ(Send("select ShutdownMainForm5:tvNetwork PC3 add"), "ok");
  ASSERT_EQ(Send("context ShutdownMainForm5:tvNetwork WORKGROUP"), "ok");
  ASSERT_TRUE(client->Wait("window:pmGroups")) << Json(client->State());
  ASSERT_EQ(Send("action Enumeration"), "ok");
  ASSERT_TRUE(client->Wait("window:pmGroupsEnumeration"));
  Choose("miScanNetwork");
  ASSERT_TRUE(client->Wait(kWizard, {"title=Scan Network"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:WizardForm:rbEnumerateSelected", {"checked=true"}));
  const QJsonArray both = Widget("WizardForm:clbDomains")[QStringLiteral("rows")].toArray();
  EXPECT_EQ(both.size(), 2) << Json(Widget("WizardForm:clbDomains"));
  for (const QJsonValue& row : both) EXPECT_TRUE(row[QStringLiteral("checked")].toBool()) << Json(row.toObject());
  // With no group ticked it cannot finish.
  ASSERT_EQ(Send("click WizardForm:btnUncheckAll"), "ok");
  EXPECT_TRUE(client->Wait("widget:WizardForm:btnFinish", {"enabled=false"}));
  EXPECT_TRUE(client->Wait("widget:WizardForm:lblDescription",
                           {"text=At least one Group should be selected in order to continue."}));
  Cancel();
}

}  // namespace
