// The client's icon in the notification area: it restores or minimizes the
// main window on a click (or a double click, as "System Tray" asks), hides
// the minimized window from the task bar, offers the main window's tray
// menu on a right click and shows the balloons the control server sends
// when a task starts and ends.
#pragma once

#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

#include "TBaseCallbackSink_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TInterface_Unit.h"

class QMenu;
class QWidget;
class TCOMOstrik;

inline const QString SystemTrayGroupName = QStringLiteral("System Tray");

class TTrayNotificationsSink : public TCallbackSink<ISrvTrayNotificatorEvents> {
 public:
  // With "ShowIcon" on, the balloon for 2000 ms; otherwise nothing.
  HRESULT OnShowMessage(LONG AType, const QString& ATitle, const QString& ADescription) override;
};

class TClientTrayManager : public TInterface, public IPreferencesListener {
 public:
  TClientTrayManager();
  ~TClientTrayManager() override;

  static TClientTrayManager* Instance();
  // Also hands the controller this manager's part of ConnectInterfaces.
  static void CreateInstance();
  static void DestroyInstance();

  // Advises the notifications sink on the server's tray notificator.
  HRESULT ConnectToServer(ISrvTrayNotificator* TrayNotificator, TCOMOstrik* Controller);

  // Makes the icon with the product's name as its hint and the named
  // picture, keeps PopupMenu (not owned) for the right click and follows
  // "System Tray" from now on.
  void CreateTrayIcon(const QString& IconResourceName, QMenu* PopupMenu);
  // Stops following "System Tray", hides the icon and frees it.
  void RemoveTrayIcon();

  bool IsMainWindowMinimized();
  // Restores a minimized main window (maximized when it was); brings it to
  // the front in every case.
  void RestoreMainWindow();
  // Minimizes the main window (unless it is already) and hides it when
  // "ShowIcon" and "HideMainWindow" ask.
  void MinimizeMainWindow();
  void HideMinimizedWindow();
  // Only while minimized: shown minimized without activation, or hidden.
  void SetMinimizedWindowInTaskbar(bool Show);
  // False without an icon, or when the system refuses (logged under
  // "Tray Icon").
  bool SetIconVisible(bool Visible);
  // Kind: 0 none, 1 information, 2 warning, 3 error. A balloon replaces
  // the one still shown.
  void ShowBalloonHint(const QString& Title, const QString& Text, int Kind, int TimeOut);

  // "System Tray": the icon's visibility and the minimized window's place.
  void PreferencesChanged(TBasePreferenceGroup* Group) override;

  // The icon's events; each is ignored while Enabled is False.
  void IconClicked();
  void IconDoubleClicked();
  void IconContextRequested();
  void BalloonClicked();

  QSystemTrayIcon* GetTrayIcon() const { return TrayIcon.get(); }
  TTrayNotificationsSink* GetSink() const { return Sink.Get(); }
  bool Enabled = true;

  // A Boolean of "System Tray"; False without the group.
  static bool Preference(const QString& Name);

 private:
  static QWidget* MainWindow();
  void ToggleMainWindow();
  // Hides the minimized main window, leaving the tray icon, and keeps the
  // control that had its focus for RestoreMainWindow.
  void HideToTray(QWidget* Window);

  // The main window's focused control when it went to the tray.
  QPointer<QWidget> FocusInTray;

  std::unique_ptr<QSystemTrayIcon> TrayIcon;
  QPointer<QMenu> PopupMenu;
  ComPtr<TTrayNotificationsSink> Sink;
};

// The manager's factory among the client's managers.
void RegisterClientTrayManager();
