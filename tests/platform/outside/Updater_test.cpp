// The update downloader against the loopback update server: what each kind
// of answer becomes, what is left in the download folder, the proxy, the
// busy and abort rules, and the restart.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TauAutoUpgrader.h"
#include "TestCertificates.h"
#include "TestFolders.h"
#include "UpdateServer.h"

namespace fs = std::filesystem;

namespace {

using test::UpdateServer;
using test::UpdateSet;

// Names the upgrader accepts in an information file. No case publishes Pellmire.ex_, so a complete
// download holds only the other two, and a name outside this list makes the file invalid.
const QStringList kNames{"Tarnhub.ex_", "Pellmire.ex_", "x64-Nimbrel.ex_"};

// Each case gets a fresh machine root, download folder, update set and upgrader from the members
// below; the keys and certificates are made once per suite and shared.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The application and its argc and argv are function statics because Qt requires argc and argv
    // to stay valid while the application lives. The object is built once and lasts until the
    // process ends.
    static int argc = 1;
    static char name[] = "updater_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The three pointers below alias members of this object, so they are valid only until
    // TearDownTestSuite deletes it.
    shared = new test::UpdateTestKeys;
    certificates = &shared->certificates;
    key = &shared->key;
    otherKey = &shared->otherKey;
  }
  static void TearDownTestSuite() { delete shared; }
  void SetUp() override {
    shared->PrepareMachine(machine.path());
    // Seeds 1 and 2 give the two files different random contents. The odd size 200001 is what the
    // last progress report must show as both read and size.
    files = {{"Tarnhub.ex_", UpdateSet::RandomBytes(300000, 1)},
             {"x64-Nimbrel.ex_", UpdateSet::RandomBytes(200001, 2)}};
    // Installed version 4: a published 5 is newer, while 4 and 3 give no update in the outcome
    // cases.
    upgrader.VersionNumber = QStringLiteral("4");
    // The information file's signature is checked against this public key; a file signed with the
    // other key, or not signed at all, is refused.
    upgrader.SigningKey = key->PublicBase64();
    upgrader.AcceptedFileNames = kNames;
    upgrader.DownloadFolder = QString::fromStdString(downloads.path().string());
    upgrader.Proxy.AccessType = atDirect;
    Record();
  }
  // Every event as a line of text.
  void Record() {
    upgrader.OnAborted = [this] { events.push_back("aborted"); };
    upgrader.OnConnLost = [this] { events.push_back("connection lost"); };
    upgrader.OnHostUnreachable = [this] { events.push_back("host unreachable"); };
    upgrader.OnNoUpdateAvailable = [this] { events.push_back("no update"); };
    upgrader.OnNoInfoFile = [this] { events.push_back("no information file"); };
    upgrader.OnBeginUpgrade = [this](const QString& Text, bool&) { events.push_back("begin " + Text.toStdString()); };
    // Restart is asserted to arrive false and is left so, which means no case asks for a restart
    // unless it replaces this hook.
    upgrader.OnEndUpgrade = [this](bool& Restart) {
      EXPECT_FALSE(Restart);
      events.push_back("end");
    };
    // Continue must likewise arrive false and is left so; the URL and code become one line such as
    // "lost <address> 404".
    upgrader.OnLostFile = [this](const QString& URL, int Code, bool& Continue) {
      EXPECT_FALSE(Continue);
      events.push_back("lost " + URL.toStdString() + " " + std::to_string(Code));
    };
    upgrader.OnProgress = [this](const QString& URL, qint64 Size, qint64 Read, int, int, int Percent, int Total, double) {
      progress.push_back({URL.toStdString(), Size, Read, Percent, Total});
    };
  }
  QString Address(const UpdateServer& Server, const char* Host = "update.test", const char* Name = "info.json") {
    // For a server on port 8443, the defaults give the info.json name on host update.test at port
    // 8443 over https; other names address the published files.
    return QStringLiteral("https://%1:%2/%3").arg(Host).arg(Server.port).arg(Name);
  }
  // The names in the download folder.
  std::vector<std::string> Downloaded() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads.path())) names.push_back(entry.path().filename());
    // Sorting makes the comparison with an expected list independent of the directory's iteration
    // order.
    std::sort(names.begin(), names.end());
    return names;
  }
  void ExpectDownloaded() {
    // This is an assertion, so a missing or extra name, such as a left-over part file, stops the
    // case before any contents are read.
    ASSERT_EQ(Downloaded(), (std::vector<std::string>{"Tarnhub.ex_", "x64-Nimbrel.ex_"}));
    for (const auto& file : files) {
      EXPECT_EQ(test::ReadFile(downloads / file.Name), file.Bytes) << file.Name;
      // A downloaded server or agent runs once it is moved into place.
      EXPECT_EQ(::access((downloads / file.Name).c_str(), X_OK), 0) << file.Name;
    }
  }
  QStringList FileRequests(const UpdateServer& Server) const {
    QStringList requests = Server.Requests();
    // Dropping every line that contains info.json also drops the .sig request, so only requests
    // for the published files remain.
    requests.removeIf([](const QString& line) { return line.contains(QLatin1String("info.json")); });
    return requests;
  }

  test::ScopedMachineRoot machine;
  test::TempFolder downloads{"dusklane-downloads"};
  UpdateSet set;
  std::vector<UpdateSet::File> files;
  TauAutoUpgrader upgrader;
  std::vector<std::string> events;
  struct Progress {
    std::string URL;
    qint64 Size, Read;
    int Percent, Total;
  };
  std::vector<Progress> progress;
  static inline test::UpdateTestKeys* shared = nullptr;
  static inline test::TestCertificates* certificates = nullptr;
  static inline const test::SigningKey* key = nullptr;
  static inline const test::SigningKey* otherKey = nullptr;
};

