// Dusklane.exe on ADMIN against Tarnhub.exe, driven through the automation
// channel: the skin chooser with and without the extra skin library, the
// MAC address grid's own menus and its machines-only rows, and the screen
// tips of the ribbon.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"

using namespace e2e;
using fakeclient::HexInt;
using fakeclient::HexWide;

namespace {

const char kMACGrid[] = "ShutdownMainForm5:grMACAddressView/cxGridSite";

class MainWindowSkins : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  // A started client whose window is up and connected with "Default" open.
  std::unique_ptr<TClient> StartConnected() {
    auto client = Start();
    EXPECT_TRUE(client->WaitServerState(2)) << Json(client->State());
    EXPECT_TRUE(client->WaitCacheOpen()) << Json(client->State());
    EXPECT_TRUE(client->Wait(kMainForm, {"title=Default - Quorlin Dusklane"})) << Json(client->State());
    return client;
  }

  // The first window of the state named Window.
  static QJsonObject WindowOf(TClient& Client, const QString& Window) {
    for (const QJsonValue& window : Client.State()[QStringLiteral("windows")].toArray())
      if (window.toObject()[QStringLiteral("name")].toString() == Window) return window.toObject();
    return {};
  }
  // An action of that window by name; empty when it has none.
  static QJsonObject ActionOf(TClient& Client, const QString& Window, const QString& Name) {
    for (const QJsonValue& action : WindowOf(Client, Window)[QStringLiteral("actions")].toArray())
      if (action.toObject()[QStringLiteral("name")].toString() == Name) return action.toObject();
    return {};
  }
  // The texts of a menu's visible entries, in order.
  static QStringList MenuEntries(TClient& Client, const QString& Menu) {
    QStringList entries;
    for (const QJsonValue& action : WindowOf(Client, Menu)[QStringLiteral("actions")].toArray())
      if (action.toObject()[QStringLiteral("visible")].toBool())
        entries.append(action.toObject()[QStringLiteral("text")].toString());
    return entries;
  }
  static QStringList MenuNames(TClient& Client, const QString& Menu) {
    QStringList names;
    for (const QJsonValue& action : WindowOf(Client, Menu)[QStringLiteral("actions")].toArray())
      names.append(action.toObject()[QStringLiteral("name")].toString());
    return names;
  }
  // The pressed skin buttons of the main window.
  static QStringList PressedSkins(TClient& Client, const QStringList& Skins) {
    QStringList pressed;
    for (const QString& skin : Skins)
      if (ActionOf(Client, QStringLiteral("ShutdownMainForm5"), skin)[QStringLiteral("checked")].toBool())
        pressed.append(skin);
    return pressed;
  }
  // The first cells of a view's rows, depth first.
  static QStringList Rows(TClient& Client, const std::string& View) {
    QJsonObject view;
    if (!Client.Wait("widget:" + View, {}, &view)) return {};
    QStringList rows;
    for (const QJsonValue& row : view[QStringLiteral("rows")].toArray())
      rows.append(row.toObject()[QStringLiteral("cells")].toArray().at(0).toString());
    return rows;
  }
  static QStringList MACRows(TClient& Client) { return Rows(Client, kMACGrid); }

  // The stored "ActiveSkin" of the client's settings, empty when none.
  static QString StoredSkin() {
    const fs::path file = Settings();
    if (file.empty()) return {};
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 2) return {};
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() / 2 - 1));
    static const QRegularExpression value(QStringLiteral(
        "<Key Name=\"Appearance\">\\s*(?:<[^>]*>\\s*)*?<ValueKey Name=\"ActiveSkin\"[^>]*Value=\"([^\"]*)\""));
    return value.match(text).captured(1);
  }

  // Keeps a screenshot the channel took where DUSKLANE_KEEP_SCREENSHOTS
  // names a folder, for a person to look at.
  static void Keep(TClient& Client, const std::string& Name) {
    const char* keep = std::getenv("DUSKLANE_KEEP_SCREENSHOTS");
    if (!keep || !*keep) return;
    std::error_code error;
    fs::copy_file(fs::path(Client.Folder()) / (Name + ".png"), fs::path(keep) / (Name + ".png"),
                  fs::copy_options::overwrite_existing, error);
  }
};

// Every theme of the two libraries of this build that the chooser offers.
const QStringList kQuilletSkins = {"Office2010Blue",   "Office2010Silver", "Office2010Black", "Office2007Blue",
                                   "Office2007Silver", "Office2007Black",  "Office2007Green", "Office2007Pink"};

