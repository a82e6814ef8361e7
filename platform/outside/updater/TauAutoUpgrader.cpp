/*
 * Checks for an update on a worker thread and drives it to one ending event on the owner's thread.
 * The worker resolves the server's name, fetches the information file and its ".sig", checks the
 * Ed25519 signature, and parses the file. It offers a newer version through OnBeginUpgrade, then
 * downloads each file into a ".part" file, checking size and SHA-256 as it streams, and renames it
 * into place. Worker and owner share a TRun: Post sends progress, Ask blocks the worker until the
 * owner has answered a callback, and EndWork queues Finish, which joins the worker and raises the
 * run's single outcome event. A queued call whose run is no longer FRun does nothing.
 */
#include "TauAutoUpgrader.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QUrl>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "win/KnownFolders.h"
#include "win/NameLookup.h"
#include "win/RootCertificates.h"

// Passed to execve so that the restarted program gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// An information file or its signature is small; anything larger is not one.
constexpr qint64 kMaxInfoBytes = 4 * 1024 * 1024;

// curl_global_init is called once per process, from the constructor, so it has run before any
// worker calls libcurl, however many upgraders exist.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "invalid" and every name below it (RFC 6761).
bool IsInvalidName(QString host) {
  // A trailing dot is dropped first: "Upd.INVALID." becomes "Upd.INVALID", which matches
  // ".invalid" case-insensitively.
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

// These are the variables libcurl reads for an https URL when the handle sets no proxy. An empty
// value counts as unset.
bool EnvironmentProxySet() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

// Holds one check's state, shared through shared_ptr by the owner's thread, the worker and queued
// calls, so a newer FRun cannot free it.
struct TauAutoUpgrader::TRun {
  // Settings as they were when the check began.
  QUrl Info;
  // Holds the installed version; it is 0 when VersionNumber is not an integer. " 12 " gives 12,
  // while "1.2" gives 0, so any published version from 1 up counts as newer.
  qint64 Version = 0;
  QByteArray Key;
  QStringList Accepted;
  fs::path Folder;
  TauProxySettings Proxy;
  QByteArray User, Password;
  bool Wait = false;

  // Set on the owner's thread by Abort or the destructor. The worker reads it in libcurl's
  // progress callback, in Ask and after each transfer.
  std::atomic<bool> Aborted{false};
  // The owner's side of a question: 0 asked, 1 being answered, 2 answered
  // (or dropped).
  std::mutex Lock;
  // Notified whenever QuestionState changes or Aborted is set, so a worker waiting in Ask sees
  // either.
  std::condition_variable Changed;
  // 2 means no open question, which is where a run starts.
  int QuestionState = 2;

  // Set by the worker; read by the owner after the join, or while the
  // worker waits for an answer.
  bool UpdateAvailable = false;
  // The text of the last failure, copied to FFailureText unless the run ends aborted.
  QString Failure;
  // True when content was rejected by a check (signature, size, digest, certificate) rather than
  // lost in transport.
  bool Refused = false;
  // Files already renamed into place; EndWork removes them when the run ends in any outcome but
  // oDone.
  std::vector<fs::path> Written;
  // The current ".part" file, or empty when none is pending.
  fs::path Partial;
  // The server's and the proxy's IPv4 addresses, when their names resolved.
  std::string Address, ProxyAddress;
  // Set only by Finish, on the owner's thread; every later Finish or queued call for this run sees
  // it and stops.
  bool Ended = false;
  // The nested loop of a waiting CheckUpdate; Finish quits it.
  QEventLoop* Loop = nullptr;
};

namespace {

}  // namespace

// The result of one Perform, which includes any retries after a proxy's 407.
struct TauAutoUpgrader::TTransfer {
  CURLcode Code = CURLE_OK;
  // The HTTP code of the server's answer, or 0 when no answer came.
  long Status = 0;
  // The proxy's answer to CONNECT; a 407 here or in Status leads to the credential question.
  long ConnectStatus = 0;
  QString Error;  // libcurl's words for Code
};

namespace {

// Data shared by both libcurl callbacks of one transfer; it lives on Perform's stack for that
// transfer.
struct TSink {
  std::atomic<bool>* Aborted;
  CURL* Handle;
  std::function<bool(const char*, size_t)> Write;
  // Decided once, at the first body chunk, from the response code: only a 200 body reaches Write.
  bool Accepting = false;
  bool Checked = false;
};

// Returning fewer bytes than given makes libcurl stop with CURLE_WRITE_ERROR. This is how Write's
// false (size limit, oversize, failed fwrite) ends a transfer.
size_t WriteData(char* Data, size_t Size, size_t Count, void* User) {
  auto* sink = static_cast<TSink*>(User);
  const size_t bytes = Size * Count;
  if (!sink->Checked) {
    long status = 0;
    curl_easy_getinfo(sink->Handle, CURLINFO_RESPONSE_CODE, &status);
    sink->Accepting = status == 200;
    sink->Checked = true;
  }
  // The body of an error answer is not the file.
  if (!sink->Accepting) return bytes;
  // A non-200 body is swallowed whole, so the transfer ends with CURLE_OK and the status decides.
  return sink->Write(Data, bytes) ? bytes : 0;
}

// libcurl calls this often even while no data flows, and a non-zero answer ends the transfer. An
// abort therefore takes effect during a stalled download.
int TransferProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TSink*>(User)->Aborted->load() ? 1 : 0;
}

}  // namespace