TEST_F(UpdaterTest, NewerVersionIsDownloadedWithProgressAndCheckedDigests) {
  // Version 5 over the installed 4, with non-ASCII text that must reach OnBeginUpgrade and
  // UpgradeText unchanged.
  set.Publish("info.json", 5, QStringLiteral("Fixes: \u00E9l\u00E8ve"), files, key);
  UpdateServer server(set, *certificates);
  upgrader.InfoFileURL = Address(server);
  // With true, the call returns only after the run is over, so the events are complete here; with
  // false, it returns while the run is still busy.
  EXPECT_TRUE(upgrader.CheckUpdate(true));
  EXPECT_EQ(events, (std::vector<std::string>{"begin Fixes: \u00E9l\u00E8ve", "end"}));
  EXPECT_TRUE(upgrader.UpdateAvailable());
  EXPECT_EQ(upgrader.UpgradeText(), QStringLiteral("Fixes: \u00E9l\u00E8ve"));
  ExpectDownloaded();
  // Each file ends at 100 %, the last at 100 % of all; no report goes back.
  ASSERT_FALSE(progress.empty());
  // The Nimbrel file is published second, so the last report is about it and must stand at its
  // full 200001 bytes.
  const std::string second = Address(server, "update.test", "x64-Nimbrel.ex_").toStdString();
  EXPECT_EQ(progress.back().URL, second);
  EXPECT_EQ(progress.back().Read, 200001);
  EXPECT_EQ(progress.back().Size, 200001);
  EXPECT_EQ(progress.back().Percent, 100);
  EXPECT_EQ(progress.back().Total, 100);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].Total, progress[i].Total);
}

// The outcomes of a check, and what stays in the download folder.
struct OutcomeCase {
  // One row per outcome. ServerOptions make the update server damage one answer, FilesRequested
  // says whether any published file was asked for, and Refused is what FailureRefused must give.
  const char* Name;
  qint64 Version;
  QStringList ServerOptions;
  std::vector<std::string> Events;  // "<file>" stands for the address of x64-Nimbrel.ex_
  bool FilesRequested;
  const char* Reason;  // the start of the failure's text for the log; "<file>" as above
  bool Refused;
};

