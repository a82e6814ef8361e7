// The update downloader: reads a signed information file over HTTPS, offers
// a newer version, and downloads its files into the program folder, each
// under its installable name only once its SHA-256 matches the signed one.
//
// The information file is UTF-8 JSON:
//   {"version": N, "text": "...", "files": [{"name": "Tarnhub.ex_",
//    "size": n, "sha256": "<64 hex digits>"}]}
// and "<address>.sig" holds the base64 of an Ed25519 signature over its
// exact bytes. The files lie in the same folder as the information file.
//
// Transfers run on a worker thread; every event reaches the owner's thread
// (the thread that made the downloader), which must run an event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum TauVersionControl { byDate, byNumber };

// Message kinds the downloader may show itself; it shows none, the set is
// kept for the owner.
enum TauShowMessage : unsigned {
  mAskUpgrade = 1,
  mConnLost = 2,
  mHostUnreachable = 4,
  mLostFile = 8,
  mNoInfoFile = 16,
  mNoUpdateAvailable = 32,
  mPasswordRequest = 64
};

// Cache and Internet options: accepted and ignored.
enum TauCacheOption : unsigned {
  coAlwaysReload = 1,
  coReloadIfNoExpireInformation = 2,
  coReloadUpdatedObjects = 4,
  coPragmaNoCache = 8,
  coUseCacheIfNetFail = 16,
  coCreateTempFilesIfCantCache = 32
};
enum TauInternetOption : unsigned { ioKeepConnection = 1, ioIgnoreCertificateInvalid = 2, ioNoAutoRedirect = 4 };

enum TauWizardLanguage { wlAuto, wlEnglish };

// The downloader's own wizard: never shown here.
struct TauWizardSettings {
  bool Enabled = false;
  TauWizardLanguage Language = wlEnglish;
  bool StayOnTop = false;
  QString AboutText;
};

// 0: the process's https_proxy and no_proxy; 1: no proxy; 2: the proxy at
// "http://ProxyServer:ProxyPort".
enum TauProxyAccessType { atPreconfig = 0, atDirect = 1, atUseProxy = 2 };

struct TauProxySettings {
  TauProxyAccessType AccessType = atPreconfig;
  QString ProxyServer;
  int ProxyPort = 0;
  QString ProxyBypass;
};

// What the information file offers.
struct TauUpdateFile {
  QString Name;
  qint64 Size = 0;
  QByteArray Sha256;  // 32 bytes
};

using TauNotifyEvent = std::function<void()>;
using TauBeginUpgradeEvent = std::function<void(const QString& UpgradeMsg, bool& CanUpgrade)>;
using TauProxyAuthenticationEvent = std::function<void(QString& UserName, QString& Password, bool& Retry)>;
using TauProgressEvent =
    std::function<void(const QString& FileURL, qint64 FileSize, qint64 BytesRead, int ElapsedSeconds,
                       int EstimatedSecondsLeft, int PercentsDone, int TotalPercentsDone, double TransferRateKbs)>;
using TauEndUpgradeEvent = std::function<void(bool& RestartImmediately)>;
using TauLostFileEvent = std::function<void(const QString& FileURL, int ErrorCode, bool& Continue)>;

class TauAutoUpgrader : public QObject {
  Q_OBJECT

 public:
  explicit TauAutoUpgrader(QObject* Parent = nullptr);
  // Aborts a running transfer and waits for its thread.
  ~TauAutoUpgrader() override;

  // Settings an owner makes; the cache, Internet and wizard ones have no
  // effect.
  QString RestartParams;
  TauVersionControl VersionControl = byNumber;
  bool AutoCheck = false;
  unsigned ShowMessages = 0;
  unsigned CacheOptions = 0;
  unsigned InternetOptions = 0;
  TauWizardSettings Wizard;
  TauProxySettings Proxy;
  // Credentials for the proxy; they go to the transfer's options only.
  QString HTTPUsername;
  QString HTTPPassword;
  // The https address of the information file.
  QString InfoFileURL;
  // This program's version; an update is offered when the file's version
  // is greater.
  QString VersionNumber;
  // Base64 of the 32-byte Ed25519 public key the information file must be
  // signed with.
  QByteArray SigningKey;
  // The names a file may have; any other makes the information file
  // invalid.
  QStringList AcceptedFileNames;
  // Where the files go; the running program's folder when empty.
  QString DownloadFolder;

  // Events, on the owner's thread.
  TauNotifyEvent OnAborted;
  TauNotifyEvent OnConnLost;
  TauNotifyEvent OnHostUnreachable;
  TauNotifyEvent OnNoUpdateAvailable;
  TauNotifyEvent OnNoInfoFile;
  // The update's text; clearing CanUpgrade ends the check without a
  // download.
  TauBeginUpgradeEvent OnBeginUpgrade;
  // The proxy answered 407: setting Retry (with the credentials filled in)
  // asks again with them; otherwise the check ends as unreachable.
  TauProxyAuthenticationEvent OnProxyAuthenticationRequest;
  TauProgressEvent OnProgress;
  // Every file is in place; RestartImmediately (False by default) restarts
  // the program at once.
  TauEndUpgradeEvent OnEndUpgrade;
  // A file could not be had: 404 (or another HTTP status) from the server,
  // 13 for a file whose size or digest differs from the signed one.
  TauLostFileEvent OnLostFile;