TEST_F(MainWindowSkins, WithQuilletAndBrindleExtraSkinsStandsAndTheChoiceIsKept) {
  ASSERT_TRUE(Service("start"));
  {
    auto client = StartConnected();
    // Nothing stored: the default theme's button is the pressed one.
    EXPECT_TRUE(Eventually([&] { return PressedSkins(*client, kQuilletSkins) == QStringList{"Office2010Blue"}; }))
        << Json(WindowOf(*client, QStringLiteral("ShutdownMainForm5")));
    ASSERT_EQ(client->Send("screenshot main-window-office2010blue ShutdownMainForm5"), "ok");
    Keep(*client, "main-window-office2010blue");
    ASSERT_EQ(client->Send("click ShutdownMainForm5:QuickAccessToolbar/SkinChooser"), "ok");
    ASSERT_TRUE(client->Wait("window:SkinChooser")) << Json(client->State());
    ASSERT_EQ(client->Send("screenshot main-window-skin-chooser SkinChooser"), "ok");
    Keep(*client, "main-window-skin-chooser");
    const QStringList entries = MenuNames(*client, QStringLiteral("SkinChooser"));
    // Quillet's themes in the catalogue's order, then the extra sub-menu.
    EXPECT_EQ(entries.mid(0, kQuilletSkins.size()), kQuilletSkins) << entries.join(u',').toStdString();
    EXPECT_EQ(entries.last(), QStringLiteral("ExtraSkins")) << entries.join(u',').toStdString();
    EXPECT_EQ(ActionOf(*client, QStringLiteral("SkinChooser"), QStringLiteral("ExtraSkins"))[QStringLiteral("text")],
              QStringLiteral("Extra Skins"));

    // The extra themes are Brindle's; Sharp, which it lacks, has no button.
    ASSERT_EQ(client->Send("action SkinChooser:ExtraSkins"), "ok");
    ASSERT_TRUE(client->Wait("window:ExtraSkins")) << Json(client->State());
    const QStringList extra = MenuNames(*client, QStringLiteral("ExtraSkins"));
    EXPECT_EQ(extra, (QStringList{"Seven", "Darkroom", "Foggy", "LiquidSky", "LondonLiquidSky", "GlassOceans",
                                  "Stardust", "McSkin", "Coffee", "Xmas2008Blue", "Valentine", "Summer2008",
                                  "Springtime"}))
        << extra.join(u',').toStdString();
    ASSERT_EQ(client->Send("key - Esc"), "ok");
    ASSERT_TRUE(client->Wait("window:ExtraSkins", {}, nullptr, true));

    ASSERT_EQ(client->Send("action SkinChooser:Office2010Black"), "ok");
    ASSERT_TRUE(client->Wait("window:SkinChooser", {}, nullptr, true)) << Json(client->State());
    EXPECT_TRUE(Eventually([&] { return PressedSkins(*client, kQuilletSkins) == QStringList{"Office2010Black"}; }))
        << Json(WindowOf(*client, QStringLiteral("ShutdownMainForm5")));
    EXPECT_TRUE(Eventually([&] { return StoredSkin() == QStringLiteral("Office2010Black"); })) << StoredSkin().toStdString();
    ASSERT_EQ(client->Send("screenshot main-window-office2010black ShutdownMainForm5"), "ok");
    Keep(*client, "main-window-office2010black");
    // One look of the outside library's and one of Brindle's, for a person
    // to compare; the stored choice goes back to Office2010Black.
    for (const char* skin : {"Black", "Coffee", "Office2010Black"}) {
      ASSERT_EQ(client->Send(std::string("action ShutdownMainForm5:") + skin), "ok");
      EXPECT_TRUE(Eventually([&] { return StoredSkin() == QLatin1String(skin); })) << StoredSkin().toStdString();
      const std::string shot = "main-window-" + QString::fromLatin1(skin).toLower().toStdString();
      if (std::string(skin) != "Office2010Black") {
        ASSERT_EQ(client->Send("screenshot " + shot + " ShutdownMainForm5"), "ok");
        Keep(*client, shot);
      }
    }
    ASSERT_EQ(client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(client->WaitExit(), 0);
  }
  // The next start applies the stored theme and presses its button.
  auto client = StartConnected();
  EXPECT_TRUE(Eventually([&] { return PressedSkins(*client, kQuilletSkins) == QStringList{"Office2010Black"}; }))
      << Json(WindowOf(*client, QStringLiteral("ShutdownMainForm5")));
}

// Without Brindle, or with a Brindle cut short (a broken copy), the chooser
// offers Quillet's skins and no extra ones; a library that is there but
// does not load leaves a note in the client's log.
TEST_F(MainWindowSkins, WithoutAWholeBrindleThereIsNoExtraSkins) {
  ASSERT_TRUE(Service("start"));
  const fs::path brindle = folder / "Skins" / "Brindle.dll";
  const fs::path away = folder / "Skins" / "Brindle.dll.away";
  fs::rename(brindle, away);
  struct TPutBack {
    fs::path From, To;
    ~TPutBack() { fs::rename(From, To); }
  } putBack{away, brindle};

  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "missing");
    fs::remove(brindle);
    if (cut) {
      std::ifstream in(away, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      ASSERT_GT(bytes.size(), 100000u);
      bytes.resize(100000);
      std::ofstream(brindle, std::ios::binary) << bytes;
    }
    fs::create_directories(UserData());
    fs::remove(UserData() / "ClientLog.txt");
    auto client = StartConnected();
    ASSERT_EQ(client->Send("click ShutdownMainForm5:QuickAccessToolbar/SkinChooser"), "ok");
    ASSERT_TRUE(client->Wait("window:SkinChooser")) << Json(client->State());
    const QStringList entries = MenuNames(*client, QStringLiteral("SkinChooser"));
    EXPECT_EQ(entries.mid(0, kQuilletSkins.size()), kQuilletSkins) << entries.join(u',').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("ExtraSkins"))) << entries.join(u',').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("Seven"))) << entries.join(u',').toStdString();
    ASSERT_EQ(client->Send("key - Esc"), "ok");
    ASSERT_TRUE(client->Wait("window:SkinChooser", {}, nullptr, true));
    EXPECT_TRUE(ActionOf(*client, QStringLiteral("ShutdownMainForm5"), QStringLiteral("Seven")).isEmpty());
    std::ifstream in(UserData() / "ClientLog.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const QString log = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size() / 2));
    static const QRegularExpression note(QStringLiteral(
        "Warning  -  Operation: Load Skins  -  Message: The skin library '[^']*Brindle\\.dll' cannot be loaded; its "
        "skins are not available\\. Reason: "));
    EXPECT_EQ(note.match(log).hasMatch(), cut) << log.toStdString();
  }
}