TEST_F(UpdaterTest, OutcomesOfAFailedOrEmptyCheckLeaveNothingBehind) {
  // Each row publishes over the previous one and gets a new server, so only the upgrader and the
  // download folder carry over from row to row.
  const std::vector<OutcomeCase> cases{
      {"same version", 4, {}, {"no update"}, false, "", false},
      {"older version", 3, {}, {"no update"}, false, "", false},
      {"one byte changed", 5, {"--flip", "x64-Nimbrel.ex_"}, {"begin text", "lost <file> 13"}, true,
       "The SHA-256 digest of the file <file> differs from the one the signed update information file gives; it is "
       "refused.",
       true},
      {"file missing", 5, {"--missing", "x64-Nimbrel.ex_"}, {"begin text", "lost <file> 404"}, true,
       "The update server answered 404 for the file <file>.", false},
      {"cut mid-file", 5, {"--cut", "x64-Nimbrel.ex_=100000"}, {"begin text", "connection lost"}, true,
       "The connection to the update server was lost while reading <file> (", false},
      {"information file missing", 5, {"--missing", "info.json"}, {"no information file"}, false,
       "The update server answered 404 for the update information file <info>.", false},
      {"signature missing", 5, {"--missing", "info.json.sig"}, {"no information file"}, false,
       "The update server answered 404 for the signature file <info>.sig. The update information file is not signed, "
       "and is refused.",
       true},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    events.clear();
    set.Publish("info.json", c.Version, QStringLiteral("text"), files, key);
    UpdateServer server(set, *certificates, c.ServerOptions);
    upgrader.InfoFileURL = Address(server);
    upgrader.CheckUpdate(true);
    std::vector<std::string> expected = c.Events;
    for (std::string& line : expected)
      if (const size_t at = line.find("<file>"); at != std::string::npos)
        line.replace(at, 6, Address(server, "update.test", "x64-Nimbrel.ex_").toStdString());
    EXPECT_EQ(events, expected);
    std::string reason = c.Reason;
    // Both marks are six characters long, so one replace length serves both. Their second
    // character picks the name: 'f' gives the Nimbrel file, anything else gives info.json.
    for (const char* mark : {"<file>", "<info>"})
      if (const size_t at = reason.find(mark); at != std::string::npos)
        reason.replace(at, 6, Address(server, "update.test", mark[1] == 'f' ? "x64-Nimbrel.ex_" : "info.json").toStdString());
    // Only a prefix is compared. An empty Reason compares zero characters, so the no-update rows
    // accept any failure text.
    EXPECT_EQ(upgrader.FailureText().toStdString().substr(0, reason.size()), reason);
    EXPECT_EQ(upgrader.FailureRefused(), c.Refused);
    // An update counts as available only for a newer version whose information file was accepted
    // far enough for files to be requested.
    EXPECT_EQ(upgrader.UpdateAvailable(), c.Version > 4 && c.FilesRequested);
    // Neither the first file, which was whole, nor a part file is left.
    EXPECT_TRUE(Downloaded().empty());
    // Requests for info.json and its signature are filtered out first, so this tells whether the
    // download phase began.
    EXPECT_EQ(!FileRequests(server).isEmpty(), c.FilesRequested);
  }
}