TauAutoUpgrader::TauAutoUpgrader(QObject* Parent) : QObject(Parent) { GlobalInit(); }

// Waking the condition variable lets a worker waiting in Ask for an unstarted question return at
// once, so the join can finish.
TauAutoUpgrader::~TauAutoUpgrader() {
  if (FRun) {
    FRun->Aborted = true;
    FRun->Changed.notify_all();
  }
  JoinWorker();
}

// Does nothing when no thread is joinable, so Abort, Ask, EndWork's queued call and the destructor
// may each call it.
void TauAutoUpgrader::JoinWorker() {
  if (FWorker.joinable()) FWorker.join();
}

bool TauAutoUpgrader::CheckUpdate(bool Wait) {
  if (FBusy) return false;
  // Assigning to a std::thread that is still joinable terminates the program, so any earlier
  // worker is joined first.
  JoinWorker();
  auto run = std::make_shared<TRun>();
  run->Info = QUrl(InfoFileURL);
  bool ok = false;
  run->Version = VersionNumber.trimmed().toLongLong(&ok);
  if (!ok) run->Version = 0;
  run->Key = SigningKey;
  run->Accepted = AcceptedFileNames;
  // An empty DownloadFolder means the folder of the running program.
  run->Folder = DownloadFolder.isEmpty() ? ProgramFilePath().parent_path() : fs::path(DownloadFolder.toStdString());
  run->Proxy = Proxy;
  run->User = HTTPUsername.toUtf8();
  run->Password = HTTPPassword.toUtf8();
  run->Wait = Wait;
  FRun = run;
  FBusy = true;
  FUpdateAvailable = false;
  FFailureText.clear();
  FFailureRefused = false;
  // The worker holds its own reference to run, so the state outlives a later CheckUpdate replacing
  // FRun.
  FWorker = std::thread([this, run] { Work(run); });
  // Without Wait, true means only that the check began; the outcome arrives as an event.
  if (!Wait) return true;
  QEventLoop loop;
  run->Loop = &loop;
  // The nested loop runs the queued progress, question and end calls; Finish quits it after
  // raising its event.
  if (!run->Ended) loop.exec();
  run->Loop = nullptr;
  // UpdateAvailable is set in Offer before the question, so true means a newer version was found
  // even if it was then declined or failed.
  return run->UpdateAvailable;
}

// The argument is not used.
void TauAutoUpgrader::Abort(bool) {
  std::shared_ptr<TRun> run = FRun;
  if (!run || run->Ended) return;
  run->Aborted = true;
  run->Changed.notify_all();
  // Inside the answer to one of the worker's questions the worker waits for
  // that answer: the run ends once the answer is given.
  {
    std::lock_guard<std::mutex> lock(run->Lock);
    // State 1 means this Abort was called from inside a question's callback, and the worker is
    // blocked waiting for that answer, so joining here would never return. Ask's queued call ends
    // the run once the callback returns.
    if (run->QuestionState == 1) return;
  }
  // The worker returns soon, because transfers poll Aborted and Ask returns false. Its EndWork
  // cleanup has run before Finish raises OnAborted, and the queued end call later finds Ended.
  JoinWorker();
  Finish(run, oAborted);
}

// Runs Event on the owner's thread, or drops it when the run has been replaced, has ended or was
// aborted, so no progress follows the end.
void TauAutoUpgrader::Post(const std::shared_ptr<TRun>& Run, std::function<void()> Event) {
  QMetaObject::invokeMethod(
      this,
      [this, Run, Event = std::move(Event)] {
        // Checked when the call runs, not when it was queued.
        if (FRun == Run && !Run->Ended && !Run->Aborted) Event();
      },
      Qt::QueuedConnection);
}

