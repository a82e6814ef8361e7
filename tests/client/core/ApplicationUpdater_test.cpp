// The client's updater in this process against the loopback update server:
// the boxes of a check from the menu and their absence for an automatic
// one, the live update wizard's pages and outcomes, the proxy credentials
// dialog, and the major-update wizard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "TApplicationUpdater_Unit.h"
#include "TCOMClient_Unit.h"
#include "TCheckForUpdatesRunnable_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TDusklaneApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TUpdateOperations_Unit.h"
#include "TUpdateWizards_Unit.h"
#include "TauAutoUpgrader.h"
#include "LoopbackBlocks.h"
#include "NginxServer.h"
#include "TestCertificates.h"
#include "TestFolders.h"
#include "UpdateServer.h"
#include "WizFinishUpdate_Frame.h"
#include "WizMajorUpdate_Frame.h"
#include "WizProgressUpdate_Frame.h"
#include "WizStartPageUpdate_Frame.h"
#include "Wizard_Form.h"

namespace fs = std::filesystem;

namespace {

using test::UpdateServer;
using test::UpdateSet;

// Defaults to 30 seconds. Between checks processEvents runs this thread's pending events, so
// signals queued from worker threads and the modal answers' timer are handled; false comes back
// once the deadline has passed.
bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// What a modal window showed: its class, title and text.
struct Shown {
  // Kind is the class name the window's meta-object reports; Text stays empty when the window has
  // no lblMessage label.
  QString Kind, Title, Text;
};

// Answers the modal windows as they come, one step each, on the main
// thread's timer (also inside the nested loops of the windows themselves).
class ModalAnswers {
 public:
  using Step = std::function<void(QWidget*)>;
  // Polls every 20 ms from construction until the object is destroyed, so its scope bounds the
  // answering; the timer also fires inside a modal window's nested event loop, which lets a step
  // reach a window that blocks the code that opened it.
  ModalAnswers() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start();
  }
  // Steps run in the order given, one for each new modal window.
  void Then(Step Next) { steps.push_back(std::move(Next)); }
  // Every new window is recorded, even when no step is left, so tests can count boxes they did not
  // expect.
  std::vector<Shown> seen;

 private:
  void Tick() {
    QWidget* window = QApplication::activeModalWidget();
    // Skips while there is no modal window, while it is the one already handled, or before it is
    // shown.
    if (!window || window == last || !window->isVisible()) return;
    last = window;
    Shown item{QString::fromLatin1(window->metaObject()->className()), window->windowTitle(), QString()};
    if (auto* label = window->findChild<QLabel*>(QStringLiteral("lblMessage"))) item.Text = label->text();
    seen.push_back(item);
    if (steps.empty()) return;
    // The step leaves the queue before it runs, so a step that opens another modal window lets the
    // nested loop take the next step from a consistent queue.
    Step step = std::move(steps.front());
    steps.pop_front();
    step(window);
  }
  QTimer timer;
  std::deque<Step> steps;
  // Cleared when the window goes: the next may be made at its address.
  QPointer<QWidget> last;
};

// The ASSERT ends only this helper when the button is missing; the test is marked failed but the
// caller goes on.
void Press(QWidget* Window, const char* Button) {
  auto* button = Window->findChild<QPushButton*>(QLatin1String(Button));
  ASSERT_NE(button, nullptr) << Button;
  button->click();
}

const QString kGroup = QStringLiteral("Application Update");