TEST_F(UpdaterTest, BadlySignedOrInvalidInformationFilesDownloadNothing) {
  struct Case {
    const char* Name;
    QByteArray Info;
    const test::SigningKey* Key;
    const char* Reason;
  };
  const char* notValid = "The signature of the update information file %1 is not valid for the update signing key; "
                         "the file is refused.";
  const char* unsigned_ = "The update server answered 404 for the signature file %1.sig. The update information file is "
                          "not signed, and is refused.";
  const char* invalid = "The update information file %1 is signed but not valid; it is refused.";
  // The JSON is built by a round trip: toJson's indented output writes the version as "version":
  // 5, the exact form the replace below searches for.
  const QByteArray good = QJsonDocument::fromJson(R"({"version": 5, "text": "t", "files": [
      {"name": "Tarnhub.ex_", "size": 300000, "sha256": ")" + UpdateSet::Sha256(files[0].Bytes).toLatin1() + R"("}]})")
                              .toJson();
  QByteArray bigger = good;
  // The same text with version 50 still parses, but it no longer matches a signature made over the
  // original.
  bigger.replace("\"version\": 5", "\"version\": 50");
  const std::vector<Case> cases{
      {"another key", good, otherKey, notValid},
      {"unsigned", good, nullptr, unsigned_},
      {"not JSON", "version=5", key, invalid},
      {"a name outside the known ones",
       R"({"version": 5, "text": "", "files": [{"name": "evil.ex_", "size": 1, "sha256": ")" +
           QByteArray(64, 'a') + R"("}]})",
       key, invalid},
      {"a path", R"({"version": 5, "text": "", "files": [{"name": "../Tarnhub.ex_", "size": 1, "sha256": ")" +
                     QByteArray(64, 'a') + R"("}]})",
       key, invalid},
      {"a short digest",
       R"({"version": 5, "text": "", "files": [{"name": "Tarnhub.ex_", "size": 1, "sha256": "abc"}]})", key, invalid},
      {"a version as text", R"({"version": "5", "text": "", "files": []})", key, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    events.clear();
    std::error_code ec;
    // The previous row's signature is removed, so the unsigned row really has no .sig; the
    // error_code overload keeps a missing file from throwing.
    fs::remove(set.path() / "info.json.sig", ec);
    set.PublishInfo("info.json", c.Info, c.Key);
    // Tarnhub.ex_ is present and could be fetched, so an empty request list below shows that it
    // was never asked for.
    test::WriteFile(set.path() / "Tarnhub.ex_", files[0].Bytes);
    UpdateServer server(set, *certificates);
    upgrader.InfoFileURL = Address(server);
    EXPECT_FALSE(upgrader.CheckUpdate(true));
    EXPECT_EQ(events, std::vector<std::string>{"no information file"});
    EXPECT_EQ(upgrader.FailureText(), QString::fromLatin1(c.Reason).arg(Address(server)));
    // Every row here counts as refused, unlike the plain 404 for a missing information file in the
    // outcome cases.
    EXPECT_TRUE(upgrader.FailureRefused());
    EXPECT_TRUE(FileRequests(server).isEmpty()) << FileRequests(server).join(' ').toStdString();
    EXPECT_TRUE(Downloaded().empty());
  }
  // A signed file whose bytes were changed after signing.
  events.clear();
  // The file is signed correctly and then overwritten with the version-50 text, so the served
  // bytes no longer match the signature.
  set.PublishInfo("info.json", good, key);
  test::WriteFile(set.path() / "info.json", bigger.toStdString());
  UpdateServer server(set, *certificates);
  upgrader.InfoFileURL = Address(server);
  EXPECT_FALSE(upgrader.CheckUpdate(true));
  EXPECT_EQ(events, std::vector<std::string>{"no information file"});
  EXPECT_EQ(upgrader.FailureText(), QString::fromLatin1(notValid).arg(Address(server)));
}