// Blocks the worker until Question has run on the owner's thread, and returns false when the run
// was aborted at any point.
bool TauAutoUpgrader::Ask(const std::shared_ptr<TRun>& Run, const std::function<void()>& Question) {
  {
    std::lock_guard<std::mutex> lock(Run->Lock);
    if (Run->Aborted) return false;
    // Set under the lock before the call is queued, so an Abort in between is seen by the waiting
    // predicate.
    Run->QuestionState = 0;
  }
  QMetaObject::invokeMethod(
      this,
      [this, Run, Question] {
        {
          std::lock_guard<std::mutex> lock(Run->Lock);
          // The worker gave up on this question before it began.
          if (Run->QuestionState != 0) return;
          // A question of a replaced or aborted run is dropped, and the worker is released without
          // an answer.
          if (FRun != Run || Run->Aborted) {
            Run->QuestionState = 2;
            Run->Changed.notify_all();
            return;
          }
          Run->QuestionState = 1;
        }
        // Called without the lock held, so the callback may call Abort, which takes it.
        Question();
        bool abortedInside = false;
        {
          std::lock_guard<std::mutex> lock(Run->Lock);
          Run->QuestionState = 2;
          Run->Changed.notify_all();
          abortedInside = Run->Aborted;
        }
        // Aborted by the answer itself: the run ends (and cleans up) before
        // control goes back to the event loop, as any other abort does.
        if (abortedInside && FRun == Run && !Run->Ended) {
          // The worker, woken above, sees Aborted, runs EndWork and exits. Finishing now makes its
          // queued end call find Ended.
          JoinWorker();
          Finish(Run, oAborted);
        }
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(Run->Lock);
  // Returns when the answer is done, or when an abort came before the owner began. An abort during
  // the answer still waits for it to finish.
  Run->Changed.wait(lock, [&Run] { return Run->QuestionState == 2 || (Run->Aborted && Run->QuestionState == 0); });
  // Not begun on the owner's thread: it never will be.
  Run->QuestionState = 2;
  // Callers turn false into oAborted.
  return !Run->Aborted;
}

// Runs at most once per run, on the owner's thread. The owner's fields are filled in before the
// loop is quit and the event fires, so handlers can read them.
void TauAutoUpgrader::Finish(const std::shared_ptr<TRun>& Run, TOutcome Outcome) {
  if (Run->Ended) return;
  Run->Ended = true;
  FBusy = false;
  FUpdateAvailable = Run->UpdateAvailable;
  // An aborted run reports neither failure text nor refusal.
  FFailureText = Outcome == oAborted ? QString() : Run->Failure;
  FFailureRefused = Outcome != oAborted && Run->Refused;
  // quit only marks the loop; CheckUpdate returns after the event below has run.
  if (Run->Loop) Run->Loop->quit();
  switch (Outcome) {
    case oAborted:
      if (OnAborted) OnAborted();
      break;
    case oConnLost:
      if (OnConnLost) OnConnLost();
      break;
    case oHostUnreachable:
      if (OnHostUnreachable) OnHostUnreachable();
      break;
    case oNoInfoFile:
      if (OnNoInfoFile) OnNoInfoFile();
      break;
    case oNoUpdate:
      if (OnNoUpdateAvailable) OnNoUpdateAvailable();
      break;
    case oDone: {
      // Restarting happens only when OnEndUpgrade sets restart.
      bool restart = false;
      if (OnEndUpgrade) OnEndUpgrade(restart);
      if (restart) RestartApplication();
      break;
    }
    // These raise no event here: a lost file was already put to OnLostFile, and a decline came
    // from OnBeginUpgrade's own answer.
    case oLostFile:
    case oDeclined:
    case oNone:
      break;
  }
}

// The key is base64 of a raw 32-byte Ed25519 public key, and the signature is 64 bytes over the
// whole information file. A base64 error yields an empty key, which fails the size check.
bool TauAutoUpgrader::VerifySignature(const QByteArray& Data, const QByteArray& Signature,
                                      const QByteArray& PublicKeyBase64) {
  // Surrounding whitespace is trimmed before decoding.
  const QByteArray key = QByteArray::fromBase64(PublicKeyBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (key.size() != 32 || Signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                  32),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest argument is null.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(Signature.constData()),
                          static_cast<size_t>(Signature.size()),
                          reinterpret_cast<const unsigned char*>(Data.constData()),
                          static_cast<size_t>(Data.size())) == 1;
}

// Expects {"version": n, "text": s, "files": [{"name", "size", "sha256"}]}. Any bad entry refuses
// the whole file, and Files may then hold a partial list.
bool TauAutoUpgrader::ParseInfoFile(const QByteArray& Data, const QStringList& Accepted, qint64& Version,
                                    QString& Text, std::vector<TauUpdateFile>& Files) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(Data, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject info = document.object();
  const QJsonValue version = info.value(QLatin1String("version"));
  const QJsonValue text = info.value(QLatin1String("text"));
  const QJsonValue files = info.value(QLatin1String("files"));
  if (!version.isDouble() || !text.isString() || !files.isArray()) return false;
  const double number = version.toDouble();
  // The version must be a whole number from 0 to 9e15, which lies below 2^53, so the double is
  // exact: 3.5 and -1 are refused.
  if (number < 0 || number > 9.0e15 || number != static_cast<double>(static_cast<qint64>(number))) return false;
  Version = static_cast<qint64>(number);
  Text = text.toString();
  Files.clear();
  QStringList seen;
  for (const QJsonValue& item : files.toArray()) {
    if (!item.isObject()) return false;
    const QJsonObject file = item.toObject();
    TauUpdateFile entry;
    entry.Name = file.value(QLatin1String("name")).toString();
    const QJsonValue size = file.value(QLatin1String("size"));
    const QString digest = file.value(QLatin1String("sha256")).toString();
    // A missing or non-numeric size fails isDouble.
    if (entry.Name.isEmpty() || !size.isDouble() || size.toDouble() < 0 || size.toDouble() > 9.0e15) return false;
    entry.Size = static_cast<qint64>(size.toDouble());
    if (static_cast<double>(entry.Size) != size.toDouble()) return false;
    // A plain file name: nothing that reaches outside the folder.
    if (entry.Name.contains(QLatin1Char('/')) || entry.Name.contains(QLatin1Char('\\')) ||
        entry.Name.startsWith(QLatin1Char('.')) || entry.Name.contains(QChar(0)))
      return false;
    // An empty Accepted list lets any name through.
    if (!Accepted.isEmpty() && !Accepted.contains(entry.Name)) return false;
    // Names that differ only in case count as duplicates: "A.dll" after "a.dll" refuses the file.
    if (seen.contains(entry.Name, Qt::CaseInsensitive)) return false;
    seen.append(entry.Name);
    // 64 hex digits are the 32 bytes of a SHA-256 digest; the case of the letters does not matter.
    if (digest.size() != 64) return false;
    for (const QChar c : digest)
      if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
          !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
        return false;
    entry.Sha256 = QByteArray::fromHex(digest.toLatin1());
    Files.push_back(entry);
  }
  return true;
}

namespace {

// ErrorBuffer must outlive curl_easy_perform, since libcurl writes into it during the transfer.
void SetSecureOptions(CURL* h, const char* Url, curl_slist* Resolve, const std::string& Roots, char* ErrorBuffer) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, ErrorBuffer);
  curl_easy_setopt(h, CURLOPT_URL, Url);
  // Only https, no redirects, TLS 1.2 or newer, and only the given root file, with CAPATH cleared.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Prevents libcurl from using signals for timeouts, which a worker thread cannot rely on.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Pins names to the addresses ResolveNames found.
  if (Resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, Resolve);
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // Ends a transfer that moves less than 1 byte per second for 30 seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_CAINFO, Roots.c_str());
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Proxy holds the proxy's address while the transfer runs.
void SetProxyOptions(CURL* h, const TauProxySettings& Settings, const QByteArray& User, const QByteArray& Password,
                     std::string& Proxy) {
  // For atPreconfig nothing is set, so libcurl falls back on the proxy environment variables.
  if (Settings.AccessType == atDirect) {
    // An empty proxy string turns off every proxy, including one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  } else if (Settings.AccessType == atUseProxy) {
    Proxy = "http://" + Settings.ProxyServer.toStdString() + ":" + std::to_string(Settings.ProxyPort);
    curl_easy_setopt(h, CURLOPT_PROXY, Proxy.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // An empty list overrides no_proxy, so every host goes through the proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }
  // Credentials are given only where a proxy may be used, and only with Basic authentication.
  if (Settings.AccessType != atDirect && !User.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, User.constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, Password.constData());
  }
}

}  // namespace

// Total is the sum of all declared sizes, and DoneBefore counts the bytes of files already
// handled, lost ones included.
struct TauAutoUpgrader::TProgress {
  qint64 Total = 0;
  qint64 DoneBefore = 0;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point LastReport;
};

// Runs on the worker thread. Each step answers oNone to go on; the first other outcome skips the
// rest, and a run where every step answered oNone ends as oDone.
void TauAutoUpgrader::Work(std::shared_ptr<TRun> Run) {
  qint64 version = 0;
  QString text;
  std::vector<TauUpdateFile> files;
  TOutcome outcome = ResolveNames(*Run);
  if (outcome == oNone) outcome = ReadInformation(Run, version, text, files);
  if (outcome == oNone) outcome = Offer(Run, version, text);
  if (outcome == oNone) outcome = DownloadFiles(Run, files);
  // Always reached, so every run ends through EndWork.
  EndWork(Run, outcome == oNone ? oDone : outcome);
}

// Names are resolved here, to IPv4 only, and Perform pins them through CURLOPT_RESOLVE.
TauAutoUpgrader::TOutcome TauAutoUpgrader::ResolveNames(TRun& Run) {
  const QString host = Run.Info.host();
  if (Run.Info.scheme() != QLatin1String("https") || host.isEmpty()) {
    Run.Failure = QStringLiteral("The update address %1 is not an https address.").arg(Run.Info.toString());
    return oHostUnreachable;
  }
  // A name under "invalid" is never looked up.
  if (IsInvalidName(host) || LookupHostIPv4(host.toStdString(), Run.Address) != 0) {
    Run.Address.clear();
    // Through a proxy the proxy may know the name.
    const bool viaProxy =
        Run.Proxy.AccessType == atUseProxy || (Run.Proxy.AccessType == atPreconfig && EnvironmentProxySet());
    // A failed lookup is tolerated only when a proxy will be used. Address stays empty, so nothing
    // is pinned and the proxy resolves the name.
    if (!viaProxy || IsInvalidName(host)) {
      Run.Failure = QStringLiteral("The name of the update server %1 cannot be resolved.").arg(host);
      return oHostUnreachable;
    }
  }
  // An explicit proxy's own name must resolve.
  if (Run.Proxy.AccessType == atUseProxy) {
    if (IsInvalidName(Run.Proxy.ProxyServer) ||
        LookupHostIPv4(Run.Proxy.ProxyServer.toStdString(), Run.ProxyAddress) != 0) {
      Run.Failure = QStringLiteral("The name of the proxy server %1 cannot be resolved.").arg(Run.Proxy.ProxyServer);
      return oHostUnreachable;
    }
  }
  return oNone;
}

TauAutoUpgrader::TOutcome TauAutoUpgrader::ReadInformation(const std::shared_ptr<TRun>& Run, qint64& Version,
                                                           QString& Text, std::vector<TauUpdateFile>& Files) {
  QByteArray info, signature;
  TTransfer result;
  if (!Fetch(Run, Run->Info, info, result)) return FetchFailure(*Run, result, Run->Info, "update information file");
  QUrl signatureURL = Run->Info;
  // The path gets ".sig" and the query stays: /u/info.json becomes /u/info.json.sig.
  signatureURL.setPath(Run->Info.path() + QLatin1String(".sig"));
  if (!Fetch(Run, signatureURL, signature, result)) {
    const TOutcome outcome = FetchFailure(*Run, result, signatureURL, "signature file");
    // CURLE_OK with a failed Fetch means a non-200 answer, so the file has no signature and is
    // refused.
    if (result.Code == CURLE_OK)
      Run->Failure += QStringLiteral(" The update information file is not signed, and is refused.");
    Run->Refused = Run->Refused || result.Code == CURLE_OK;
    return outcome;
  }
  // The file is verified before it is parsed, so unsigned content is never parsed.
  if (!VerifySignature(info, QByteArray::fromBase64(signature.trimmed()), Run->Key)) {
    Run->Failure = QStringLiteral("The signature of the update information file %1 is not valid for the update "
                                  "signing key; the file is refused.")
                       .arg(Run->Info.toString());
    Run->Refused = true;
    return oNoInfoFile;
  }
  if (!ParseInfoFile(info, Run->Accepted, Version, Text, Files)) {
    Run->Failure = QStringLiteral("The update information file %1 is signed but not valid; it is refused.")
                       .arg(Run->Info.toString());
    Run->Refused = true;
    return oNoInfoFile;
  }
  return oNone;
}

TauAutoUpgrader::TOutcome TauAutoUpgrader::Offer(const std::shared_ptr<TRun>& Run, qint64 Version,
                                                 const QString& Text) {
  // The published version must be strictly greater: an equal version gives oNoUpdate.
  if (Version <= Run->Version) return oNoUpdate;
  Run->UpdateAvailable = true;
  // With no OnBeginUpgrade handler, the upgrade goes ahead.
  bool canUpgrade = true;
  if (!Ask(Run, [&] {
        FUpgradeText = Text;
        if (OnBeginUpgrade) OnBeginUpgrade(Text, canUpgrade);
      }))
    return oAborted;
  return canUpgrade ? oNone : oDeclined;
}

// The files, one after another, each checked as it streams.
TauAutoUpgrader::TOutcome TauAutoUpgrader::DownloadFiles(const std::shared_ptr<TRun>& Run,
                                                         const std::vector<TauUpdateFile>& Files) {
  // Files are handled in the order the information file lists them.
  TProgress progress;
  for (const TauUpdateFile& file : Files) progress.Total += file.Size;
  for (const TauUpdateFile& file : Files) {
    const QUrl fileURL = Run->Info.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(file.Name))));
    const QString shownURL = fileURL.toString();
    int lostCode = 0;
    TOutcome outcome = ReceiveFile(Run, file, fileURL, progress, lostCode);
    if (outcome != oNone) return outcome;
    // A lost file is put to OnLostFile; going on skips that file.
    if (lostCode != 0) {
      outcome = LoseFile(Run, shownURL, lostCode);
      if (outcome != oNone) return outcome;
    } else {
      outcome = InstallFile(*Run, file, shownURL);
      if (outcome != oNone) return outcome;
      ReportProgress(Run, progress, shownURL, file.Size, file.Size, true);
    }
    // A skipped file's size still counts, so the overall percentage can reach 100.
    progress.DoneBefore += file.Size;
  }
  return oNone;
}