TEST_F(MainWindowSkins, TheMACGridShowsMachinesOnlyWithItsOwnMenusAndRemoveDoesNothingThere) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  // The MAC pane comes to the front of its tabs: closed and shown again.
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  ASSERT_TRUE(client->Wait(std::string("widget:") + kMACGrid, {"visible=true"})) << Json(client->State());

  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + HexInt(3) + HexWide("PC1") +
            HexWide("PC2") + HexWide("PC3") + "\n");
  ASSERT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();
  // The network tree shows the group; the grid only its machines.
  ASSERT_TRUE(Eventually([&] { return Rows(*client, "ShutdownMainForm5:tvNetwork").contains("WORKGROUP"); }))
      << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return MACRows(*client).contains(QStringLiteral("PC3")); })) << Json(client->State());
  const QStringList rows = MACRows(*client);
  EXPECT_EQ(rows, (QStringList{"MAC Retrieved: No", "PC1", "PC2", "PC3"})) << rows.join(u',').toStdString();
  EXPECT_TRUE(ActionOf(*client, QStringLiteral("ShutdownMainForm5"), QStringLiteral("aiExpandMACLinkView"))
                  [QStringLiteral("enabled")]
                      .toBool());

  // The console answers the new machines with work of its own queue, and the
  // network commands, Properties among them, wait while it runs: until it is
  // over (Clear Network Browser asks for the same).
  ASSERT_TRUE(Eventually([&] {
    return ActionOf(*client, QStringLiteral("ShutdownMainForm5"), QStringLiteral("aiNetClearAll"))
        [QStringLiteral("enabled")]
            .toBool();
  })) << Json(client->State());

  // A machine's row: its menu, Properties with it.
  ASSERT_EQ(client->Send(std::string("context ") + kMACGrid + " PC1"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView")) << Json(client->State());
  EXPECT_EQ(MenuEntries(*client, QStringLiteral("pmMACAddrView")),
            (QStringList{"Retrieve MAC Address", "Properties...", "Full Expand", "Full Collapse", "Configuration"}));
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView", {}, nullptr, true));

  // The group row: the same menu, without Properties.
  ASSERT_EQ(client->Send(std::string("context ") + kMACGrid + " \"MAC Retrieved: No\""), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView")) << Json(client->State());
  EXPECT_EQ(MenuEntries(*client, QStringLiteral("pmMACAddrView")),
            (QStringList{"Retrieve MAC Address", "Full Expand", "Full Collapse", "Configuration"}));
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView", {}, nullptr, true));

  // The empty space below the rows: its own menu.
  ASSERT_EQ(client->Send(std::string("context ") + kMACGrid + " \"\""), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrViewEmptySpace")) << Json(client->State());
  EXPECT_EQ(MenuEntries(*client, QStringLiteral("pmMACAddrViewEmptySpace")),
            (QStringList{"Full Expand", "Full Collapse", "Configuration"}));
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrViewEmptySpace", {}, nullptr, true));

  // Remove is on for a node of the network tree...
  ASSERT_EQ(client->Send("context ShutdownMainForm5:tvNetwork WORKGROUP"), "ok");
  ASSERT_TRUE(client->Wait("window:pmGroups")) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmGroups", {}, nullptr, true));
  EXPECT_TRUE(
      Eventually([&] { return ActionOf(*client, "ShutdownMainForm5", "aiRemoveSelected")["enabled"].toBool(); }));
  // ...and off, with Del doing nothing, once the MAC grid is the current view.
  ASSERT_EQ(client->Send(std::string("context ") + kMACGrid + " PC2"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView")) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView", {}, nullptr, true));
  EXPECT_TRUE(
      Eventually([&] { return !ActionOf(*client, "ShutdownMainForm5", "aiRemoveSelected")["enabled"].toBool(); }));
  EXPECT_EQ(client->Send("action ShutdownMainForm5:aiRemoveSelected"), "error disabled");
  ASSERT_EQ(client->Send(std::string("key ") + kMACGrid + " Del"), "ok");
  ASSERT_EQ(client->Send("state").rfind("ok", 0), 0u);
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
  EXPECT_EQ(MACRows(*client), rows);
}

TEST_F(MainWindowSkins, RibbonItemsShowTheirScreenTips) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  // The MAC pane's bar in front.
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  struct TCase {
    const char* Control;
    const char* Header;
    const char* Description;
  };
  const TCase cases[] = {
      {"GroupNetwork/aiNewtorkWizard", "Enumeration Wizard", "Add Machines to the Network Browser with a help of wizard."},
      {"GroupNetwork/aiRemoveSelected", "Remove", "Remove selected item(s)."},
      {"GroupShutdownActions/btShutdown", "Shutdown", "Shutdown selected remote Machines."},
      {"GroupShutdownActions/btHibernate", "Hibernate", "Turn remote Machines off writing RAM content to hard disk."},
      {"GroupNetwork/CaptionButton", "Network", "Configure network settings."},
      {"QuickAccessToolbar/SkinChooser", "Skin Chooser", "Choose any skin you want and it will be immediately applied."},
      {"dxRibbonHelpButton", "Help", "Open Dusklane user manual."},
      {"GroupShutdownActions/bsiAdvanced", "Advanced",
       "Choose any of available advanced actions to be performed over the selected remote Machines."},
      {"GroupAlternateCredentials/aiSetCredentials", "Set Credentials for selected element",
       "Specify credentials to be associated with current item."},
      {"GroupSchedulerNavigation/GotoToday", "Today", "Navigate to today within the Schedulng area."},
      {"tbMACAddrViewActions/aiRetrieveMACAddr", "Retrieve MAC Address",
       "Get MAC address(es) for the selected scope of remote Machines(s) from the entrie network."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Control);
    ASSERT_EQ(client->Send(std::string("hover ShutdownMainForm5:") + c.Control), "ok");
    EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblHeader", {std::string("text=") + c.Header}))
        << Json(WindowOf(*client, QStringLiteral("dxScreenTipWindow")));
    EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblDescription", {std::string("text=") + c.Description}))
        << Json(WindowOf(*client, QStringLiteral("dxScreenTipWindow")));
  }
  ASSERT_EQ(client->Send("screenshot main-window-screen-tip dxScreenTipWindow"), "ok");
  Keep(*client, "main-window-screen-tip");

  // The Connect button's tip follows the connection.
  ASSERT_EQ(client->Send("select ShutdownMainForm5:dxRibbonTabs Application"), "ok");
  ASSERT_EQ(client->Send("hover ShutdownMainForm5:GroupWindow/aiHideShowMACAddrView"), "ok");
  EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblHeader", {"text=MAC Addresses"}));
  ASSERT_EQ(client->Send("hover ShutdownMainForm5:GroupLiveUpdate/aiCheckUpdate"), "ok");
  EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblDescription", {"text~Check for newer versions of the product."}));
  ASSERT_EQ(client->Send("hover ShutdownMainForm5:GroupServerManagement/aiServerConnection"), "ok");
  EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblHeader", {"text=Disconnect"}));
  EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblDescription",
                           {"text=Close the connection to the Dusklane server."}));
  // The button takes clicks once the connecting command has ended, which
  // on a busy machine can come after the connection shows.
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"enabled=true"}));
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiServerConnection"), "ok");
  ASSERT_TRUE(client->WaitServerState(0)) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Connect"}));
  ASSERT_EQ(client->Send("hover ShutdownMainForm5:GroupServerManagement/aiServerConnection"), "ok");
  EXPECT_TRUE(client->Wait("widget:dxScreenTipWindow:lblHeader", {"text=Connect"}));
  EXPECT_TRUE(
      client->Wait("widget:dxScreenTipWindow:lblDescription", {"text=Perform connection to the Dusklane server."}));
}

}  // namespace
