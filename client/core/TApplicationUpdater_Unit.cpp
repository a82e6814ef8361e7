/*
 * Wraps one downloader object for the client. It reads addresses and the signing key from
 * settings, with built-in fallbacks. It installs handlers that log, forward and show message
 * boxes, and copies proxy preferences into the downloader. Every check, abort and restart runs on
 * the main thread. Without Configure, the addresses are empty and no handlers are installed.
 * Silent and FWaitingCheck, set by StartCheck, steer what the handlers do during that check.
 */
#include "TApplicationUpdater_Unit.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "AppVersionUtils_Unit.h"
#include "EnterProxyCredentials_Form.h"
#include "MessageBox_Form.h"
#include "TBaseApplication_Unit.h"
#include "TBaseUIApplication_Unit.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TauAutoUpgrader.h"
#include "widgets/ModalResult.h"

#include <QCheckBox>
#include <QLineEdit>

// The public half of the release key; its private half is kept apart from
// the sources.
const char* const UpdateSigningKeyDefault = "Yi5C3rUPqpiGToP5XL3UQqsRAaoLh57g4of3jpVDJFE=";

namespace {

// The same group name is used to register and remove the listener, to save proxy credentials, and
// to filter PreferencesChanged.
const QString kProxyGroup = QStringLiteral("Proxy Configuration");

// Codes 10, 20 and 30 get a folder named by the number, for example 20 gives "20". Any other code
// gives "other".
QString EditionFolder(int Edition) {
  switch (Edition) {
    case 10:
    case 20:
    case 30:
      return QString::number(Edition);
    default:
      return QStringLiteral("other");
  }
}

// Without an application or settings object the default is used. A stored empty string also falls
// back to the default.
QString ReadSetting(const QString& Key, const QString& Name, const QString& Default) {
  QString value = Default;
  if (TBaseApplication* app = Application(); app && app->Settings) app->Settings->ReadString(Key, Name, value);
  return value.isEmpty() ? Default : value;
}

// Runs Step on the main thread, directly when already there.
void OnMainThread(const std::function<void()>& Step) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application instance there is no main thread to reach, so Step runs in place.
  if (!app || QThread::currentThread() == app->thread())
    Step();
  else
    SynchronizeWithMainThread(Step);
}

}  // namespace

// The edition folder is placed in a fixed address. The major-update file sits beside the regular
// one.
QString DefaultUpdateInfoURL(int Edition) {
  return QStringLiteral("https://update.quorlin.invalid/dusklane/v5/%1/update.json").arg(EditionFolder(Edition));
}

QString DefaultMajorUpdateInfoURL(int Edition) {
  return QStringLiteral("https://update.quorlin.invalid/dusklane/v5/%1/major.json").arg(EditionFolder(Edition));
}

// Two leading names, then five names prefixed "x86-" and the same five prefixed "x64-", then seven
// more: 19 names in all.
QStringList UpdateDownloadNames() {
  QStringList names{QStringLiteral("Tarnhub.ex_"), QStringLiteral("Pellmire.ex_")};
  for (const char* arch : {"x86", "x64"})
    for (const char* file : {"Pellwick.dl_", "Nimbrel.ex_", "CorvaneModule.dl_", "Wendral.ex_", "Wendral.messages.dl_"})
      names.append(QStringLiteral("%1-%2").arg(QLatin1String(arch), QLatin1String(file)));
  names << QStringLiteral("WendralSetup.ex_") << QStringLiteral("WendralSetup-x64.ms_")
        << QStringLiteral("WendralSetup-x86.ms_") << QStringLiteral("Quillet.dl_") << QStringLiteral("Brindle.dl_")
        << QStringLiteral("Dusklane.ch_") << QStringLiteral("Dusklane.pd_");
  return names;
}

TApplicationUpdater* ApplicationUpdater() {
  TBaseUIApplication* app = UIApplication();
  // Null when no UI application exists.
  return app ? app->Updater.get() : nullptr;
}

TApplicationUpdater::TApplicationUpdater(int ReleaseNumber)
    : Upgrader(std::make_unique<TauAutoUpgrader>()), ReleaseNumber(ReleaseNumber) {
  // This is the argument IsAfterUpgrade looks for, so a restarted client sets AfterUpgrade.
  Upgrader->RestartParams = QStringLiteral("/afterupgrade");
  Upgrader->VersionControl = byNumber;
  // A negative major version from the file becomes 0, which makes CheckForMajorUpdate return
  // false.
  MajorVersion = std::max(0, GetFileVersion().Major);
  AfterUpgrade = IsAfterUpgrade();
}

// The listener is removed only if Configure added it and the group still exists.
TApplicationUpdater::~TApplicationUpdater() {
  if (FListening)
    if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
      if (preferences->FindGroup(kProxyGroup)) preferences->RemoveListener(kProxyGroup, this);
  // The handlers capture this and read members declared after Upgrader. Resetting it first removes
  // the downloader before those members are destroyed.
  Upgrader.reset();
}