// A file that cannot be used comes back as oNone with LostCode and Failure set; only an abort or a
// transport failure gives another outcome.
TauAutoUpgrader::TOutcome TauAutoUpgrader::ReceiveFile(const std::shared_ptr<TRun>& Run, const TauUpdateFile& File,
                                                       const QUrl& Url, TProgress& Progress, int& LostCode) {
  const QString shownURL = Url.toString();
  const QString folder = QString::fromStdString(Run->Folder.string());
  // fopen with "wb" empties any ".part" left by an earlier run.
  Run->Partial = Run->Folder / (File.Name.toStdString() + ".part");
  std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(Run->Partial.c_str(), "wb"), &std::fclose);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!out || !hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
    LostCode = 13;
    Run->Failure = QStringLiteral("The file %1 cannot be written to %2.").arg(shownURL, folder);
    return oNone;
  }
  qint64 read = 0;
  bool oversize = false;
  // Setting the last report a second back makes the first chunk report at once, past the 100 ms
  // limit.
  Progress.LastReport = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const TTransfer result = Perform(Run, Url, [&](const char* data, size_t size) {
    // Tested before writing, so no more than File.Size bytes ever reach the disk.
    if (read + static_cast<qint64>(size) > File.Size) {
      oversize = true;
      return false;
    }
    if (std::fwrite(data, 1, size, out.get()) != size) return false;
    EVP_DigestUpdate(hash.get(), data, size);
    read += static_cast<qint64>(size);
    ReportProgress(Run, Progress, shownURL, File.Size, read, false);
    return true;
  });
  // The file is closed before any decision, so an error at close counts as a write failure.
  const bool closed = std::fclose(out.release()) == 0;
  if (Run->Aborted) return oAborted;
  // Failures caused by Write's own refusal are judged below, not as transport failures.
  if (result.Code != CURLE_OK && !oversize && result.Code != CURLE_WRITE_ERROR)
    return TransferFailure(*Run, result, Url);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(hash.get(), digest, &length);
  // WriteData discarded a non-200 body, and LostCode becomes that status, such as 404.
  if (result.Code == CURLE_OK && result.Status != 200) {
    LostCode = static_cast<int>(result.Status);
    Run->Failure = QStringLiteral("The update server answered %1 for the file %2.").arg(result.Status).arg(shownURL);
  } else if (oversize || (result.Code == CURLE_OK && read != File.Size)) {
    LostCode = 13;
    Run->Failure = QStringLiteral("The file %1 is not of the size the signed update information file gives "
                                  "(%2 bytes, %3 received); it is refused.")
                       .arg(shownURL)
                       .arg(File.Size)
                       .arg(oversize ? QStringLiteral("more") : QString::number(read));
    Run->Refused = true;
  } else if (!closed || result.Code != CURLE_OK) {
    LostCode = 13;
    Run->Failure = QStringLiteral("The file %1 cannot be written to %2.").arg(shownURL, folder);
  } else if (QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)) != File.Sha256) {
    LostCode = 13;
    Run->Failure = QStringLiteral("The SHA-256 digest of the file %1 differs from the one the signed update "
                                  "information file gives; it is refused.")
                       .arg(shownURL);
    Run->Refused = true;
  }
  return oNone;
}