class ApplicationUpdater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The keys and certificates are made once for the suite and shared by every test through these
    // pointers; TearDownTestSuite deletes them.
    shared = new test::UpdateTestKeys;
    certificates = &shared->certificates;
    key = &shared->key;
    otherKey = &shared->otherKey;
  }
  static void TearDownTestSuite() { delete shared; }
  void SetUp() override {
    test::StartClientProcess({.Apartment = false});
    machine.emplace();
    // Each test gets a fresh machine root, prepared with the shared keys.
    shared->PrepareMachine(machine->path());
    // Two update files of random bytes, listed by every set the test publishes.
    files = {{"Tarnhub.ex_", UpdateSet::RandomBytes(400000, 3)}, {"x64-Nimbrel.ex_", UpdateSet::RandomBytes(150000, 4)}};
  }
  void TearDown() override {
    // The application goes first, then the servers, then the machine root.
    if (app) FreeApplication();
    app = nullptr;
    server.reset();
    nginx.reset();
    machine.reset();
  }
  // The application with the test key and the server's addresses in its
  // settings, and the proxy preferences given.
  void Start(int AccessType = 1, bool AuthRequired = false) {
    // Call Serve first when a server is wanted: its proxy port and addresses are read here.
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    // The application trusts the suite's key, so a set signed with otherKey is refused.
    app->Settings->WriteString(QStringLiteral("Security"), QStringLiteral("UpdateSigningKey"),
                               QString::fromLatin1(key->PublicBase64()));
    app->Settings->WriteString(QStringLiteral("Update"), QStringLiteral("InfoURL"), Address("update.json"));
    app->Settings->WriteString(QStringLiteral("Update"), QStringLiteral("MajorInfoURL"), Address("major.json"));
    TPreferencesManager* prefs = TPreferencesManager::GetInstance();
    TBasePreferenceGroup* proxy = prefs->GetGroup(QStringLiteral("Proxy Configuration"));
    // AccessType comes from the argument; the proxy port is the test server's when one runs and
    // 8080 otherwise, and a user name is set only when authentication is required.
    proxy->GetParameter(QStringLiteral("AccessType"))->SetAsInteger(AccessType);
    proxy->GetParameter(QStringLiteral("Server"))->SetAsString(QStringLiteral("127.0.0.1"));
    proxy->GetParameter(QStringLiteral("Port"))->SetAsInteger(server ? server->proxyPort : 8080);
    proxy->GetParameter(QStringLiteral("AuthRequired"))->SetAsBoolean(AuthRequired);
    proxy->GetParameter(QStringLiteral("UserName"))->SetAsString(AuthRequired ? QStringLiteral("proxy-user") : QString());
    prefs->SaveGroup(proxy);
    // Save must return 0 before the application is freed.
    ASSERT_EQ(app->RegistryManager->Save(), 0u);
    // Freed and made again so the new instance's updater starts from the settings just saved.
    FreeApplication();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    updater = app->Updater.get();
    // The worker threads running now belong to the application; Idle compares against this count.
    executers = TThreadsManager::Instance()->GetExecuterCount();
    // The test program carries no version of its own.
    updater->MajorVersion = 5;
    // Downloads go to the test's temporary folder, which Downloaded lists.
    updater->Upgrader->DownloadFolder = QString::fromStdString(downloads.path().string());
  }
  void Serve(qint64 Version, const QStringList& Options = {}, const QString& Text = QStringLiteral("What is new"),
             const test::SigningKey* Signer = nullptr) {
    // The signer defaults to the trusted key; major.json is published each time with version 0 and
    // no files.
    set.Publish("update.json", Version, Text, files, Signer ? Signer : key);
    set.Publish("major.json", 0, QStringLiteral("none"), {}, key);
    // The server starts after publishing, with options such as --flip, --cut, --slow or --proxy.
    server.emplace(set, *certificates, Options);
  }
  // The set served by nginx on a loopback address of the test's own, with
  // the certificate named; the machine finds update.test there.
  void ServeWithNginx(qint64 Version, const test::SigningKey* Signer, const std::string& Certificate = "server") {
    set.Publish("update.json", Version, QStringLiteral("What is new"), files, Signer);
    set.Publish("major.json", 0, QStringLiteral("none"), {}, key);
    // One loopback block per test, made at first use and reused across loop iterations.
    if (!block) block.emplace();
    // The machine's hosts file sends update.test to the block's first address, where the web
    // server listens.
    test::WriteFile(*machine / "drives/C/Windows/System32/drivers/etc/hosts",
                    "127.0.0.1 localhost\n" + block->Address(1) + " update.test\n");
    // A null Signer publishes without a signature; Certificate names the server certificate
    // presented.
    nginx.emplace(set.path(), block->Address(1), *certificates, Certificate);
  }
  QString Address(const char* Name) const {
    const int port = nginx ? test::NginxServer::kPort : server ? server->port : 1;
    return QStringLiteral("https://update.test:%1/%2").arg(port).arg(QLatin1String(Name));
  }
  // A check from the menu with its box answered OK: the windows shown.
  std::vector<Shown> MenuCheck() {
    // Only the first box gets OK; the wait needs at least one window and no extra worker threads,
    // and every window seen is returned.
    ModalAnswers answers;
    answers.Then([](QWidget* Box) { Press(Box, "btOK"); });
    app->CheckForUpdates(false);
    EXPECT_TRUE(WaitUntil([&] { return !answers.seen.empty() && Idle(); }));
    return answers.seen;
  }
  // The client's log lines of the updater ("Operation: Live Update").
  QStringList UpdateLogLines() const {
    // The log is UTF-16 with CRLF line ends; tests count its lines before an action and look only
    // at those after.
    const std::u16string text = test::ReadUtf16(HostPath(app->UserDataFolder) / "ClientLog.txt");
    return QString::fromStdU16String(text).split(QStringLiteral("\r\n")).filter(QStringLiteral("Operation: Live Update"));
  }
  std::vector<std::string> Downloaded() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads.path())) names.push_back(entry.path().filename());
    // Sorted, so comparisons do not depend on the order of the folder listing.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The live update wizard over the application's updater, shown once the
  // waiting check has found the update, as the update runnable shows it.
  std::unique_ptr<TWizardForm> ShowWizard(TUpdateWizardData& Data) {
    // The waiting check must find the update first; the form is shown without exec, so the test
    // drives it while WaitUntil runs events.
    EXPECT_TRUE(updater->CheckForUpdateAndWait(true));
    auto form = std::make_unique<TWizardForm>(QStringLiteral("Live Update Wizard"),
                                              std::make_unique<TUpdateWizardController>(&Data));
    form->show();
    EXPECT_TRUE(WaitUntil([&] { return form->CurrentPage != nullptr; }));
    return form;
  }
  template <typename T>
  T* Page(TWizardForm& Form) {
    // Null when the current page is of another type.
    return dynamic_cast<T*>(Form.CurrentPage);
  }
  bool OnFinishPage(TWizardForm& Form) {
    return WaitUntil([&] { return Page<TWizFinishUpdateFrame>(Form) != nullptr; });
  }
  // The threads the application keeps are all that run.
  bool Idle() { return TThreadsManager::Instance()->GetExecuterCount() <= executers; }
  bool Preference(const char* Name) {
    // Reads a boolean of the "Application Update" group.
    return TPreferencesManager::GetInstance()->GetBooleanPreference(kGroup, QLatin1String(Name));
  }

  // Created in SetUp after the process starts and reset last in TearDown.
  std::optional<test::ScopedMachineRoot> machine;
  test::TempFolder downloads{"dusklane-downloads"};
  UpdateSet set;
  std::vector<UpdateSet::File> files;
  std::optional<UpdateServer> server;
  std::optional<test::LoopbackBlock> block;
  std::optional<test::NginxServer> nginx;
  TDusklaneApplication* app = nullptr;
  TApplicationUpdater* updater = nullptr;
  int executers = 0;
  static inline test::UpdateTestKeys* shared = nullptr;
  static inline test::TestCertificates* certificates = nullptr;
  static inline const test::SigningKey* key = nullptr;
  static inline const test::SigningKey* otherKey = nullptr;
};