TEST_F(UpdaterTest, UnreachableServersAndAddresses) {
  set.Publish("info.json", 5, QStringLiteral("text"), files, key);
  UpdateServer server(set, *certificates);
  struct Case {
    const char* Name;
    QString Address;
    // Names the certificate file written as the machine's trusted roots: ca.pem trusts the update
    // server, other.pem does not.
    const char* Roots;
    QString Reason;  // the start of the failure's text
    bool Refused;
  };
  // Only the untrusted-certificate row counts as refused; the others fail at the scheme, the name
  // or the connection.
  const std::vector<Case> cases{
      {"plain HTTP", QStringLiteral("http://update.test:%1/info.json").arg(server.port), "ca.pem",
       QStringLiteral("The update address http://update.test:%1/info.json is not an https address.").arg(server.port),
       false},
      {"built-in address", QStringLiteral("https://update.quorlin.invalid/v5/info.json"), "ca.pem",
       QStringLiteral("The name of the update server update.quorlin.invalid cannot be resolved."), false},
      {"name not in the hosts file", QStringLiteral("https://elsewhere.test:%1/info.json").arg(server.port), "ca.pem",
       QStringLiteral("The name of the update server elsewhere.test cannot be resolved."), false},
      {"refused", QStringLiteral("https://update.test:1/info.json"), "ca.pem",
       QStringLiteral("The update server cannot be reached ("), false},
      {"untrusted certificate", Address(server), "other.pem",
       QStringLiteral("The update server's certificate is not trusted (SSL certificate problem: "), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    events.clear();
    // The roots are rewritten for each row, so only the last row distrusts the server.
    test::WriteFile(machine / "certs/roots.pem", certificates->Read(c.Roots));
    upgrader.InfoFileURL = c.Address;
    EXPECT_FALSE(upgrader.CheckUpdate(true));
    EXPECT_EQ(events, std::vector<std::string>{"host unreachable"});
    // This is a prefix check, since the text goes on with details after the opening parenthesis or
    // colon.
    EXPECT_TRUE(upgrader.FailureText().startsWith(c.Reason)) << upgrader.FailureText().toStdString();
    EXPECT_EQ(upgrader.FailureRefused(), c.Refused);
  }
  // Only the TLS case reached the server, and read nothing from it.
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdaterTest, ProxyAsksForCredentialsAndIsUsedOnlyWhenConfigured) {
  set.Publish("info.json", 5, QStringLiteral("text"), files, key);
  // The server also runs a proxy that demands this user and a password containing a space and a
  // non-ASCII letter.
  UpdateServer server(set, *certificates, {"--proxy", "proxy-user", "pr\u00F6xy pass"});
  upgrader.InfoFileURL = Address(server);
  upgrader.Proxy.ProxyServer = QStringLiteral("127.0.0.1");
  upgrader.Proxy.ProxyPort = server.proxyPort;

  // Direct access with credentials set: the proxy is never contacted.
  upgrader.Proxy.AccessType = atDirect;
  upgrader.HTTPUsername = QStringLiteral("proxy-user");
  upgrader.HTTPPassword = QStringLiteral("wrong");
  EXPECT_TRUE(upgrader.CheckUpdate(true));
  EXPECT_EQ(events.back(), "end");
  EXPECT_TRUE(server.ProxyRequests().isEmpty());

  // Through the proxy: a wrong password is asked again, the right one goes on.
  for (const auto& file : files) fs::remove(downloads / file.Name);
  events.clear();
  upgrader.Proxy.AccessType = atUseProxy;
  std::vector<QString> given;
  // The callback must see Retry arrive false. It is called once, receives the configured user
  // name, and answers with the right pair and Retry true.
  upgrader.OnProxyAuthenticationRequest = [&](QString& User, QString& Password, bool& Retry) {
    given.push_back(User);
    EXPECT_FALSE(Retry);
    User = QStringLiteral("proxy-user");
    Password = QStringLiteral("pr\u00F6xy pass");
    Retry = true;
  };
  EXPECT_TRUE(upgrader.CheckUpdate(true));
  EXPECT_EQ(given, std::vector<QString>{QStringLiteral("proxy-user")});
  EXPECT_EQ(events.back(), "end");
  ExpectDownloaded();
  ASSERT_FALSE(server.ProxyRequests().isEmpty());
  // The first proxy request opens a CONNECT tunnel to the update server's host and port, so the
  // https exchange passes through the proxy.
  EXPECT_TRUE(server.ProxyRequests().first().startsWith(QStringLiteral("CONNECT update.test:%1 ").arg(server.port)));

  // Declined: unreachable, nothing downloaded.
  for (const auto& file : files) fs::remove(downloads / file.Name);
  events.clear();
  upgrader.HTTPUsername.clear();
  upgrader.HTTPPassword.clear();
  // Both configured values are cleared, and the callback declines by setting Retry false.
  upgrader.OnProxyAuthenticationRequest = [](QString&, QString&, bool& Retry) { Retry = false; };
  EXPECT_FALSE(upgrader.CheckUpdate(true));
  EXPECT_EQ(events, std::vector<std::string>{"host unreachable"});
  EXPECT_TRUE(Downloaded().empty());
}

TEST_F(UpdaterTest, ASecondCheckDuringATransferAnswersFalseAndAbortStopsIt) {
  set.Publish("info.json", 5, QStringLiteral("text"), files, key);
  // The slow option holds back the Nimbrel file, so the run is still going after the first file.
  UpdateServer server(set, *certificates, {"--slow", "x64-Nimbrel.ex_=40"});
  upgrader.InfoFileURL = Address(server);
  // With false, the call returns while the run goes on in the event loop, which this test drives
  // by hand.
  ASSERT_TRUE(upgrader.CheckUpdate(false));
  EXPECT_TRUE(upgrader.Busy());
  QElapsedTimer timer;
  timer.start();
  // Both further calls must return false within 100 ms, whatever their flag, rather than wait for
  // the running check.
  EXPECT_FALSE(upgrader.CheckUpdate(false));
  EXPECT_FALSE(upgrader.CheckUpdate(true));
  EXPECT_LT(timer.elapsed(), 100);
  // Wait until the slow file is under way, then abort.
  while (progress.empty() || progress.back().URL.find("x64-Nimbrel") == std::string::npos) {
    ASSERT_LT(timer.elapsed(), 30000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Abort(true) is done before it returns: Busy is already false, the aborted event is recorded,
  // and the finished first file is gone.
  upgrader.Abort(true);
  EXPECT_FALSE(upgrader.Busy());
  EXPECT_EQ(events, (std::vector<std::string>{"begin text", "aborted"}));
  EXPECT_TRUE(Downloaded().empty());
  // Nothing of the aborted run arrives later.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(events.size(), 2u);
  // A new check starts at once and runs to its end.
  events.clear();
  // The timer is not restarted, so the 120-second bound covers the whole test.
  ASSERT_TRUE(upgrader.CheckUpdate(false));
  while (upgrader.Busy()) {
    ASSERT_LT(timer.elapsed(), 120000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"begin text", "end"}));
  ExpectDownloaded();
}

// The owner aborts from inside its answer to a question, as a wizard does
// when a file is lost; the run ends without a wait for itself.
TEST_F(UpdaterTest, AbortInsideAnEventEndsTheRun) {
  set.Publish("info.json", 5, QStringLiteral("text"), files, key);
  UpdateServer server(set, *certificates, {"--flip", "x64-Nimbrel.ex_"});
  upgrader.InfoFileURL = Address(server);
  // The Nimbrel file is flipped, so its digest fails and this hook runs; it aborts from inside the
  // upgrader's own call.
  upgrader.OnLostFile = [this](const QString&, int Code, bool&) {
    events.push_back("lost " + std::to_string(Code));
    upgrader.Abort(true);
    // Whatever the loop runs next finds the run ended and its files gone.
    QTimer::singleShot(0, [this] {
      events.push_back(upgrader.Busy() ? "still busy" : "ended");
      if (!Downloaded().empty()) events.push_back("files left");
    });
  };
  upgrader.CheckUpdate(true);
  QCoreApplication::processEvents();
  // "aborted" falls between the hook's line and the timer's line, so Abort raised it before
  // returning into the hook.
  EXPECT_EQ(events, (std::vector<std::string>{"begin text", "lost 13", "aborted", "ended"}));
  EXPECT_FALSE(upgrader.Busy());
  EXPECT_TRUE(Downloaded().empty());

  events.clear();
  upgrader.OnBeginUpgrade = [this](const QString&, bool&) {
    events.push_back("begin");
    upgrader.Abort(true);
  };
  upgrader.CheckUpdate(true);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "aborted"}));
  // The server's request list covers both runs; its two file requests belong to the first run, so
  // the second run asked for none.
  EXPECT_TRUE(FileRequests(server).size() == 2) << "only the first run's files";
}

