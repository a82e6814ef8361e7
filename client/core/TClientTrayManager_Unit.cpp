#include "TClientTrayManager_Unit.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include "GraphicUtils_Unit.h"
#include "ManagerConnectors_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "com/ComErrors.h"

namespace {

std::unique_ptr<TClientTrayManager>& TheInstance() {
  static std::unique_ptr<TClientTrayManager> instance;
  return instance;
}

QSystemTrayIcon::MessageIcon BalloonIcon(int Kind) {
  switch (Kind) {
    case 1:
      return QSystemTrayIcon::Information;
    case 2:
      return QSystemTrayIcon::Warning;
    case 3:
      return QSystemTrayIcon::Critical;
    default:
      return QSystemTrayIcon::NoIcon;
  }
}

}  // namespace

// --- TTrayNotificationsSink ---

HRESULT TTrayNotificationsSink::OnShowMessage(LONG AType, const QString& ATitle, const QString& ADescription) {
  TClientTrayManager* manager = TClientTrayManager::Instance();
  if (manager && TClientTrayManager::Preference(QStringLiteral("ShowIcon")))
    manager->ShowBalloonHint(ATitle, ADescription, static_cast<int>(AType), 2000);
  return S_OK;
}

// --- TClientTrayManager ---

TClientTrayManager::TClientTrayManager() = default;

TClientTrayManager::~TClientTrayManager() {
  RemoveTrayIcon();
  Sink.Reset();
}

TClientTrayManager* TClientTrayManager::Instance() { return TheInstance().get(); }

void TClientTrayManager::CreateInstance() {
  if (TheInstance()) return;
  TheInstance() = std::make_unique<TClientTrayManager>();
  SetApplicationManagerConnector<ISrvTrayNotificator>(
      TCOMOstrik::mkTray, [](ISrvTrayNotificator* Notificator, TCOMOstrik* Controller) {
        return Instance() ? Instance()->ConnectToServer(Notificator, Controller) : E_UNEXPECTED;
      });
}

void TClientTrayManager::DestroyInstance() {
  if (TheInstance()) ClearApplicationManagerConnector(TCOMOstrik::mkTray);
  TheInstance().reset();
}

HRESULT TClientTrayManager::ConnectToServer(ISrvTrayNotificator* TrayNotificator, TCOMOstrik* Controller) {
  if (!TrayNotificator || !Controller) return E_POINTER;
  // Made at the first connection: a sink needs the server's type library.
  if (!Sink) Sink = NewInterfacedObject<TTrayNotificationsSink>();
  return Controller->AdviseSink(Sink.Get(), TrayNotificator);
}

QWidget* TClientTrayManager::MainWindow() { return GetMainForm(); }

bool TClientTrayManager::Preference(const QString& Name) {
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  return preferences && preferences->FindGroup(SystemTrayGroupName) &&
         preferences->GetBooleanPreference(SystemTrayGroupName, Name);
}

void TClientTrayManager::CreateTrayIcon(const QString& IconResourceName, QMenu* Menu) {
  if (TrayIcon) return;
  TrayIcon = std::make_unique<QSystemTrayIcon>(qApp);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(FullTitle);
  PopupMenu = Menu;
  QObject::connect(TrayIcon.get(), &QSystemTrayIcon::messageClicked, TrayIcon.get(), [this] { BalloonClicked(); });
  QObject::connect(TrayIcon.get(), &QSystemTrayIcon::activated, TrayIcon.get(),
                   [this](QSystemTrayIcon::ActivationReason Reason) {
                     switch (Reason) {
                       case QSystemTrayIcon::Trigger:
                         IconClicked();
                         break;
                       case QSystemTrayIcon::DoubleClick:
                         IconDoubleClicked();
                         break;
                       case QSystemTrayIcon::Context:
                         IconContextRequested();
                         break;
                       default:
                         break;
                     }
                   });
  QIcon icon;
  if (LoadIconFromResource(icon, IconResourceName, 16)) TrayIcon->setIcon(icon);
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance();
      preferences && preferences->FindGroup(SystemTrayGroupName))
    preferences->AddListener(SystemTrayGroupName, this, true);
}

void TClientTrayManager::RemoveTrayIcon() {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance();
      preferences && preferences->FindGroup(SystemTrayGroupName))
    preferences->RemoveListener(SystemTrayGroupName, this);
  if (!TrayIcon) return;
  SetIconVisible(false);
  TrayIcon.reset();
}

bool TClientTrayManager::IsMainWindowMinimized() {
  QWidget* window = MainWindow();
  return window && window->isMinimized();
}