TEST_F(ApplicationUpdater, NoUpdateIsABoxFromTheMenuAndSilenceAfterConnecting) {
  // Version 4 is served, which the check reports as no update; the tests that serve 5 find one.
  Serve(4);
  Start();
  EXPECT_EQ(updater->UpdateInfoURL, Address("update.json"));
  ModalAnswers answers;
  answers.Then([](QWidget* Box) { Press(Box, "btOK"); });
  app->CheckForUpdates(false);
  ASSERT_TRUE(WaitUntil([&] { return !answers.seen.empty() && Idle(); }));
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].Title, QStringLiteral("No Update Available"));
  EXPECT_EQ(answers.seen[0].Text, QStringLiteral("Currently you are using the latest version of the program."));
  // The menu's check stores its time.
  const double checked = TPreferencesManager::GetInstance()->GetFloatPreference(kGroup, QStringLiteral("LastUpdateCheck"));
  EXPECT_GT(checked, 40000.0);

  // After connecting: not due now, but the major-update check is on; it
  // reads the major file and shows nothing.
  const int requests = server->Requests().size();
  // The time just stored means the update check is not due, so only the major-update check runs:
  // major.json is read and update.json is not.
  StartAutomaticUpdateCheck();
  ASSERT_TRUE(WaitUntil([&] { return server->Requests().size() > requests; }));
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_TRUE(server->Requests().mid(requests).join(' ').contains(QStringLiteral("major.json")));
  EXPECT_FALSE(server->Requests().mid(requests).join(' ').contains(QStringLiteral("update.json")));
  // Due again: the automatic check runs, silent.
  TPreferencesManager::GetInstance()->SetFloatPreference(kGroup, QStringLiteral("LastUpdateCheck"), 0);
  StartAutomaticUpdateCheck();
  // The second GET of update.json is the automatic check; the first was the menu's.
  ASSERT_TRUE(WaitUntil([&] { return server->Requests().count(QStringLiteral("GET /update.json")) >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  // The automatic check adds no window to the one box seen.
  EXPECT_EQ(answers.seen.size(), 1u);
}

// The application is freed while the check after connecting is under way:
// the check ends during the wait for the worker threads, and nothing
// follows it once the application is being freed.
TEST_F(ApplicationUpdater, ACheckThatEndsWhileTheApplicationIsFreedStartsNothingMore) {
  Serve(4);
  Start();
  ASSERT_TRUE(Preference("CheckForMajorUpdates"));
  // No event is handled before the application is freed: the worker's
  // check reaches the main thread only in the wait for the threads.
  StartAutomaticUpdateCheck();
  FreeApplication();
  app = nullptr;
  // The worker read update.json, but the major check that follows a finished check after
  // connecting never began.
  const QStringList requests = server->Requests();
  EXPECT_TRUE(requests.contains(QStringLiteral("GET /update.json"))) << requests.join(' ').toStdString();
  EXPECT_FALSE(requests.contains(QStringLiteral("GET /major.json"))) << requests.join(' ').toStdString();
}

TEST_F(ApplicationUpdater, ConnectionFailuresFromTheMenuSayTheyCannotConnect) {
  // Signed with a key the application does not trust; the menu box gives the same text as a failed
  // connection.
  Serve(5, {}, QStringLiteral("t"), otherKey);
  Start();
  const std::vector<Shown> shown = MenuCheck();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Title, QStringLiteral("Live Update"));
  EXPECT_EQ(shown[0].Text, QStringLiteral("Cannot connect to update server. Please try again later."));
  EXPECT_TRUE(Downloaded().empty());
}

TEST_F(ApplicationUpdater, LiveUpdateWizardDownloadsAndIsReadyToUpdate) {
  Serve(5, {}, QStringLiteral("Fixed: the <b>grid</b>\nSee https://quorlin.invalid/notes?a=1&b=2 for more"));
  Start();
  TUpdateWizardData data(updater);
  auto form = ShowWizard(data);
  auto* start = Page<TWizStartPageUpdateFrame>(*form);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->lbTitle->text(), QStringLiteral("Welcome to Quorlin Update Wizard"));
  EXPECT_TRUE(start->lbProduct->text().startsWith(QStringLiteral("Quorlin Dusklane ")));
  // The text is plain text; its web address is the one link.
  EXPECT_EQ(start->reUpdateInfo->toPlainText(),
            QStringLiteral("Fixed: the <b>grid</b>\nSee https://quorlin.invalid/notes?a=1&b=2 for more"));
  // In the HTML the address becomes a link with its '&' escaped as &amp;.
  EXPECT_TRUE(start->reUpdateInfo->toHtml().contains(QStringLiteral("href=\"https://quorlin.invalid/notes?a=1&amp;b=2\"")));
  // The elevation strip stays hidden on a default machine.
  EXPECT_TRUE(start->pnlElevationRequired->isHidden());
  EXPECT_TRUE(form->btnNext->isEnabled());
  EXPECT_FALSE(form->btnBack->isEnabled());
  EXPECT_FALSE(form->btnFinish->isEnabled());
  // Nothing is fetched before Next.
  EXPECT_TRUE(Downloaded().empty());

  form->btnNext->click();
  ASSERT_TRUE(OnFinishPage(*form));
  auto* finish = Page<TWizFinishUpdateFrame>(*form);
  EXPECT_EQ(finish->lbTitle->text(), QStringLiteral("Download is Complete"));
  EXPECT_EQ(finish->lbDescription->text(),
            QStringLiteral("The wizard has downloaded required data and is ready to update the product. The "
                           "application will now be restarted."));
  // Both the wizard's data and the updater report the download as done.
  EXPECT_TRUE(data.ReadyToUpdate);
  EXPECT_TRUE(updater->UpgradeFinished);
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_FALSE(form->btnCancel->isEnabled());
  EXPECT_FALSE(form->btnBack->isEnabled());
  ASSERT_EQ(Downloaded(), (std::vector<std::string>{"Tarnhub.ex_", "x64-Nimbrel.ex_"}));
  // Each file arrived byte for byte.
  for (const auto& file : files) EXPECT_EQ(test::ReadFile(downloads / file.Name), file.Bytes);
  form->btnFinish->click();
  // Finish closes the form as accepted.
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(ApplicationUpdater, LiveUpdateWizardFailures) {
  struct Case {
    const char* Name;
    QStringList Options;
    QString Title, Description;
  };
  // "--flip" changes one byte of the named file, which the page reports as a file not found, its
  // address holding the server's port; "--cut" ends the named file after 200000 bytes, reported as
  // a lost connection.
  for (const Case& c : std::vector<Case>{
           {"one byte changed", {"--flip", "x64-Nimbrel.ex_"}, "Download Failed",
            "File 'https://update.test:%1/x64-Nimbrel.ex_' cannot be found on the update server. Error Code: 13. "
            "Please contact support."},
           {"cut", {"--cut", "Tarnhub.ex_=200000"}, "Download Failed",
            "Connection to update server is lost. Please try again later."},
       }) {
    SCOPED_TRACE(c.Name);
    Serve(5, c.Options);
    Start();
    ModalAnswers answers;
    TUpdateWizardData data(updater);
    auto form = ShowWizard(data);
    form->btnNext->click();
    ASSERT_TRUE(OnFinishPage(*form));
    auto* finish = Page<TWizFinishUpdateFrame>(*form);
    EXPECT_EQ(finish->lbTitle->text(), c.Title);
    EXPECT_EQ(finish->lbDescription->text(),
              c.Description.contains(QLatin1String("%1")) ? c.Description.arg(server->port) : c.Description);
    EXPECT_FALSE(data.ReadyToUpdate);
    // A failed run leaves the updater free for another check.
    EXPECT_FALSE(updater->Busy());
    // No ".ex_" and no ".part" file; the wizard's own page said it all.
    EXPECT_TRUE(Downloaded().empty());
    EXPECT_TRUE(answers.seen.empty());
    // Each case frees what it made, so the next starts a new application against a new server; the
    // set is published again on each Serve.
    form->btnFinish->click();
    form.reset();
    FreeApplication();
    app = nullptr;
    server.reset();
  }
}

TEST_F(ApplicationUpdater, BackStopsTheDownloadAndNextStartsItAgain) {
  // "--slow" holds back the transfer of Tarnhub.ex_, leaving time for Back.
  Serve(5, {"--slow", "Tarnhub.ex_=60"});
  Start();
  TUpdateWizardData data(updater);
  auto form = ShowWizard(data);
  form->btnNext->click();
  auto* progress = Page<TWizProgressUpdateFrame>(*form);
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->Decorator->GetTitleLabel()->text(), QStringLiteral("Donwloading Data"));
  // Back is pressed only once bytes arrive, so it stops a transfer that is really running.
  ASSERT_TRUE(WaitUntil([&] { return progress->pbFile->value() > 0; }));
  EXPECT_TRUE(progress->lbDownload->text().startsWith(QStringLiteral("Downloading: https://update.test:")));
  EXPECT_TRUE(progress->lbFileSize->text().startsWith(QStringLiteral("File Size: ")));
  EXPECT_TRUE(updater->Busy());
  EXPECT_FALSE(form->btnNext->isEnabled());
  ASSERT_TRUE(form->btnBack->isEnabled());
  form->btnBack->click();
  EXPECT_NE(Page<TWizStartPageUpdateFrame>(*form), nullptr);
  EXPECT_FALSE(updater->Busy());
  EXPECT_TRUE(Downloaded().empty());
  // The first server has seen all its requests for Tarnhub.ex_ by now; one is expected.
  const int fileRequests = server->Requests().filter(QStringLiteral("Tarnhub")).size();
  // Next again: a new run to its end.
  server.reset();
  Serve(5);
  updater->UpdateInfoURL = Address("update.json");
  form->btnNext->click();
  ASSERT_TRUE(OnFinishPage(*form));
  EXPECT_EQ(Page<TWizFinishUpdateFrame>(*form)->lbTitle->text(), QStringLiteral("Download is Complete"));
  EXPECT_EQ(fileRequests, 1);
  EXPECT_EQ(Downloaded(), (std::vector<std::string>{"Tarnhub.ex_", "x64-Nimbrel.ex_"}));
}

