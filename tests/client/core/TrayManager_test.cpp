// The tray manager in this process, offscreen (where no notification area
// exists): the main window's restore, minimize and hide from the icon's
// events as "System Tray" asks, the refused icon in the client log, and the
// server's balloons as the automation channel lists them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <optional>

#include "ClientRegistrations_Unit.h"
#include "FileUtils_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "SinkTestProcess.h"
#include "TCOMClient_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TPrefParameter_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TestFolders.h"
#include "WindowUtils_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/UiAutomation.h"

namespace {

using sinktest::StartProcess;

// One balloon as the automation channel lists it. The defaulted == lets EXPECT_EQ compare whole
// vectors.
struct TBalloon {
  QString Title, Text;
  int Kind, TimeOut;
  bool operator==(const TBalloon&) const = default;
};

// Printer for gtest, so a mismatched balloon shows up as a readable tuple.
std::ostream& operator<<(std::ostream& Out, const TBalloon& B) {
  return Out << '(' << B.Title.toStdString() << ", " << B.Text.toStdString() << ", " << B.Kind << ", " << B.TimeOut
             << ')';
}

class Tray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartProcess(); }
  // The machine root is created before the application initializes. The main window is set, shown
  // and waited on until exposed, so that the minimize and visibility checks act on a real window.
  void SetUp() override {
    machine.emplace();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    tray = TClientTrayManager::Instance();
    ASSERT_NE(tray, nullptr);
    window.resize(300, 200);
    SetMainForm(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Undone in reverse: the icon goes first, then the main form is cleared before the application
  // is freed, and the machine root is released last.
  void TearDown() override {
    if (tray) tray->RemoveTrayIcon();
    SetMainForm(nullptr);
    FreeApplication();
    machine.reset();
  }
  // Sets one boolean of the System Tray group and saves the group. The tests expect the tray
  // manager to react to the save at once; turning HideMainWindow off, for example, shows the
  // window again.
  void SetTray(const char* Name, bool Value) {
    TPreferencesManager* preferences = TPreferencesManager::GetInstance();
    TBasePreferenceGroup* group = preferences->GetGroup(SystemTrayGroupName);
    group->GetParameter(QString::fromLatin1(Name))->SetAsBoolean(Value);
    preferences->SaveGroups({group});
  }
  // The balloons as the automation channel lists them with the icon.
  std::vector<TBalloon> Balloons() {
    std::vector<TBalloon> result;
    const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationState()).object();
    for (const QJsonValue& icon : state[QStringLiteral("trayIcons")].toArray()) {
      if (icon[QStringLiteral("name")].toString() != QLatin1String("TrayIcon")) continue;
      for (const QJsonValue& b : icon[QStringLiteral("balloons")].toArray())
        result.push_back({b[QStringLiteral("title")].toString(), b[QStringLiteral("text")].toString(),
                          b[QStringLiteral("kind")].toInt(), b[QStringLiteral("timeOut")].toInt()});
    }
    return result;
  }
  // Returns an empty string when the log does not exist. Halving the byte count drops an odd
  // trailing byte.
  QString ClientLog() {
    QFile file(QString::fromStdString((HostPath(app->UserDataFolder) / "ClientLog.txt").string()));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // UTF-16LE without a byte-order mark.
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  }

  // Held in an optional so that SetUp creates it and TearDown destroys it after the application is
  // freed.
  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TClientTrayManager* tray = nullptr;
  QWidget window;
};

TEST_F(Tray, WithoutANotificationAreaTheIconIsRefusedAndLoggedButTakesBalloons) {
  // Asserted first, so this test only runs where no notification area exists.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  tray->CreateTrayIcon(QStringLiteral("PRODUCT_LOGO_16"), nullptr);
  ASSERT_NE(tray->GetTrayIcon(), nullptr);
  EXPECT_EQ(tray->GetTrayIcon()->toolTip(), FullTitle);
  EXPECT_FALSE(tray->GetTrayIcon()->icon().isNull());
  // Showing the icon is refused, and the reason is written to the client log that the next lines
  // read.
  EXPECT_FALSE(tray->SetIconVisible(true));
  const QString log = ClientLog();
  EXPECT_TRUE(log.contains(QStringLiteral("Tray Icon"))) << log.toStdString();
  EXPECT_TRUE(log.contains(
      QStringLiteral("Cannot show application icon in System Tray. Reason: The system tray is not available.")))
      << log.toStdString();

  // The server's balloons: shown while "ShowIcon" is on, for 2000 ms.
  ComPtr<TTrayNotificationsSink> sink(NewInterfacedObject<TTrayNotificationsSink>());
  const QString markup = QStringLiteral("<b>Lock</b> & co");
  // The title goes through unchanged, markup included, and each listed balloon carries a time-out
  // of 2000 whatever its kind.
  EXPECT_EQ(sink->OnShowMessage(1, markup, QStringLiteral("The task is being executed.")), S_OK);
  EXPECT_EQ(sink->OnShowMessage(3, QStringLiteral("Lock"), QStringLiteral("Errors: 1")), S_OK);
  SetTray("ShowIcon", false);
  // With ShowIcon off the call still answers S_OK, but the balloon is absent from the listing
  // below.
  EXPECT_EQ(sink->OnShowMessage(2, QStringLiteral("dropped"), QStringLiteral("dropped")), S_OK);
  EXPECT_EQ(Balloons(), (std::vector<TBalloon>{{markup, QStringLiteral("The task is being executed."), 1, 2000},
                                               {QStringLiteral("Lock"), QStringLiteral("Errors: 1"), 3, 2000}}));
  // No icon, no balloon.
  tray->RemoveTrayIcon();
  EXPECT_EQ(tray->GetTrayIcon(), nullptr);
  // With the icon gone, ShowBalloonHint has no visible effect and SetIconVisible still answers
  // false.
  tray->ShowBalloonHint(QStringLiteral("t"), QStringLiteral("x"), 1, 10);
  EXPECT_FALSE(tray->SetIconVisible(true));
}