  // Starts a check; with Wait, returns once the check has ended (the
  // owner's events keep flowing meanwhile) and answers whether a newer
  // version was offered. Without Wait, answers whether the check started.
  // False at once while a transfer runs.
  bool CheckUpdate(bool Wait = false);
  bool Busy() const { return FBusy; }
  // Whether the last check found a newer version.
  bool UpdateAvailable() const { return FUpdateAvailable; }
  // The text of the last information file read.
  QString UpgradeText() const { return FUpgradeText; }
  // Why the last check failed, in words for an administrator: a signature,
  // a certificate, a digest or size that does not match, an answer of the
  // server, a connection. Set before the failure's event (or a lost file's)
  // is raised; empty after a check that went well.
  QString FailureText() const { return FFailureText; }
  // Whether that failure was a refusal of what the server sent (a signature,
  // certificate, digest or size, or an information file that is not valid)
  // rather than a server or connection that could not be had.
  bool FailureRefused() const { return FFailureRefused; }
  // Stops the running transfer, waits for it, removes what it downloaded
  // and raises OnAborted. Nothing when none runs.
  void Abort(bool Flag = true);
  // Starts the program again with RestartParams once this process has
  // ended. False when the waiter could not be started.
  bool RestartApplication();

  // Verifies Signature (raw 64 bytes) of Data against the base64 public
  // key.
  static bool VerifySignature(const QByteArray& Data, const QByteArray& Signature, const QByteArray& PublicKeyBase64);
  // Reads an information file; false when it is not one, or names a file
  // outside Accepted (empty: any plain name).
  static bool ParseInfoFile(const QByteArray& Data, const QStringList& Accepted, qint64& Version, QString& Text,
                            std::vector<TauUpdateFile>& Files);

 private:
  struct TRun;
  enum TOutcome {
    oNone,
    oAborted,
    oConnLost,
    oHostUnreachable,
    oNoInfoFile,
    oNoUpdate,
    oDeclined,
    oDone,
    oLostFile
  };

  // A transfer's end: libcurl's code, the answers, libcurl's words.
  struct TTransfer;
  // Where a download stands across its files.
  struct TProgress;
  using TWrite = std::function<bool(const char*, size_t)>;

  // Worker: a whole check, step by step; each step answers oNone to go on.
  void Work(std::shared_ptr<TRun> Run);
  // The address's form and the server's (and proxy's) names.
  static TOutcome ResolveNames(TRun& Run);
  // The signed information file, read, verified and parsed.
  TOutcome ReadInformation(const std::shared_ptr<TRun>& Run, qint64& Version, QString& Text,
                           std::vector<TauUpdateFile>& Files);
  // Offers a newer version to the owner; oNone when it is to be downloaded.
  TOutcome Offer(const std::shared_ptr<TRun>& Run, qint64 Version, const QString& Text);
  TOutcome DownloadFiles(const std::shared_ptr<TRun>& Run, const std::vector<TauUpdateFile>& Files);
  // Streams one file into its ".part" file and checks it; oNone with
  // LostCode set when the file could not be had.
  TOutcome ReceiveFile(const std::shared_ptr<TRun>& Run, const TauUpdateFile& File, const QUrl& Url,
                       TProgress& Progress, int& LostCode);
  // Tells the owner of a lost file; oNone when the owner goes on without it.
  TOutcome LoseFile(const std::shared_ptr<TRun>& Run, const QString& Url, int LostCode);
  // Gives a verified ".part" file its name.
  static TOutcome InstallFile(TRun& Run, const TauUpdateFile& File, const QString& Url);
  void ReportProgress(const std::shared_ptr<TRun>& Run, TProgress& Progress, const QString& Url, qint64 Size,
                      qint64 Read, bool Force);
  // Removes what a run that did not end well left, and hands its outcome
  // to the owner's thread.
  void EndWork(const std::shared_ptr<TRun>& Run, TOutcome Outcome);
  // One transfer, asking the owner for proxy credentials when asked for.
  TTransfer Perform(const std::shared_ptr<TRun>& Run, const QUrl& Url, const TWrite& Write);
  // Reads a small file whole into Into; false when it was not had.
  bool Fetch(const std::shared_ptr<TRun>& Run, const QUrl& Url, QByteArray& Into, TTransfer& Result);
  // The outcome (and failure text) of a transfer that did not end with an
  // answer, or of a small file that was not read whole.
  static TOutcome TransferFailure(TRun& Run, const TTransfer& Result, const QUrl& Url);
  static TOutcome FetchFailure(TRun& Run, const TTransfer& Result, const QUrl& Url, const char* What);
  // Worker: asks the owner's thread and waits for its answer; false when
  // the run was aborted meanwhile.
  bool Ask(const std::shared_ptr<TRun>& Run, const std::function<void()>& Question);
  void Post(const std::shared_ptr<TRun>& Run, std::function<void()> Event);
  // Owner's thread: the run has ended; raises the outcome's event.
  void Finish(const std::shared_ptr<TRun>& Run, TOutcome Outcome);
  void JoinWorker();

  std::shared_ptr<TRun> FRun;
  std::thread FWorker;
  bool FBusy = false;
  bool FUpdateAvailable = false;
  QString FUpgradeText;
  QString FFailureText;
  bool FFailureRefused = false;
};