TEST_F(ApplicationUpdater, WithoutElevationTheStripShowsAndNextStaysDisabled) {
  // The machine's settings file says the process is not elevated.
  test::WriteFile(*machine / "machine.ini", "[TEST]\nELEVATED=0\n");
  Serve(5);
  Start();
  TUpdateWizardData data(updater);
  auto form = ShowWizard(data);
  auto* start = Page<TWizStartPageUpdateFrame>(*form);
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->pnlElevationRequired->isHidden());
  EXPECT_TRUE(start->lbNext->isHidden());
  EXPECT_TRUE(start->lblElevationRequired->text().startsWith(
      QStringLiteral("The application update will not be performed due to lack of privileges.")));
  EXPECT_FALSE(form->btnNext->isEnabled());
  // Next called directly stays on the same page and starts nothing.
  form->Next();
  EXPECT_EQ(Page<TWizStartPageUpdateFrame>(*form), start);
  EXPECT_FALSE(updater->Busy());
}

TEST_F(ApplicationUpdater, ProxyAskingForCredentialsGetsThemAndRemembersThem) {
  Serve(4, {"--proxy", "proxy-user", "s3cret pw"});
  // Through the proxy with no authentication set, so the credentials are asked for during the
  // check.
  Start(2, false);
  ModalAnswers answers;
  // First window: the dialog, filled in with saving checked; second: the no-update box.
  answers.Then([](QWidget* Dialog) {
    Dialog->findChild<QLineEdit*>(QStringLiteral("edUserName"))->setText(QStringLiteral("proxy-user"));
    Dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"))->setText(QStringLiteral("s3cret pw"));
    Dialog->findChild<QCheckBox*>(QStringLiteral("cbSavePassword"))->setChecked(true);
    Press(Dialog, "btOk");
  });
  answers.Then([](QWidget* Box) { Press(Box, "btOK"); });
  app->CheckForUpdates(false);
  ASSERT_TRUE(WaitUntil([&] { return answers.seen.size() == 2 && Idle(); }));
  EXPECT_EQ(answers.seen[0].Kind, QStringLiteral("TEnterProxyCredentialsForm"));
  // The check went on through the proxy to its answer.
  EXPECT_EQ(answers.seen[1].Title, QStringLiteral("No Update Available"));
  EXPECT_FALSE(server->ProxyRequests().isEmpty());
  TPreferencesManager* prefs = TPreferencesManager::GetInstance();
  // Answering the dialog turns AuthRequired on and stores both values.
  EXPECT_TRUE(prefs->GetBooleanPreference(QStringLiteral("Proxy Configuration"), QStringLiteral("AuthRequired")));
  EXPECT_EQ(prefs->GetStringPreference(QStringLiteral("Proxy Configuration"), QStringLiteral("UserName")),
            QStringLiteral("proxy-user"));
  EXPECT_EQ(prefs->GetStringPreference(QStringLiteral("Proxy Configuration"), QStringLiteral("Password")),
            QStringLiteral("s3cret pw"));
  // Stored scrambled only.
  const std::string file = test::ReadFile(HostPath(app->UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml")));
  // The settings file is read as UTF-16 text and must not hold the password in plain form.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(file.data()), file.size() / 2);
  EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
  // The remembered credentials now go with the next check, and no dialog.
  EXPECT_EQ(updater->Upgrader->HTTPUsername, QStringLiteral("proxy-user"));
  // Only one answer is queued; three windows in all means no dialog came this time.
  answers.Then([](QWidget* Box) { Press(Box, "btOK"); });
  app->CheckForUpdates(false);
  ASSERT_TRUE(WaitUntil([&] { return answers.seen.size() == 3 && Idle(); }));
  EXPECT_EQ(answers.seen[2].Title, QStringLiteral("No Update Available"));
}

TEST_F(ApplicationUpdater, DirectAccessNeverUsesTheProxyOrItsCredentials) {
  Serve(4, {"--proxy", "proxy-user", "pw"});
  // Direct access with AuthRequired set: the credentials are still not handed to the upgrader.
  Start(1, true);
  EXPECT_TRUE(updater->Upgrader->HTTPUsername.isEmpty());
  EXPECT_TRUE(updater->Upgrader->HTTPPassword.isEmpty());
  // False because version 4 is no update; the server saw the requests directly and its proxy none.
  EXPECT_FALSE(updater->CheckForUpdateAndWait(true));
  EXPECT_TRUE(server->ProxyRequests().isEmpty());
  EXPECT_FALSE(server->Requests().isEmpty());
}

TEST_F(ApplicationUpdater, ASecondCheckDuringATransferAnswersFalse) {
  Serve(5, {"--slow", "Tarnhub.ex_=60"});
  Start();
  // The first check finds version 5; CheckForUpdate(true) then starts the slow transfer.
  EXPECT_TRUE(updater->CheckForUpdateAndWait(true));
  ASSERT_TRUE(updater->CheckForUpdate(true));
  ASSERT_TRUE(updater->Busy());
  // While busy, every further check, the major one included, returns false at once.
  EXPECT_FALSE(updater->CheckForUpdate(true));
  EXPECT_FALSE(updater->CheckForUpdateAndWait(true));
  EXPECT_FALSE(updater->CheckForMajorUpdate());
  // Abort stops the transfer and leaves no file behind.
  updater->Abort(true);
  EXPECT_FALSE(updater->Busy());
  EXPECT_TRUE(Downloaded().empty());
}

TEST_F(ApplicationUpdater, MajorUpdateShowsItsTextWithBracesAndRemembersTheBox) {
  struct Case {
    const char* Name;
    bool DoNotShow;
    bool Escape;
    bool Stored;
  };
  // Ticking the box and pressing OK turns the major check off; Esc keeps it on even with the box
  // ticked; OK without the box keeps it on.
  for (const Case& c : std::vector<Case>{{"OK with the box", true, false, false},
                                         {"Esc with the box", true, true, true},
                                         {"OK without the box", false, false, true}}) {
    SCOPED_TRACE(c.Name);
    Serve(4);
    // Version 99 so the update is reported; the test expects "#[#" and "#]#" to be shown as
    // braces.
    set.Publish("major.json", 99, QStringLiteral("Version #[#x#]# is out: https://quorlin.invalid/v6"), {}, key);
    Start();
    // The case before may have turned it off.
    TPreferencesManager::GetInstance()->SetBooleanPreference(kGroup, QStringLiteral("CheckForMajorUpdates"), true);
    ModalAnswers answers;
    QString shown, title;
    answers.Then([&](QWidget* Window) {
      auto* page = Window->findChild<TWizMajorUpdateFrame*>();
      ASSERT_NE(page, nullptr);
      shown = page->reUpdateInfo->toPlainText();
      title = page->Decorator->GetTitleLabel()->text();
      page->cbDoNotShowAgain->setChecked(c.DoNotShow);
      if (c.Escape) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Esc goes to the window itself instead of a button press.
        QApplication::sendEvent(Window, &escape);
      } else {
        static_cast<TWizardForm*>(Window)->btnFinish->click();
      }
    });
    // The major check runs straight on the threads manager, not through connecting.
    TThreadsManager::Instance()->Execute(new TCheckForMajorUpdatesRunnable, false);
    ASSERT_TRUE(WaitUntil([&] { return !answers.seen.empty() && Idle(); }));
    EXPECT_EQ(answers.seen[0].Title, QStringLiteral("Major Update"));
    EXPECT_EQ(title, QStringLiteral("Major Update is Available"));
    EXPECT_EQ(shown, QStringLiteral("Version {x} is out: https://quorlin.invalid/v6"));
    EXPECT_EQ(Preference("CheckForMajorUpdates"), c.Stored);
    // Everything is freed so the next case starts afresh.
    FreeApplication();
    app = nullptr;
    server.reset();
  }
}

// The server's start after an update fails on a machine without it: the
// box tells so under the operation's name.
TEST_F(ApplicationUpdater, AFailedServerStartAfterAnUpdateIsShown) {
  // No set is served; the start operation fails on this machine.
  Start();
  ModalAnswers answers;
  answers.Then([](QWidget* Box) {
    // Only the window named MessageBoxForm gets OK; other modal windows are recorded and left.
    if (Box->objectName() == QLatin1String("MessageBoxForm")) Press(Box, "btOK");
  });
  TOperationsManager::Instance()->ExecuteOperation(new TStartServiceAfterUpgade, false);
  ASSERT_TRUE(WaitUntil([&] {
    return std::any_of(answers.seen.begin(), answers.seen.end(),
                       [](const Shown& Item) { return Item.Kind == QLatin1String("TMessageBoxForm"); });
  }));
  // The box comes up before the operation ends, so the test also waits for the operations manager
  // to go idle.
  ASSERT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }));
  const auto box = std::find_if(answers.seen.begin(), answers.seen.end(),
                                [](const Shown& Item) { return Item.Kind == QLatin1String("TMessageBoxForm"); });
  EXPECT_EQ(box->Title, QStringLiteral("Start Control Server After Update"));
  EXPECT_TRUE(box->Text.startsWith(QStringLiteral("The Dusklane server could not be started. "))) << box->Text.toStdString();
  // The text ends in one period, not two.
  EXPECT_TRUE(box->Text.endsWith(QLatin1Char('.')));
  EXPECT_FALSE(box->Text.endsWith(QLatin1String("..")));
  // The start command's reason follows, without its own first sentence again.
  EXPECT_EQ(box->Text.count(QStringLiteral("could not be started")), 1) << box->Text.toStdString();
  // The reason follows the first sentence, so the text is longer than it.
  EXPECT_GT(box->Text.size(), QStringLiteral("The Dusklane server could not be started. ").size());
}

