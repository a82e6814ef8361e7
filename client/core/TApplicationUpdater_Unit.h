// How the client drives the update downloader: its settings, the proxy
// preferences, checks started on the main thread, the boxes that report a
// failed check (and its real reason in the application log), and the proxy
// credentials dialog.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "TBasePreferenceGroup_Unit.h"
#include "TInterface_Unit.h"
#include "TauAutoUpgrader.h"

// The built-in key update information files are signed with, base64.
extern const char* const UpdateSigningKeyDefault;
// The built-in information file addresses of an edition code.
QString DefaultUpdateInfoURL(int Edition);
QString DefaultMajorUpdateInfoURL(int Edition);
// The names InstallDownloadedFiles moves into place; a download has no other.
QStringList UpdateDownloadNames();

class TApplicationUpdater;
// The application's updater; none once the application is being freed.
TApplicationUpdater* ApplicationUpdater();

class TApplicationUpdater : public QObject, public TInterface, public IPreferencesListener {
  Q_OBJECT

 public:
  // Made on the main thread, which receives the downloader's events.
  explicit TApplicationUpdater(int ReleaseNumber);
  ~TApplicationUpdater() override;

  // Keeps both addresses, sets up the downloader and listens to
  // "Proxy Configuration" (applied at once). The signing key and the
  // addresses given in the settings ("Security"/"UpdateSigningKey",
  // "Update"/"InfoURL" and "MajorInfoURL") take the place of the built-in
  // ones.
  void Configure(const QString& UpdateInfoURL, const QString& MajorUpdateInfoURL);

  // Any thread; each starts its check on the main thread.
  bool CheckForUpdate(bool Silent);
  bool CheckForUpdateAndWait(bool Silent);
  // False without a major-update address or a major version.
  bool CheckForMajorUpdate();
  // False at once while a transfer runs. With Wait, the answer is whether
  // an update is offered; such a check only asks and never downloads.
  bool StartCheck(const QString& Address, int Version, bool Silent, bool Wait);
  void Abort(bool Flag);
  void RestartApplication();
  // Whether a transfer runs (main thread).
  bool Busy() const;
  // The first command-line argument is "/afterupgrade".
  static bool IsAfterUpgrade();

  void PreferencesChanged(TBasePreferenceGroup* Group) override;

  void SetRunning(bool Value);
  bool IsRunning() const { return Running.load(); }

  std::unique_ptr<TauAutoUpgrader> Upgrader;
  std::atomic<bool> Silent{false};
  QString LastUpgradeText;
  QString UpdateInfoURL;
  QString MajorUpdateInfoURL;
  int ReleaseNumber;
  int MajorVersion = 0;
  bool AfterUpgrade = false;
  std::atomic<bool> UpgradeFinished{false};
  std::atomic<bool> Running{false};

  // Forwarded events, each called before the updater's own handling.
  TauNotifyEvent OnAborted;
  TauNotifyEvent OnConnLost;
  TauNotifyEvent OnHostUnreachable;
  TauNotifyEvent OnNoInfoFile;
  TauNotifyEvent OnNoUpdateAvailable;
  TauBeginUpgradeEvent OnBeginUpgrade;
  TauProxyAuthenticationEvent OnProxyAuthenticationRequest;
  TauProgressEvent OnProgress;
  TauEndUpgradeEvent OnEndUpgrade;
  TauLostFileEvent OnLostFile;

 signals:
  // Running changed (the main window's "Check for Updates"); sent on the
  // thread that changed it.
  void RunningChanged(bool Running);

 private:
  void InstallHandlers();
  // Writes why the check failed to the application log; the boxes keep
  // their own words.
  void LogFailure();
  void ProxyAuthenticationRequest(QString& UserName, QString& Password, bool& Retry);
  bool FListening = false;
  bool FWaitingCheck = false;
};