void TApplicationUpdater::Configure(const QString& UpdateInfoURL, const QString& MajorUpdateInfoURL) {
  this->UpdateInfoURL = ReadSetting(QStringLiteral("Update"), QStringLiteral("InfoURL"), UpdateInfoURL);
  this->MajorUpdateInfoURL =
      ReadSetting(QStringLiteral("Update"), QStringLiteral("MajorInfoURL"), MajorUpdateInfoURL);
  // The key setting is read as text and handed to the downloader as Latin-1 bytes.
  Upgrader->SigningKey = ReadSetting(QStringLiteral("Security"), QStringLiteral("UpdateSigningKey"),
                                     QString::fromLatin1(UpdateSigningKeyDefault))
                             .toLatin1();
  // Files outside this list are not accepted from a download.
  Upgrader->AcceptedFileNames = UpdateDownloadNames();
  Upgrader->AutoCheck = false;
  Upgrader->ShowMessages = mPasswordRequest;
  Upgrader->CacheOptions = coReloadIfNoExpireInformation | coReloadUpdatedObjects | coCreateTempFilesIfCantCache;
  Upgrader->InternetOptions = ioKeepConnection;
  Upgrader->Wizard.Enabled = false;
  Upgrader->Wizard.Language = wlEnglish;
  Upgrader->Wizard.StayOnTop = false;
  Upgrader->Wizard.AboutText = QStringLiteral("%1 Software").arg(QStringLiteral("Quorlin"));
  Upgrader->Proxy.ProxyBypass.clear();
  InstallHandlers();
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    if (preferences->FindGroup(kProxyGroup)) {
      preferences->AddListener(kProxyGroup, this, true);
      FListening = true;
    }
}

void TApplicationUpdater::LogFailure() {
  const QString reason = Upgrader->FailureText();
  // An empty failure text logs nothing. A refused failure is logged as an error, anything else as
  // a warning.
  if (reason.isEmpty()) return;
  if (TBaseLogManager* log = LogManager())
    log->Log(QStringLiteral("Live Update"), reason, Upgrader->FailureRefused() ? crcError : crcWarning, -1);
}

// Each handler calls the public forwarder first, then does its own work. Message boxes appear only
// while Silent is false.
void TApplicationUpdater::InstallHandlers() {
  Upgrader->OnAborted = [this] {
    if (OnAborted) OnAborted();
  };
  Upgrader->OnConnLost = [this] {
    LogFailure();
    if (OnConnLost) OnConnLost();
    if (!Silent)
      TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("Connection to update server is lost. Please try again later."),
                                           QStringLiteral("Download Failed"), 1, {mbOK}, mbtWarning);
  };
  // Shared by the unreachable-host and missing-info-file handlers, which show the same box.
  const auto cannotConnect = [this] {
    if (!Silent)
      TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("Cannot connect to update server. Please try again later."),
                                           QStringLiteral("Live Update"), 1, {mbOK}, mbtWarning);
  };
  Upgrader->OnHostUnreachable = [this, cannotConnect] {
    LogFailure();
    if (OnHostUnreachable) OnHostUnreachable();
    cannotConnect();
  };
  Upgrader->OnNoInfoFile = [this, cannotConnect] {
    LogFailure();
    if (OnNoInfoFile) OnNoInfoFile();
    cannotConnect();
  };
  Upgrader->OnNoUpdateAvailable = [this] {
    if (OnNoUpdateAvailable) OnNoUpdateAvailable();
    if (!Silent)
      TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("Currently you are using the latest version of the program."),
                                           QStringLiteral("No Update Available"), 1, {mbOK}, mbtInformation);
  };
  // A forwarder may set CanUpgrade, but a waiting check clears it afterwards. The text is stored
  // before either runs.
  Upgrader->OnBeginUpgrade = [this](const QString& Text, bool& CanUpgrade) {
    LastUpgradeText = Text;
    if (OnBeginUpgrade) OnBeginUpgrade(Text, CanUpgrade);
    // A waiting check only asks whether there is an update; the download
    // starts from the wizard.
    if (FWaitingCheck) CanUpgrade = false;
    // When an upgrade goes ahead with the wizard shown, message boxes are turned back on.
    if (CanUpgrade && Upgrader->Wizard.Enabled) Silent = false;
  };
  Upgrader->OnEndUpgrade = [this](bool& Restart) {
    if (OnEndUpgrade) OnEndUpgrade(Restart);
    // Set after the forwarder, so OnEndUpgrade still sees UpgradeFinished false.
    UpgradeFinished = true;
  };
  Upgrader->OnLostFile = [this](const QString& URL, int Code, bool& Continue) {
    LogFailure();
    // A missing file stops the download unless the forwarder sets Continue.
    Continue = false;
    if (OnLostFile) OnLostFile(URL, Code, Continue);
  };
  Upgrader->OnProgress = [this](const QString& URL, qint64 Size, qint64 Read, int Elapsed, int Left, int Percent,
                                int Total, double Rate) {
    if (OnProgress) OnProgress(URL, Size, Read, Elapsed, Left, Percent, Total, Rate);
  };
  Upgrader->OnProxyAuthenticationRequest = [this](QString& User, QString& Password, bool& Retry) {
    if (OnProxyAuthenticationRequest) OnProxyAuthenticationRequest(User, Password, Retry);
    ProxyAuthenticationRequest(User, Password, Retry);
  };
}