// Against nginx: a good update is taken; a file changed after signing is
// refused on the wizard's page. The boxes and pages keep their words; the
// application log says what really happened.
TEST_F(ApplicationUpdater, NginxGoodUpdateIsTakenAndATamperedFileRefusedWithItsReasonLogged) {
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered" : "good");
    ServeWithNginx(5, key);
    if (tampered) {
      std::string bytes = files[1].Bytes;
      // Flipping the low bit of byte 1000 after publishing makes the file's digest differ from the
      // signed one.
      bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
      test::WriteFile(set.path() / files[1].Name, bytes);
    }
    Start();
    const qsizetype logged = UpdateLogLines().size();
    TUpdateWizardData data(updater);
    auto form = ShowWizard(data);
    form->btnNext->click();
    ASSERT_TRUE(OnFinishPage(*form));
    auto* finish = Page<TWizFinishUpdateFrame>(*form);
    if (tampered) {
      EXPECT_EQ(finish->lbTitle->text(), QStringLiteral("Download Failed"));
      EXPECT_EQ(finish->lbDescription->text(),
                QStringLiteral("File '%1' cannot be found on the update server. Error Code: 13. Please contact support.")
                    .arg(Address("x64-Nimbrel.ex_")));
      EXPECT_TRUE(Downloaded().empty());
      const QStringList lines = UpdateLogLines().mid(logged);
      // Exactly one new line, the refusal with its reason.
      ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
      EXPECT_TRUE(lines[0].contains(QStringLiteral("-  Error  -  Operation: Live Update  -  "))) << lines[0].toStdString();
      EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
          "Message: The SHA-256 digest of the file %1 differs from the one the signed update information file "
          "gives; it is refused.")
                                        .arg(Address("x64-Nimbrel.ex_"))))
          << lines[0].toStdString();
    } else {
      EXPECT_EQ(finish->lbTitle->text(), QStringLiteral("Download is Complete"));
      ASSERT_EQ(Downloaded(), (std::vector<std::string>{"Tarnhub.ex_", "x64-Nimbrel.ex_"}));
      for (const auto& file : files) EXPECT_EQ(test::ReadFile(downloads / file.Name), file.Bytes);
      // A good run adds nothing to the log under this operation.
      EXPECT_EQ(UpdateLogLines().size(), logged);
    }
    // The second file was fetched in both runs; the refusal comes after the download.
    EXPECT_TRUE(nginx->Requests().contains(QStringLiteral("GET /x64-Nimbrel.ex_")));
    form->btnFinish->click();
    form.reset();
    FreeApplication();
    app = nullptr;
    nginx.reset();
    // The downloads folder lasts the whole test, so it is emptied between runs.
    for (const auto& entry : fs::directory_iterator(downloads.path())) fs::remove(entry.path());
  }
}