// The partial file is removed before the question, so nothing of the lost file stays behind,
// whichever answer comes.
TauAutoUpgrader::TOutcome TauAutoUpgrader::LoseFile(const std::shared_ptr<TRun>& Run, const QString& Url,
                                                    int LostCode) {
  std::error_code ec;
  fs::remove(Run->Partial, ec);
  Run->Partial.clear();
  // A missing handler, or one that leaves goOn false, ends the run as oLostFile.
  bool goOn = false;
  if (!Ask(Run, [&] {
        FFailureText = Run->Failure;
        FFailureRefused = Run->Refused;
        if (OnLostFile) OnLostFile(Url, LostCode, goOn);
      }))
    return oAborted;
  return goOn ? oNone : oLostFile;
}

// rename replaces a file of the same name already in the folder.
TauAutoUpgrader::TOutcome TauAutoUpgrader::InstallFile(TRun& Run, const TauUpdateFile& File, const QString& Url) {
  const fs::path target = Run.Folder / File.Name.toStdString();
  std::error_code ec;
  // A verified download may be a program that takes an installed one's
  // place: whoever may read it may also run it, as every file of the
  // program folder. Unverified bytes never get that far.
  const fs::perms mode = fs::status(Run.Partial, ec).permissions();
  // Each exec bit follows its read bit: 0644 becomes 0755, and 0600 becomes 0700.
  fs::perms run = fs::perms::none;
  if ((mode & fs::perms::owner_read) != fs::perms::none) run |= fs::perms::owner_exec;
  if ((mode & fs::perms::group_read) != fs::perms::none) run |= fs::perms::group_exec;
  if ((mode & fs::perms::others_read) != fs::perms::none) run |= fs::perms::others_exec;
  if (!ec) fs::permissions(Run.Partial, run, fs::perm_options::add, ec);
  // Reached only if the permission change worked.
  if (!ec) fs::rename(Run.Partial, target, ec);
  if (ec) {
    // The ".part" file goes with the run's other leftovers.
    Run.Failure = QStringLiteral("The file %1 cannot be put in place in %2 (%3).")
                      .arg(Url, QString::fromStdString(Run.Folder.string()), QString::fromStdString(ec.message()));
    return oLostFile;
  }
  Run.Partial.clear();
  // Recorded so that a later failure removes it again.
  Run.Written.push_back(target);
  return oNone;
}