// Retry is true only when boxes are allowed and the user accepts the dialog. Ticking "save
// password" writes AuthRequired, UserName and Password into the proxy group and saves it.
void TApplicationUpdater::ProxyAuthenticationRequest(QString& UserName, QString& Password, bool& Retry) {
  Retry = false;
  if (!Silent) {
    TEnterProxyCredentialsForm form(nullptr, QStringLiteral("Proxy Server"), UserName);
    if (form.exec() == mrOk) {
      UserName = form.edUserName->text();
      Password = form.edPassword->text();
      Retry = true;
      if (form.cbSavePassword->isChecked())
        if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
          if (TBasePreferenceGroup* group = preferences->FindGroup(kProxyGroup)) {
            group->GetParameter(QStringLiteral("AuthRequired"))->SetAsBoolean(true);
            group->GetParameter(QStringLiteral("UserName"))->SetAsString(UserName);
            group->GetParameter(QStringLiteral("Password"))->SetAsString(Password);
            preferences->SaveGroup(group);
          }
    }
  }
  // No further box follows for this check.
  if (!Retry) Silent = true;
}

// The two checks differ only in Wait. Both use the release number as the version.
bool TApplicationUpdater::CheckForUpdate(bool Silent) { return StartCheck(UpdateInfoURL, ReleaseNumber, Silent, false); }

bool TApplicationUpdater::CheckForUpdateAndWait(bool Silent) {
  return StartCheck(UpdateInfoURL, ReleaseNumber, Silent, true);
}

// A major check is always silent and always waits, and sends MajorVersion in place of the release
// number.
bool TApplicationUpdater::CheckForMajorUpdate() {
  if (MajorUpdateInfoURL.isEmpty() || MajorVersion <= 0) return false;
  return StartCheck(MajorUpdateInfoURL, MajorVersion, true, true);
}

// The result stays false when a transfer is already running. Silent, FWaitingCheck, the address
// and the version are all set before CheckUpdate, so handlers fired during the check see them.
bool TApplicationUpdater::StartCheck(const QString& Address, int Version, bool Silent, bool Wait) {
  bool result = false;
  OnMainThread([&] {
    if (Upgrader->Busy()) return;
    UpgradeFinished = false;
    this->Silent = Silent;
    Upgrader->InfoFileURL = Address;
    // The version goes out as decimal text, for example 5 becomes "5".
    Upgrader->VersionNumber = QString::number(Version);
    FWaitingCheck = Wait;
    result = Upgrader->CheckUpdate(Wait);
  });
  return result;
}

void TApplicationUpdater::Abort(bool Flag) {
  // Flag is captured by value so the step keeps it on the main thread.
  OnMainThread([this, Flag] { Upgrader->Abort(Flag); });
}

void TApplicationUpdater::RestartApplication() {
  OnMainThread([this] { Upgrader->RestartApplication(); });
}

// Reads the downloader directly without switching threads.
bool TApplicationUpdater::Busy() const { return Upgrader->Busy(); }

bool TApplicationUpdater::IsAfterUpgrade() {
  const QStringList arguments = QCoreApplication::arguments();
  // Only the first argument counts: "app /afterupgrade x" matches, but "app x /afterupgrade" does
  // not.
  return arguments.size() > 1 && arguments[1] == QLatin1String("/afterupgrade");
}

void TApplicationUpdater::PreferencesChanged(TBasePreferenceGroup* Group) {
  // Changes to any other group are ignored.
  if (!Group || Group->GetName() != kProxyGroup) return;
  const auto value = [Group](const char* Name) { return Group->GetParameter(QLatin1String(Name))->GetCurrent(); };
  OnMainThread([&] {
    Upgrader->Proxy.ProxyPort = value("Port").AsInteger();
    Upgrader->Proxy.ProxyServer = value("Server").AsString();
    const int access = value("AccessType").AsInteger();
    // AccessType 1 means direct and 2 means use the proxy. Any other value, 0 included, means
    // preconfigured.
    Upgrader->Proxy.AccessType = access == 1 ? atDirect : access == 2 ? atUseProxy : atPreconfig;
    // Credentials are kept only when authentication is required and access is not direct.
    // Otherwise they are cleared, so old ones are not sent.
    if (value("AuthRequired").AsBoolean() && access != 1) {
      Upgrader->HTTPUsername = value("UserName").AsString();
      Upgrader->HTTPPassword = value("Password").AsString();
    } else {
      Upgrader->HTTPUsername.clear();
      Upgrader->HTTPPassword.clear();
    }
  });
}

void TApplicationUpdater::SetRunning(bool Value) {
  Running = Value;
  // Emitted on every call, even when the value does not change.
  emit RunningChanged(Value);
}