// Against nginx, from the menu: a signature of another key, no signature
// and a certificate nobody trusts all say "Cannot connect" as before; the
// log tells them apart.
TEST_F(ApplicationUpdater, NginxRefusalsSayCannotConnectAndLogTheirReason) {
  const struct {
    const char* name;
    bool otherKey, signature;
    const char* certificate;
    QString reason;  // %1: the information file's address
  } cases[] = {
      {"another key's signature", true, true, "server",
       QStringLiteral("The signature of the update information file %1 is not valid for the update signing key; the "
                      "file is refused.")},
      {"no signature", false, false, "server",
       QStringLiteral("The update server answered 404 for the signature file %1.sig. The update information file is "
                      "not signed, and is refused.")},
      {"a certificate nobody trusts", false, true, "other",
       QStringLiteral("The update server's certificate is not trusted (SSL certificate problem: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The set folder is kept across cases, so a signature left by the case before is removed; a
    // missing file only sets ec.
    fs::remove(set.path() / "update.json.sig", ec);
    // Each case picks the trusted key, the other key or no signature, and the certificate the
    // server presents.
    ServeWithNginx(5, c.signature ? (c.otherKey ? otherKey : key) : nullptr, c.certificate);
    Start();
    const qsizetype logged = UpdateLogLines().size();
    const std::vector<Shown> shown = MenuCheck();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Title, QStringLiteral("Live Update"));
    EXPECT_EQ(shown[0].Text, QStringLiteral("Cannot connect to update server. Please try again later."));
    // The check from the menu is logged first; the silent major-update
    // check after it adds a line of its own when it fails too.
    const QStringList lines = UpdateLogLines().mid(logged);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains(QStringLiteral("-  Error  -  Operation: Live Update  -  "))) << lines[0].toStdString();
    // The certificate reason is matched only up to its colon, the rest of that message unchecked;
    // the others get the info file's address.
    const QString reason = c.reason.contains(QLatin1String("%1")) ? c.reason.arg(Address("update.json")) : c.reason;
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Message: ") + reason)) << lines[0].toStdString();
    // No update file was asked for.
    EXPECT_TRUE(nginx->Requests().filter(QStringLiteral(".ex_")).isEmpty()) << nginx->Requests().join(' ').toStdString();
    EXPECT_TRUE(Downloaded().empty());
    FreeApplication();
    app = nullptr;
    nginx.reset();
  }
}

}  // namespace