// restoreApplication decides which activation toggles the window: a single click (Trigger) when
// true, a double click when false.
struct ClickCase {
  const char* name;
  bool restoreApplication;
  QSystemTrayIcon::ActivationReason reason;
  bool startMinimized;
  bool endMinimized;
};

class TrayClick : public Tray, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TrayClick, TheIconTogglesTheMainWindowOnTheChosenClick) {
  const ClickCase& c = GetParam();
  // HideMainWindow is off so minimizing keeps the window visible, as the check after the click
  // expects.
  SetTray("RestoreApplication", c.restoreApplication);
  SetTray("HideMainWindow", false);
  tray->CreateTrayIcon(QStringLiteral("PRODUCT_LOGO_16"), nullptr);
  if (c.startMinimized) window.showMinimized();
  ASSERT_EQ(tray->IsMainWindowMinimized(), c.startMinimized);
  // Emitting activated plays the click without a notification area.
  emit tray->GetTrayIcon()->activated(c.reason);
  EXPECT_EQ(tray->IsMainWindowMinimized(), c.endMinimized);
  EXPECT_TRUE(window.isVisible());
  // While disabled the icon does nothing.
  tray->Enabled = false;
  emit tray->GetTrayIcon()->activated(c.reason);
  EXPECT_EQ(tray->IsMainWindowMinimized(), c.endMinimized);
  tray->Enabled = true;
}

// Each pair of true and false cases checks that the chosen click toggles both ways and that the
// other click is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayClick,
    ::testing::Values(ClickCase{"ClickRestores", true, QSystemTrayIcon::Trigger, true, false},
                      ClickCase{"ClickMinimizes", true, QSystemTrayIcon::Trigger, false, true},
                      ClickCase{"DoubleClickIgnored", true, QSystemTrayIcon::DoubleClick, true, true},
                      ClickCase{"DoubleClickRestores", false, QSystemTrayIcon::DoubleClick, true, false},
                      ClickCase{"DoubleClickMinimizes", false, QSystemTrayIcon::DoubleClick, false, true},
                      ClickCase{"ClickIgnored", false, QSystemTrayIcon::Trigger, false, false}),
    [](const ::testing::TestParamInfo<ClickCase>& Info) { return std::string(Info.param.name); });

TEST_F(Tray, AMinimizedWindowHidesAndComesBackMinimizedWithoutActivation) {
  SetTray("ShowIcon", true);
  SetTray("HideMainWindow", true);
  tray->CreateTrayIcon(QStringLiteral("PRODUCT_LOGO_16"), nullptr);
  // The window is activated first, so the later check proves that showing it again did not
  // reactivate it.
  window.activateWindow();
  tray->MinimizeMainWindow();
  EXPECT_TRUE(tray->IsMainWindowMinimized());
  EXPECT_FALSE(window.isVisible());

  // Turning HideMainWindow off shows the window again, still minimized and with
  // WA_ShowWithoutActivating set.
  SetTray("HideMainWindow", false);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(tray->IsMainWindowMinimized());
  EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
  // Events are processed so that any activation would have taken effect before the check.
  QCoreApplication::processEvents();
  EXPECT_NE(QApplication::activeWindow(), &window);

  // Back on: the minimized window leaves the task bar again.
  SetTray("HideMainWindow", true);
  EXPECT_FALSE(window.isVisible());

  // A click on a balloon brings it back, restored.
  emit tray->GetTrayIcon()->messageClicked();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(tray->IsMainWindowMinimized());
}

}  // namespace