void TClientTrayManager::RestoreMainWindow() {
  QWidget* window = MainWindow();
  if (!window) return;
  if (IsMainWindowMinimized()) {
    // Only a window back from the tray takes the control kept when it went
    // there: one minimized in sight kept its focus as Qt keeps it, and a
    // control kept from an earlier time in the tray is no longer where the
    // person left the focus.
    const bool fromTray = !window->isVisible();
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Back to the state it was minimized from: a maximized window (also one
    // that started minimized) comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // The focus goes back where the person left it. An activation that
    // reached the window while it was away (one asked for before it went,
    // e.g. as the tray menu opened over it) gave the focus on to the next
    // control, as Qt does for a window whose focused control is out of
    // sight; the window's own focus is kept when that control is gone,
    // hidden or disabled meanwhile.
    if (QWidget* focus = FocusInTray.data();
        fromTray && focus && focus->window() == window && focus->isVisible() && focus->isEnabled())
      focus->setFocus(Qt::ActiveWindowFocusReason);
    FocusInTray.clear();
  }
  window->raise();
  window->activateWindow();
}

void TClientTrayManager::MinimizeMainWindow() {
  QWidget* window = MainWindow();
  if (!window || IsMainWindowMinimized()) return;
  window->showMinimized();
  HideMinimizedWindow();
}

void TClientTrayManager::HideMinimizedWindow() {
  QWidget* window = MainWindow();
  if (window && Preference(QStringLiteral("ShowIcon")) && Preference(QStringLiteral("HideMainWindow"))) HideToTray(window);
}

void TClientTrayManager::HideToTray(QWidget* Window) {
  if (Window->isVisible()) FocusInTray = Window->focusWidget();
  Window->hide();
}

void TClientTrayManager::SetMinimizedWindowInTaskbar(bool Show) {
  QWidget* window = MainWindow();
  if (!window || !IsMainWindowMinimized()) return;
  if (Show) {
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->showMinimized();
  } else {
    HideToTray(window);
  }
}

bool TClientTrayManager::SetIconVisible(bool Visible) {
  if (!TrayIcon) return false;
  TrayIcon->setVisible(Visible);
  // Without a notification area the system refuses the icon.
  if (Visible && !QSystemTrayIcon::isSystemTrayAvailable()) {
    if (TBaseApplication* application = Application(); application && application->LogManager)
      application->LogManager->LogError(
          QStringLiteral("Tray Icon"),
          QStringLiteral("Cannot %1 application icon in System Tray. Reason: %2")
              .arg(QStringLiteral("show"), QStringLiteral("The system tray is not available.")));
    return false;
  }
  return true;
}

void TClientTrayManager::ShowBalloonHint(const QString& Title, const QString& Text, int Kind, int TimeOut) {
  if (!TrayIcon) return;
  // Listed for the automation channel, oldest first.
  QVariantList balloons = TrayIcon->property("balloons").toList();
  balloons.append(QVariantMap{{QStringLiteral("title"), Title},
                              {QStringLiteral("text"), Text},
                              {QStringLiteral("kind"), Kind},
                              {QStringLiteral("timeOut"), TimeOut}});
  TrayIcon->setProperty("balloons", balloons);
  // A new balloon replaces the one still shown.
  TrayIcon->showMessage(Title, Text, BalloonIcon(Kind), TimeOut);
}

void TClientTrayManager::PreferencesChanged(TBasePreferenceGroup*) {
  const bool showIcon = Preference(QStringLiteral("ShowIcon"));
  SetIconVisible(showIcon);
  SetMinimizedWindowInTaskbar(!(showIcon && Preference(QStringLiteral("HideMainWindow"))));
}

void TClientTrayManager::ToggleMainWindow() {
  if (IsMainWindowMinimized())
    RestoreMainWindow();
  else
    MinimizeMainWindow();
}

void TClientTrayManager::IconClicked() {
  if (Enabled && Preference(QStringLiteral("RestoreApplication"))) ToggleMainWindow();
}

void TClientTrayManager::IconDoubleClicked() {
  if (Enabled && !Preference(QStringLiteral("RestoreApplication"))) ToggleMainWindow();
}

void TClientTrayManager::IconContextRequested() {
  if (!Enabled || !PopupMenu) return;
  if (QWidget* window = MainWindow()) window->activateWindow();
  PopupMenu->popup(QCursor::pos());
}

void TClientTrayManager::BalloonClicked() {
  if (Enabled) RestoreMainWindow();
}

void RegisterClientTrayManager() {
  RegisterClientManagerFactory(
      cmkTray, {[] { TClientTrayManager::CreateInstance(); }, [] { TClientTrayManager::DestroyInstance(); }});
}