TEST_F(UpdaterTest, DecliningTheUpgradeEndsTheCheckWithoutADownload) {
  set.Publish("info.json", 5, QStringLiteral("text"), files, key);
  UpdateServer server(set, *certificates);
  upgrader.InfoFileURL = Address(server);
  // Setting CanUpgrade false declines the upgrade: the check still returns true, but no end event
  // follows and no file is requested.
  upgrader.OnBeginUpgrade = [this](const QString& Text, bool& CanUpgrade) {
    events.push_back("begin " + Text.toStdString());
    CanUpgrade = false;
  };
  EXPECT_TRUE(upgrader.CheckUpdate(true));
  EXPECT_EQ(events, std::vector<std::string>{"begin text"});
  EXPECT_FALSE(upgrader.Busy());
  EXPECT_TRUE(FileRequests(server).isEmpty());
}

// The program is started again with the restart parameters only once the
// process that asked for it has ended.
TEST(UpdaterRestartTest, StartsTheProgramAgainAfterThisProcessEnded) {
  test::TempFolder folder;
  // The probe writes its report to this path, which it learns from RESTART_MARK in its
  // environment.
  const std::string mark = (folder / "mark").string();
  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RESTART_MARK"), QString::fromStdString(mark));
  first.setProcessEnvironment(env);
  first.setStandardOutputFile(QProcess::nullDevice());
  first.setStandardErrorFile(QProcess::nullDevice());
  // Started with "first", the probe asks for the restart and ends; the copy started again is what
  // writes the mark.
  first.start(QStringLiteral(RESTART_PROBE), {QStringLiteral("first")});
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0);
  std::string text;
  // Polls every 50 ms, up to 600 times (about 30 seconds), until the mark has content.
  for (int i = 0; i < 600 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = test::ReadFile(mark);
  }
  // The new start's arguments, whether the first process was gone by then,
  // and the variable it got through the same environment.
  EXPECT_EQ(text, "args=/afterupgrade;first-ended=1;extra=set\n");
}

}  // namespace