// Measures rate in KiB per second and time left in seconds. 2 MiB in 4 s gives 512 KiB/s; with 10
// MiB in all, 8 MiB remain, which is 16 s.
void TauAutoUpgrader::ReportProgress(const std::shared_ptr<TRun>& Run, TProgress& Progress, const QString& Url,
                                     qint64 Size, qint64 Read, bool Force) {
  const auto now = std::chrono::steady_clock::now();
  // Reports come at most every 100 ms, except forced ones at a file's end.
  if (!Force && now - Progress.LastReport < std::chrono::milliseconds(100)) return;
  Progress.LastReport = now;
  const double seconds = std::chrono::duration<double>(now - Progress.Started).count();
  const qint64 all = Progress.DoneBefore + Read;
  // The rate is taken over the whole run, from Started on.
  const double rate = seconds > 0 ? all / 1024.0 / seconds : 0.0;
  const int left = rate > 0 ? static_cast<int>((Progress.Total - all) / 1024.0 / rate) : 0;
  // A file or a run of size 0 reports 100 percent.
  const int percent = Size > 0 ? static_cast<int>(Read * 100 / Size) : 100;
  const int totalPercent = Progress.Total > 0 ? static_cast<int>(all * 100 / Progress.Total) : 100;
  Post(Run, [this, Url, Size, Read, seconds, left, percent, totalPercent, rate] {
    if (OnProgress) OnProgress(Url, Size, Read, static_cast<int>(seconds), left, percent, totalPercent, rate);
  });
}

// The worker's last step: it clears leftovers and queues Finish for the owner's thread.
void TauAutoUpgrader::EndWork(const std::shared_ptr<TRun>& Run, TOutcome Outcome) {
  // Nothing of a run that did not end well stays behind.
  if (Outcome != oDone) {
    std::error_code ec;
    if (!Run->Partial.empty()) fs::remove(Run->Partial, ec);
    for (const fs::path& file : Run->Written) fs::remove(file, ec);
    Run->Written.clear();
  }
  QMetaObject::invokeMethod(
      this,
      [this, Run, Outcome] {
        if (FRun != Run || Run->Ended) return;
        JoinWorker();
        // An abort that came after the outcome wins.
        Finish(Run, Run->Aborted ? oAborted : Outcome);
      },
      Qt::QueuedConnection);
}

// Loops only when a proxy answers 407 and the owner gives new credentials; any other result
// returns.
TauAutoUpgrader::TTransfer TauAutoUpgrader::Perform(const std::shared_ptr<TRun>& Run, const QUrl& Url,
                                                    const TWrite& Write) {
  const std::string host = Run->Info.host().toStdString();
  const int port = Run->Info.port(443);
  const QByteArray text = Url.toEncoded();
  const std::string roots = TrustedRootCertificatesFile().string();
  TTransfer result;
  for (;;) {
    // A fresh handle for every attempt, so no option or connection carries over.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    CURL* h = curl.get();
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(nullptr, &curl_slist_free_all);
    if (!Run->Address.empty())
      resolve.reset(curl_slist_append(nullptr, (host + ":" + std::to_string(port) + ":" + Run->Address).c_str()));
    // The proxy's name is pinned as well, so libcurl does not look it up again.
    if (!Run->ProxyAddress.empty())
      resolve.reset(curl_slist_append(resolve.release(), (Run->Proxy.ProxyServer.toStdString() + ":" +
                                                          std::to_string(Run->Proxy.ProxyPort) + ":" +
                                                          Run->ProxyAddress)
                                                             .c_str()));
    // Passes the same Aborted flag to both callbacks.
    TSink sink{&Run->Aborted, h, Write};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SetSecureOptions(h, text.constData(), resolve.get(), roots, errorBuffer);
    std::string proxy;
    SetProxyOptions(h, Run->Proxy, Run->User, Run->Password, proxy);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    result.Code = curl_easy_perform(h);
    // libcurl's error buffer is preferred, as it is more specific than the code's text.
    result.Error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result.Code));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.Status);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &result.ConnectStatus);
    // 407 from the proxy or in the final answer both count.
    if (Run->Aborted || (result.ConnectStatus != 407 && result.Status != 407)) return result;
    // The proxy wants credentials: ask, and try again with them.
    QString user = QString::fromUtf8(Run->User);
    QString password;
    bool retry = false;
    if (!Ask(Run, [&] {
          if (OnProxyAuthenticationRequest) OnProxyAuthenticationRequest(user, password, retry);
        }) ||
        !retry)
      return result;
    Run->User = user.toUtf8();
    Run->Password = password.toUtf8();
  }
}

// Collects the body up to kMaxInfoBytes. Success needs both CURLE_OK and a 200.
bool TauAutoUpgrader::Fetch(const std::shared_ptr<TRun>& Run, const QUrl& Url, QByteArray& Into, TTransfer& Result) {
  Into.clear();
  Result = Perform(Run, Url, [&Into](const char* data, size_t size) {
    // Going over the limit makes WriteData stop the transfer with CURLE_WRITE_ERROR, which
    // FetchFailure reports as too large.
    if (Into.size() + static_cast<qint64>(size) > kMaxInfoBytes) return false;
    Into.append(data, static_cast<qsizetype>(size));
    return true;
  });
  return Result.Code == CURLE_OK && Result.Status == 200;
}

// Sorts a failed transfer into a failure text and an outcome, with an abort taking precedence.
TauAutoUpgrader::TOutcome TauAutoUpgrader::TransferFailure(TRun& Run, const TTransfer& Result, const QUrl& Url) {
  if (Run.Aborted) return oAborted;
  const QString shown = Url.toString();
  // A 407 still here means the credential question was declined or the new credentials were
  // refused.
  if (Result.ConnectStatus == 407 || Result.Status == 407) {
    Run.Failure = QStringLiteral("The proxy server asks for credentials that it did not accept or that were not given.");
    return oHostUnreachable;
  }
  if (Result.Code == CURLE_PEER_FAILED_VERIFICATION) {
    Run.Failure = QStringLiteral("The update server's certificate is not trusted (%1).").arg(Result.Error);
    Run.Refused = true;
  } else if (Result.Code == CURLE_SSL_CONNECT_ERROR) {
    Run.Failure = QStringLiteral("No secure connection could be made to the update server (%1).").arg(Result.Error);
  } else if (Result.Status == 0) {
    Run.Failure = QStringLiteral("The update server cannot be reached (%1).").arg(Result.Error);
  } else {
    Run.Failure = QStringLiteral("The connection to the update server was lost while reading %1 (%2).")
                      .arg(shown, Result.Error);
  }
  // No answer began: the server was never reached.
  return Result.Status == 0 ? oHostUnreachable : oConnLost;
}

// What names the file in the failure text.
TauAutoUpgrader::TOutcome TauAutoUpgrader::FetchFailure(TRun& Run, const TTransfer& Result, const QUrl& Url,
                                                        const char* What) {
  // The server answered, but not with 200.
  if (Result.Code == CURLE_OK) {
    Run.Failure = QStringLiteral("The update server answered %1 for the %2 %3.")
                      .arg(Result.Status)
                      .arg(QLatin1String(What), Url.toString());
    return oNoInfoFile;
  }
  // Only Fetch's size limit refuses data in these transfers.
  if (Result.Code == CURLE_WRITE_ERROR) {
    Run.Failure = QStringLiteral("The %1 %2 is larger than such a file can be.").arg(QLatin1String(What), Url.toString());
    Run.Refused = true;
    return oNoInfoFile;
  }
  return TransferFailure(Run, Result, Url);
}

// Launches the program again once this process has ended, through a double fork. True means the
// intermediate child exited with 0, so the waiter exists.
bool TauAutoUpgrader::RestartApplication() {
  const std::string program = fs::absolute(ProgramFilePath()).string();
  std::vector<std::string> arguments{program};
  for (const QString& item : QProcess::splitCommand(RestartParams)) arguments.push_back(item.toStdString());
  std::vector<char*> argv;
  for (std::string& item : arguments) argv.push_back(item.data());
  argv.push_back(nullptr);
  // Opened with close-on-exec: the waiter holds it until it starts the
  // program.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (pidfd < 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(pidfd);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    // The intermediate child exits at once, so the waiter is not a child of this process.
    const pid_t waiter = fork();
    if (waiter != 0) _exit(waiter < 0 ? 1 : 0);
    // The waiter holds nothing of this process but the descriptor it waits
    // on and the standard ones.
    if (pidfd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(pidfd - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(pidfd + 1), ~0u, 0u);
    pollfd ended{pidfd, POLLIN, 0};
    // Blocks until this process has ended.
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    // The path is absolute, made so above, since execve does not search PATH.
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(pidfd);
  int status = 0;
  // Reaps the intermediate child, so it leaves no zombie.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True only for a normal exit with code 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
