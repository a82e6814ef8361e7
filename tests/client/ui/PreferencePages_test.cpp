// The preference pages in-process: each page over the client's and the
// server's groups (a recording manager stands in for the real one), driven
// through its controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <QVariant>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "DialogTestSupport.h"
#include "FolderDialogAnswer.h"
#include "PreferenceTestSupport.h"
#include "SendTestEmail_Form.h"
#include "ShowHelp_Unit.h"
#include "SmtpSink.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TPrefGroupCalendarWorkWeekUI_Frame.h"
#include "TPrefPageApplicationDatabase_Unit.h"
#include "TPrefPageApplicationLog_Unit.h"
#include "TPrefPageCalendarOptions_Unit.h"
#include "TPrefPageEmailOptions_Unit.h"
#include "TPrefPageEnumerationOptions_Unit.h"
#include "TPrefPageMACAddressScan_Unit.h"
#include "TPrefPageMiscGeneral_Unit.h"
#include "TPrefPageNotifications_Unit.h"
#include "TPrefPageProxyConfig_Unit.h"
#include "TPrefPageScanSettings_Unit.h"
#include "TPrefPageSchedulerConfiguration_Unit.h"
#include "TPrefPageSchedulerConfirmations_Unit.h"
#include "TPrefPageSystemTray_Unit.h"
#include "TPrefPageWOLSettings_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"
#include "widgets/ButtonEdit.h"

namespace fs = std::filesystem;

// Lets googletest print a QVariant as its string form when an EXPECT_EQ on two QVariants fails, as
// in RestoreDefaults::Expect, instead of dumping its raw bytes.
inline void PrintTo(const QVariant& Value, std::ostream* Stream) { *Stream << Value.toString().toStdString(); }

namespace {

using TPageMaker = std::function<TBasePreferencePageFrame*()>;

// Puts off building a page until a test asks for one, so a parameter list can name page types
// without building any pages when the suite is instantiated.
template <typename T>
TPageMaker Maker() {
  // Each call builds a new page with no parent, so the caller's unique_ptr is its only owner.
  return [] { return CreatePreferencePage<T>(nullptr); };
}

// Base fixture. googletest builds a new fixture object for each test, so each test gets its own
// prefs, made before the page and destroyed after it.
class PagesTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so test::App() has run before any fixture builds a
  // widget.
  static void SetUpTestSuite() { test::App(); }

  // The page shown with its groups' current values.
  template <typename T>
  std::unique_ptr<T> Show() {
    // Without a parent, the page lives exactly as long as the returned pointer.
    std::unique_ptr<T> page(CreatePreferencePage<T>(nullptr));
    // Shown through the static overload below, which the parameterised suites also use.
    Show(page.get());
    return page;
  }
  static void Show(TBasePreferencePageFrame* page) {
    // Every page gets the same size before BeforeShow and show.
    page->resize(700, 560);
    page->BeforeShow();
    page->show();
    // Loading comes last, so every test starts from controls that hold the groups' current values
    // rather than whatever BeforeShow or show put there.
    page->LoadGroups();
  }
  // Looks the group up by its Latin-1 name in the recording manager held by prefs.
  TBasePreferenceGroup* Group(const char* name) { return prefs.Manager->GetGroup(QString::fromLatin1(name)); }
  // Tests read this after SaveGroups to see what the page wrote. It returns a reference into the
  // parameter, not a copy.
  const TPrefValue& Current(const char* group, const char* parameter) {
    return Group(group)->GetParameter(QString::fromLatin1(parameter))->GetCurrent();
  }
  template <typename W>
  static W* Find(QWidget* page, const char* name) {
    // Searches the page's whole widget tree by object name.
    W* widget = page->findChild<W*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // A missing name is reported together with the name, and nullptr is returned.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // lbDescription is the page's header. The validation tests read the page's complaint about a
  // field here and expect the group's own description back once the field is valid.
  static QString Header(QWidget* page) { return Find<QLabel>(page, "lbDescription")->text(); }
  // Leaves the edit as a click elsewhere would.
  static void Leave(QWidget* edit) {
    // Tab focus reason, as if the user had tabbed away.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // sendEvent delivers the event at once, so the edit has finished reacting when Leave returns.
    // Keyboard focus itself is never moved.
    QApplication::sendEvent(edit, &out);
  }

  // Holds the manager whose groups the pages load and save. Group() and Current() read them
  // through prefs.Manager.
  test::RecordingPreferences prefs;
};

// Every page loads its groups into its controls and saves them back
// unchanged, from the current values and from the defaults.
class EveryPage : public PagesTest, public ::testing::WithParamInterface<std::pair<const char*, TPageMaker>> {};

TEST_P(EveryPage, LoadsAndSavesItsGroupsUnchanged) {
  // The pair's second member builds a new page for this run.
  std::unique_ptr<TBasePreferencePageFrame> page(GetParam().second());
  Show(page.get());
  // Asserted first: with no entries, the loop below would pass without checking anything.
  ASSERT_FALSE(page->Entries().empty());
  // The first save writes back what was just loaded. The second save, after RestoreDefaults,
  // writes what the defaults put into the controls, and only that state is checked below.
  page->SaveGroups();
  page->RestoreDefaults();
  page->SaveGroups();
  for (const TPrefGroupEntry& entry : page->Entries()) {
    for (int i = 0; i < entry.Group->GetParameterCount(); ++i) {
      const TPrefParameter* parameter = entry.Group->GetParameterByIndex(i);
      // The group and parameter names are streamed so that a failure names the exact parameter
      // that did not come back to its default.
      EXPECT_TRUE(parameter->GetCurrent().SameValue(parameter->GetDefault()))
          << entry.Group->GetName().toStdString() << " / " << parameter->GetName().toStdString();
    }
  }
}

// The name generator returns the pair's first member, so each run is named after its page, for
// example Pages/EveryPage.LoadsAndSavesItsGroupsUnchanged/ScanSettings. googletest requires these
// names to be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, EveryPage,
    ::testing::Values(std::pair{"ScanSettings", Maker<TPrefPageScanSettings>()},
                      std::pair{"EnumerationOptions", Maker<TPrefPageEnumerationOptions>()},
                      std::pair{"MACAddressScan", Maker<TPrefPageMACAddressScan>()},
                      std::pair{"WOLSettings", Maker<TPrefPageWOLSettings>()},
                      std::pair{"CalendarOptions", Maker<TPrefPageCalendarOptions>()},
                      std::pair{"SchedulerConfiguration", Maker<TPrefPageSchedulerConfiguration>()},
                      std::pair{"SchedulerConfirmations", Maker<TPrefPageSchedulerConfirmations>()},
                      std::pair{"Notifications", Maker<TPrefPageNotifications>()},
                      std::pair{"EmailOptions", Maker<TPrefPageEmailOptions>()},
                      std::pair{"MiscGeneral", Maker<TPrefPageMiscGeneral>()},
                      std::pair{"ApplicationDatabase", Maker<TPrefPageApplicationDatabase>()},
                      std::pair{"ProxyConfig", Maker<TPrefPageProxyConfig>()},
                      std::pair{"ApplicationLog", Maker<TPrefPageApplicationLog>()},
                      std::pair{"SystemTray", Maker<TPrefPageSystemTray>()}),
    [](const auto& info) { return std::string(info.param.first); });

// --- network and WOL ---------------------------------------------------

TEST_F(PagesTest, TheWOLAddressEditsCompleteWhatWasTypedOnLeaving) {
  auto page = Show<TPrefPageWOLSettings>();
  // Sending via the internet is turned on first, so the internet address edit is enabled and takes
  // the key clicks.
  Find<QCheckBox>(page.get(), "cbSendViaInternet")->setChecked(true);
  auto* edit = Find<QLineEdit>(page.get(), "edInternetBroadcastIpAddress");
  const struct {
    const char* typed;
    const char* left;
  } cases[] = {{"192.168", "192.168.0.0"}, {"10.", "10.0.0.0"},   {"", "0.0.0.0"},
               {"10.1.2.3", "10.1.2.3"},   {"1.2.3.", "1.2.3.0"}, {"300", "30.0.0.0"}};
  for (const auto& c : cases) {
    // Cleared so the case's keystrokes are the edit's whole text.
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    Leave(edit);
    EXPECT_EQ(edit->text(), QLatin1String(c.left)) << c.typed;
  }
  page->SaveGroups();
  EXPECT_EQ(Current("WOL Configuration", "InternetBroadcastIP").AsString(), QStringLiteral("30.0.0.0"));
}

TEST_F(PagesTest, DirectedAndInternetAddressesFollowTheirMethods) {
  auto page = Show<TPrefPageWOLSettings>();
  auto* directed = Find<QCheckBox>(page.get(), "cbSendDirectedBroadcast");
  auto* internet = Find<QCheckBox>(page.get(), "cbSendViaInternet");
  // In each pass exactly one of the two boxes is checked. The directed subnet mask and its label
  // follow the directed box, and the three internet controls follow the other box.
  for (bool on : {false, true}) {
    directed->setChecked(on);
    internet->setChecked(!on);
    EXPECT_EQ(Find<QWidget>(page.get(), "edDirectBroadcastSubnetMask")->isEnabled(), on);
    EXPECT_EQ(Find<QWidget>(page.get(), "lblDirectBroadcastSubnetMask")->isEnabled(), on);
    for (const char* name :
         {"edInternetBroadcastIpAddress", "lblInternetBroadcastIpAddress", "edInternetBroadcastSubnetMask"})
      EXPECT_EQ(Find<QWidget>(page.get(), name)->isEnabled(), !on) << name;
  }
}

TEST_F(PagesTest, ComputerBrowserOnlyGreysBothDomainBoxes) {
  auto page = Show<TPrefPageEnumerationOptions>();
  // The item is picked by its visible text, so these strings must match the combo's items exactly.
  auto* type = Find<QComboBox>(page.get(), "cbEnumerationType");
  const struct {
    const char* item;
    bool domains;
  } cases[] = {{"Use Computer Browser Only", false},
               {"Use both Active Directory and Computer Browser", true},
               {"Use Active Directory Only", true}};
  // Only the first item disables both domain boxes. Either of the other two enables them.
  for (const auto& c : cases) {
    type->setCurrentIndex(type->findText(QString::fromLatin1(c.item)));
    EXPECT_EQ(Find<QCheckBox>(page.get(), "cbRespectHierarchy")->isEnabled(), c.domains) << c.item;
    EXPECT_EQ(Find<QCheckBox>(page.get(), "cbRespectStructure")->isEnabled(), c.domains) << c.item;
  }
}

TEST_F(PagesTest, HyperThreadingAtFiftyShowsAndSavesFifty) {
  auto page = Show<TPrefPageScanSettings>();
  auto* count = Find<QLineEdit>(page.get(), "edHyperThreading");
  // 25 is the value loaded from the Hyper Threading group's current value.
  EXPECT_EQ(count->text(), QStringLiteral("25"));
  // The slider drives the edit, which stays disabled and only displays the number. The saved count
  // is therefore the one set through the slider.
  Find<QSlider>(page.get(), "tbHyperThreading")->setValue(50);
  EXPECT_EQ(count->text(), QStringLiteral("50"));
  EXPECT_FALSE(count->isEnabled());
  page->SaveGroups();
  EXPECT_EQ(Current("Hyper Threading", "HyperThreadsCount").AsInteger(), 50);
}

TEST_F(PagesTest, ThePingTimeoutFollowsItsBoxAndTypedNumbersAreClamped) {
  auto page = Show<TPrefPageScanSettings>();
  // The timeout spin box is enabled only while cbPingTimeout is checked.
  auto* ping = Find<QCheckBox>(page.get(), "cbPingTimeout");
  auto* timeout = Find<QSpinBox>(page.get(), "sePingTimeout");
  ping->setChecked(false);
  EXPECT_FALSE(timeout->isEnabled());
  ping->setChecked(true);
  EXPECT_TRUE(timeout->isEnabled());
  // Without arrow buttons, the value can be changed only by typing.
  EXPECT_EQ(timeout->buttonSymbols(), QAbstractSpinBox::NoButtons);
  // Typed below the range and not yet left.
  timeout->selectAll();
  QTest::keyClicks(timeout, QStringLiteral("5"));
  // The save comes before any focus-out, so it works from what was typed. The results show the
  // range: 5 is stored as 10, and 99999 as 9999.
  page->SaveGroups();
  EXPECT_EQ(Current("Remote Connection", "PingTimeout").AsInteger(), 10);
  timeout->selectAll();
  QTest::keyClicks(timeout, QStringLiteral("99999"));
  page->SaveGroups();
  EXPECT_EQ(Current("Remote Connection", "PingTimeout").AsInteger(), 9999);
}

// Each "learn more" link opens the help at its own topic.
TEST_F(PagesTest, EachHelpLinkOpensItsOwnTopic) {
  // The hook replaces opening the help and records each context number it is given.
  std::vector<int> contexts;
  // The lambda holds a reference to the local vector, so the hook is removed before the test
  // returns.
  SetShowHelpHook([&](int Context) { contexts.push_back(Context); });
  auto wol = Show<TPrefPageWOLSettings>();
  // The WOL and MAC address pages both name their link lblWOLSettingsInfo, yet each must give its
  // own context.
  Find<QPushButton>(wol.get(), "lblWOLSettingsInfo")->click();
  auto mac = Show<TPrefPageMACAddressScan>();
  Find<QPushButton>(mac.get(), "lblWOLSettingsInfo")->click();
  auto mail = Show<TPrefPageEmailOptions>();
  Find<QPushButton>(mail.get(), "lblHowCheckWorks")->click();
  SetShowHelpHook(nullptr);
  EXPECT_EQ(contexts, (std::vector<int>{385, 393, 14}));
}

// --- e-mail --------------------------------------------------------------

TEST_F(PagesTest, TheTestLinkNeedsAServerAndValidAddresses) {
  // The link's enabled state is rechecked on every edit: it needs a server, a nonempty sender
  // address and a To field whose entries are all valid.
  auto page = Show<TPrefPageEmailOptions>();
  auto* link = Find<QPushButton>(page.get(), "lblSendTestEmail");
  auto* server = Find<QLineEdit>(page.get(), "edMailServer");
  auto* address = Find<QLineEdit>(page.get(), "edEmailAddress");
  auto* to = Find<QLineEdit>(page.get(), "edTo");
  // Nothing is typed into the server field yet.
  EXPECT_FALSE(link->isEnabled());  // no server
  server->setText(QStringLiteral("mail.example.test"));
  EXPECT_FALSE(link->isEnabled());
  // With a server but no sender address, the header names the field that blocks sending.
  EXPECT_EQ(Header(page.get()), QStringLiteral("The 'E-mail Address' field should be nonempty."));
  address->setText(QStringLiteral("admin@example.test"));
  EXPECT_TRUE(link->isEnabled());
  // One invalid entry among the semicolon-separated recipients is enough to disable the link.
  to->setText(QStringLiteral("ann@example.test; not an address"));
  EXPECT_FALSE(link->isEnabled());
  EXPECT_EQ(Header(page.get()), QStringLiteral("'To' should contain valid e-mail address."));
  to->setText(QStringLiteral("ann@example.test; bob@example.test"));
  EXPECT_TRUE(link->isEnabled());
  // A server name of spaces counts as no server.
  server->setText(QStringLiteral("   "));
  EXPECT_FALSE(link->isEnabled());
}

TEST_F(PagesTest, TheTestLinkSendsWhatThePageShowsWithoutSavingIt) {
  // The send runs through a runnable executer and the threads manager, so both are set up first.
  RegisterRunnableExecuterClass<TClientRunnableExecuter>();
  // The threads manager is process-wide and may already exist from an earlier test, so it is
  // created only when Instance() is null.
  if (!TThreadsManager::Instance()) TThreadsManager::CreateThreadsManager();
  // A local SMTP receiver that demands the login mailer/pw. The port it listens on is then typed
  // into the page.
  test::SmtpSink sink({"--auth", "mailer", "pw"});
  auto page = Show<TPrefPageEmailOptions>();
  Find<QLineEdit>(page.get(), "edMailServer")->setText(QStringLiteral("127.0.0.1"));
  Find<QSpinBox>(page.get(), "edPort")->setValue(sink.port);
  Find<QCheckBox>(page.get(), "cbAuthenticationRequired")->setChecked(true);
  Find<QLineEdit>(page.get(), "edAuthUserName")->setText(QStringLiteral("mailer"));
  Find<QLineEdit>(page.get(), "edAuthUserPassword")->setText(QStringLiteral("pw"));
  Find<QLineEdit>(page.get(), "edEmailAddress")->setText(QStringLiteral("admin@example.test"));
  Find<QLineEdit>(page.get(), "edReplyEmail")->setText(QStringLiteral("reply@example.test"));
  Find<QLineEdit>(page.get(), "edYourName")->setText(QStringLiteral("Ops"));
  // Index 1 sends plain text, as the recorded content type shows. The default is HTML, as the
  // RestoreDefaults case below expects.
  Find<QComboBox>(page.get(), "cbEmailFormat")->setCurrentIndex(1);
  QString text;
  // click() opens the send form as a modal dialog with its own event loop, so the form is handled
  // from inside this callback.
  test::OnModal watch([&](QWidget* modal) {
    auto* form = qobject_cast<TSendTestEmailForm*>(modal);
    // An ASSERT inside the lambda returns only from the lambda, not from the test.
    ASSERT_NE(form, nullptr);
    // The close action is enabled once sending has finished. The wait is allowed up to 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CloseAction()->isEnabled(); }, 30000));
    text = Find<QLabel>(form, "lblText")->text();
    // Triggering close ends the modal loop, so click() below returns.
    form->CloseAction()->trigger();
  });
  Find<QPushButton>(page.get(), "lblSendTestEmail")->click();
  EXPECT_EQ(text, QStringLiteral(
                      "The test e-mail message was sent successfully.\n\r\n\rCheck if the message has been received."));
  // The first session the sink recorded. Its sender, password, content type and Reply-To header
  // all come from the controls above.
  const QJsonObject session = sink.Sessions(1)[0].toObject();
  EXPECT_EQ(session["mail_from"].toString(), QStringLiteral("admin@example.test"));
  EXPECT_EQ(session["auth_password"].toString(), QStringLiteral("pw"));
  EXPECT_EQ(session["message"].toObject()["content_type"].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(session["message"].toObject()["headers"].toObject()["Reply-To"].toString(),
            QStringLiteral("reply@example.test"));
  // Nothing was saved: no parameter of the group is marked modified, and MailServer is still the
  // empty string, not 127.0.0.1.
  for (int i = 0; i < Group("Mailbox Configuration")->GetParameterCount(); ++i)
    EXPECT_FALSE(Group("Mailbox Configuration")->GetParameterByIndex(i)->IsModified());
  EXPECT_EQ(Current("Mailbox Configuration", "MailServer").AsString(), QString());
}

TEST_F(PagesTest, ResultTypesFollowTheNotificationBoxes) {
  // The result type combo needs both boxes checked. The include box needs only the enable box.
  auto page = Show<TPrefPageNotifications>();
  auto* enable = Find<QCheckBox>(page.get(), "cbEnableNotifications");
  auto* include = Find<QCheckBox>(page.get(), "cbIncludeMachineResults");
  auto* types = Find<QComboBox>(page.get(), "cbIncludeResultTypes");
  // click() toggles the box, so this sequence assumes both boxes start unchecked: enable on,
  // include on, then enable off again.
  enable->click();
  EXPECT_TRUE(include->isEnabled());
  EXPECT_FALSE(types->isEnabled());
  include->click();
  EXPECT_TRUE(types->isEnabled());
  // Turning notifications off disables both controls again, even though include is still checked.
  enable->click();
  EXPECT_FALSE(include->isEnabled());
  EXPECT_FALSE(types->isEnabled());
}

// --- miscellaneous ---------------------------------------------------------

TEST_F(PagesTest, TheServerDatabasePathMustBeAnAbsoluteLocalPath) {
  // Each case checks the header message for one kind of path the server field refuses.
  auto page = Show<TPrefPageApplicationDatabase>();
  auto* path = Find<QLineEdit>(page.get(), "edSystemDBLocationText");
  const struct {
    const char* text;
    const char* header;
  } cases[] = {
      {"", "The 'Server Database Path' field should be nonempty."},
      {"Data\\Db", "'Server Database Path' field should contain a valid absolute local file system path."},
      {"\\\\server\\share\\Db", "'Server Database Path' field should contain a valid absolute local file system path."},
      {"/srv/db", "'Server Database Path' field should contain a valid absolute local file system path."},
      {"//h/s/../../tmp/x", "'Server Database Path' field should contain a valid absolute local file system path."},
  };
  for (const auto& c : cases) {
    // Resetting to a valid path first makes each case's setText a real change, so the field is
    // revalidated and the header can't be left over from the previous case.
    path->setText(QStringLiteral("C:\\Data"));
    path->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(Header(page.get()), QLatin1String(c.header)) << c.text;
  }
  // The spaces around the path are trimmed on save, as the stored value shows.
  path->setText(QStringLiteral(" C:\\Data\\New "));
  page->SaveGroups();
  EXPECT_EQ(Current("Application Database", "SystemDBPath").AsString(), QStringLiteral("C:\\Data\\New"));
}

// A server whose own settings hold a folder from before drive paths were
// required still opens it and keeps it while a client hands it back
// unchanged: the page takes that folder as it stands, so the page can be
// saved with it; any other folder must be a drive path, a POSIX one too.
TEST_F(PagesTest, TheFolderTheServerHoldsPassesWhileUnchanged) {
  // The server's group holds a POSIX folder, and MarkSaved makes that the unmodified baseline the
  // page compares against.
  TPrefParameter* held = Group("Application Database")->GetParameter(QStringLiteral("SystemDBPath"));
  held->SetAsString(QStringLiteral("/srv/dusklane/System"));
  Group("Application Database")->MarkSaved();
  // The console's own folders on the page, valid, so that the page speaks of
  // the server's alone.
  for (const char* name : {"SystemDBPath", "DataDBCachePath"})
    Group("Client Database")->GetParameter(QString::fromLatin1(name))->SetAsString(QStringLiteral("C:\\Client"));
  auto page = Show<TPrefPageApplicationDatabase>();
  auto* path = Find<QLineEdit>(page.get(), "edSystemDBLocationText");
  EXPECT_EQ(path->text(), QStringLiteral("/srv/dusklane/System"));
  // The header is streamed in case of failure, since it names the field the page rejects.
  EXPECT_TRUE(page->IsValid()) << Header(page.get()).toStdString();
  // The header as shown while everything is valid. It must come back after every valid case.
  const QString description = Header(page.get());
  const QString refused =
      QStringLiteral("'Server Database Path' field should contain a valid absolute local file system path.");
  // Only the held folder itself passes as a POSIX path, with surrounding spaces allowed. A
  // trailing slash, a change of case and the parent folder are all refused. A drive path is valid
  // as usual.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"/srv/dusklane/System", true},  {" /srv/dusklane/System ", true}, {"/srv/dusklane/Other", false},
      {"/srv/dusklane/System/", false}, {"/SRV/dusklane/System", false},  {"/srv/dusklane", false},
      {"C:\\Data", true},
  };
  for (const auto& c : cases) {
    // Reset to a drive path first, so every case is a text change.
    path->setText(QStringLiteral("C:\\Data"));
    path->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(page->IsValid(), c.valid) << c.text;
    EXPECT_EQ(Header(page.get()), c.valid ? description : refused) << c.text;
  }
  // Saved unchanged, the folder stays as the server holds it.
  path->setText(QStringLiteral(" /srv/dusklane/System "));
  ASSERT_TRUE(page->IsValid());
  page->SaveGroups();
  EXPECT_EQ(Current("Application Database", "SystemDBPath").AsString(), QStringLiteral("/srv/dusklane/System"));
  // The trimmed value equals the baseline MarkSaved set, so the group is not marked modified.
  EXPECT_FALSE(Group("Application Database")->IsModified());
}

// The browse buttons of the three database folders: the folder dialog
// offers folders only; a choice becomes the edit's text in the form the
// program shows paths (a drive path here), Cancel leaves the text.
TEST_F(PagesTest, TheDatabaseFolderButtonsBrowseForAFolder) {
  // The folder is created under the scoped machine root's drives/C, which the page shows as the
  // drive path C:\Chosen.
  test::ScopedMachineRoot machine;
  const fs::path chosen = machine / "drives" / "C" / "Chosen";
  fs::create_directories(chosen);
  auto page = Show<TPrefPageApplicationDatabase>();
  // Each of the three browse edits is tried once with Cancel and once with a chosen folder.
  for (const char* name : {"edSystemDBLocation", "edClientSystemDBLocation", "edClientDataDBLocation"}) {
    auto* edit = Find<TButtonEdit>(page.get(), name);
    ASSERT_NE(edit, nullptr);
    for (const bool accept : {false, true}) {
      SCOPED_TRACE(std::string(name) + (accept ? " chosen" : " cancelled"));
      // Reset before each pass, so a cancelled pass can show that the text stayed.
      edit->SetText(QStringLiteral("C:\\Before"));
      // AnswerFolderDialog runs the click, answers the dialog it opens with the given folder (an
      // empty path answers Cancel) and returns the title and options the dialog had.
      const test::TFolderDialogSeen seen =
          test::AnswerFolderDialog([edit] { edit->Button(0)->click(); }, accept ? chosen : fs::path());
      EXPECT_EQ(seen.Title, QStringLiteral("Select directory"));
      EXPECT_TRUE(seen.FoldersOnly);
      EXPECT_EQ(edit->Text(), accept ? QStringLiteral("C:\\Chosen") : QStringLiteral("C:\\Before"));
    }
  }
}

TEST_F(PagesTest, ProxyControlsFollowTheAccessType) {
  auto page = Show<TPrefPageProxyConfig>();
  const char* const address[] = {"edProxyServer", "edProxyPort", "lblProxyServer", "lblProxyPort"};
  // Authentication is turned on first, so the user and password controls depend only on the access
  // type.
  auto* auth = Find<QCheckBox>(page.get(), "cbAuthenticationRequired");
  auth->setChecked(true);
  const struct {
    const char* button;
    bool address, authentication;
  } cases[] = {{"rbDontUseProxy", false, false}, {"rbAutoDetect", false, true}, {"rbUseProxy", true, true}};
  for (const auto& c : cases) {
    Find<QRadioButton>(page.get(), c.button)->setChecked(true);
    for (const char* name : address)
      EXPECT_EQ(Find<QWidget>(page.get(), name)->isEnabled(), c.address) << c.button << name;
    EXPECT_EQ(auth->isEnabled(), c.authentication) << c.button;
    for (const char* name : {"edUserName", "lblUserName", "edPassword", "lblPassword"})
      EXPECT_EQ(Find<QWidget>(page.get(), name)->isEnabled(), c.authentication) << c.button << name;
  }
  Find<QRadioButton>(page.get(), "rbDontUseProxy")->setChecked(true);
  page->SaveGroups();
  // The don't-use button is saved as access type 1.
  EXPECT_EQ(Current("Proxy Configuration", "AccessType").AsInteger(), 1);
}

// Restore Defaults puts a page's options back to their defaults and keeps
// what was typed into its texts: a control's property by the control's
// object name, set before, found before and found after it.
struct TProperty {
  // Object name of the control whose property is set or checked.
  const char* Control;
  // Qt property name, read and written through QObject::property and setProperty.
  const char* Name;
  // Value that is set, or expected.
  QVariant Value;
};

struct RestoreDefaultsCase {
  const char* Page;
  TPageMaker Make;
  // Applied in order before anything is checked.
  std::vector<TProperty> Set;
  // Checked after Set and before RestoreDefaults, showing what Set turned on.
  std::vector<TProperty> Before;
  // Checked after RestoreDefaults.
  std::vector<TProperty> After;
};

class RestoreDefaults : public PagesTest, public ::testing::WithParamInterface<RestoreDefaultsCase> {
 protected:
  // Finds the control anywhere in the page's tree. A missing control is reported and yields
  // nullptr, which callers skip.
  static QWidget* Control(QWidget* Page, const TProperty& Property) {
    QWidget* control = Page->findChild<QWidget*>(QString::fromLatin1(Property.Control));
    EXPECT_NE(control, nullptr) << Property.Control;
    return control;
  }
  // Compares QVariants with EXPECT_EQ. The PrintTo overload at the top prints both sides on a
  // mismatch.
  static void Expect(QWidget* Page, const std::vector<TProperty>& Properties) {
    for (const TProperty& property : Properties) {
      if (QWidget* control = Control(Page, property)) {
        EXPECT_EQ(control->property(property.Name), property.Value) << property.Control << "." << property.Name;
      }
    }
  }
};

// setProperty calls each control's property setter, so checking a box or a radio button fires its
// signals and the page updates dependent controls as it does for a user.
TEST_P(RestoreDefaults, KeepsTheTexts) {
  std::unique_ptr<TBasePreferencePageFrame> page(GetParam().Make());
  Show(page.get());
  for (const TProperty& property : GetParam().Set)
    if (QWidget* control = Control(page.get(), property)) control->setProperty(property.Name, property.Value);
  Expect(page.get(), GetParam().Before);
  // Only the page's controls change here. Nothing is saved.
  page->RestoreDefaults();
  Expect(page.get(), GetParam().After);
}

// echoMode is compared against this enum value wrapped in a QVariant.
const QVariant kPassword = QVariant::fromValue(QLineEdit::Password);

// In the e-mail case the port goes back to 25, while in the proxy case the port, like the texts,
// keeps what was set. The options (encryption, authentication, format, access type) return to
// their defaults in both cases.
INSTANTIATE_TEST_SUITE_P(
    Pages, RestoreDefaults,
    ::testing::Values(
        RestoreDefaultsCase{"EmailOptions",
                            Maker<TPrefPageEmailOptions>(),
                            {{"edMailServer", "text", QStringLiteral("mail.example.test")},
                             {"edEmailAddress", "text", QStringLiteral("admin@example.test")},
                             {"edTo", "text", QStringLiteral("ann@example.test")},
                             {"edPort", "value", 587},
                             {"cbEncryption", "currentIndex", 2},
                             {"cbAuthenticationRequired", "checked", true},
                             {"cbEmailFormat", "currentIndex", 1}},
                            {{"edAuthUserPassword", "enabled", true}, {"edAuthUserPassword", "echoMode", kPassword}},
                            {{"edPort", "value", 25},
                             {"cbEncryption", "currentText", QStringLiteral("None")},
                             {"cbAuthenticationRequired", "checked", false},
                             {"edAuthUserName", "enabled", false},
                             {"cbEmailFormat", "currentText", QStringLiteral("HTML")},
                             {"edMailServer", "text", QStringLiteral("mail.example.test")},
                             {"edEmailAddress", "text", QStringLiteral("admin@example.test")},
                             {"edTo", "text", QStringLiteral("ann@example.test")}}},
        RestoreDefaultsCase{"ProxyConfig",
                            Maker<TPrefPageProxyConfig>(),
                            {{"rbUseProxy", "checked", true},
                             {"edProxyServer", "text", QStringLiteral("proxy.example.test")},
                             {"edProxyPort", "value", 3128},
                             {"cbAuthenticationRequired", "checked", true},
                             {"edUserName", "text", QStringLiteral("u")},
                             {"edPassword", "text", QStringLiteral("p@ss")}},
                            {},
                            {{"rbAutoDetect", "checked", true},
                             {"cbAuthenticationRequired", "checked", false},
                             {"edProxyServer", "text", QStringLiteral("proxy.example.test")},
                             {"edProxyPort", "value", 3128},
                             {"edUserName", "text", QStringLiteral("u")},
                             {"edPassword", "text", QStringLiteral("p@ss")},
                             {"edPassword", "echoMode", kPassword}}}),
    [](const auto& info) { return std::string(info.param.Page); });

TEST_F(PagesTest, TheTrayBoxesFollowTheIconAndTheIntervalItsBox) {
  auto tray = Show<TPrefPageSystemTray>();
  // Hiding the icon disables both tray behaviour boxes.
  Find<QCheckBox>(tray.get(), "cbShowIcon")->setChecked(false);
  EXPECT_FALSE(Find<QCheckBox>(tray.get(), "cbHideMainWindow")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(tray.get(), "cbRestoreApplication")->isEnabled());
  // A second page is shown alongside the first. Turning update checks off disables the interval
  // combo.
  auto general = Show<TPrefPageMiscGeneral>();
  Find<QCheckBox>(general.get(), "cbCheckForUpdates")->setChecked(false);
  EXPECT_FALSE(Find<QComboBox>(general.get(), "cbUpdateCheckInterval")->isEnabled());
}

// Each group of the miscellaneous pages shows its caption, picture and
// description, word for word.
struct GroupTextCase {
  // Names the test run and is all that PrintTo prints.
  const char* Name;
  TPageMaker Make;
  // Caption text used to find the group's frame.
  QString Caption;
  // Expected value of the logo's pictureName property.
  QString Picture;
  QString Description;
};
// googletest prints the parameter through this overload, so failure reports show the case name
// rather than the long QStrings.
void PrintTo(const GroupTextCase& Case, std::ostream* Stream) { *Stream << Case.Name; }

class GroupTexts : public PagesTest, public ::testing::WithParamInterface<GroupTextCase> {};

// A page can hold several groups, each with its own lblGroupCaption, so the caption is found by
// its text. If several labels match, the last one wins.
TEST_P(GroupTexts, AreShownWordForWord) {
  std::unique_ptr<TBasePreferencePageFrame> page(GetParam().Make());
  Show(page.get());
  const QLabel* caption = nullptr;
  for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("lblGroupCaption")))
    if (label->text() == GetParam().Caption) caption = label;
  ASSERT_NE(caption, nullptr) << GetParam().Caption.toStdString();
  // The description and logo are searched only inside the caption's parent, so they belong to the
  // same group.
  QWidget* frame = caption->parentWidget();
  EXPECT_EQ(Find<QLabel>(frame, "lblGroupDescription")->text(), GetParam().Description);
  // The picture is read from the pictureName property on the logo label, not from the pixmap.
  EXPECT_EQ(Find<QLabel>(frame, "ImgGroupLogo")->property("pictureName").toString(), GetParam().Picture);
}

// Some pages appear twice, once for each of their groups.
INSTANTIATE_TEST_SUITE_P(
    Miscellaneous, GroupTexts,
    ::testing::Values(
        GroupTextCase{"Update", Maker<TPrefPageMiscGeneral>(), "Update", "BASEAPP_UpgradeConfig_32",
                      "Choose if you want the application to automatically check for updates. Enabling this options "
                      "allows you to always have an up-to-date version of the program."},
        GroupTextCase{"ServerDatabase", Maker<TPrefPageApplicationDatabase>(), "Server Database",
                      "BASEAPP_SystemDatabase_32",
                      "Choose the location of the Dusklane server database files. The server database is used to "
                      "stores all information about the network structure, alternate credentials and scheduled "
                      "tasks."},
        GroupTextCase{"ClientDatabase", Maker<TPrefPageApplicationDatabase>(), "Client Database",
                      "BASEAPP_DatabaseCache_32",
                      "Choose the location of the Dusklane client database files. The client database consists of "
                      "the system catalog, that stores the application events and other service data, and the server "
                      "database cache, that is used to optimize interaction with the Dusklane server."},
        GroupTextCase{"Proxy", Maker<TPrefPageProxyConfig>(), "Configure Proxy", "BASEAPP_ProxyConfig_32",
                      "You can choose between automatic detection and manual specification of the proxy "
                      "configuration. The automatic detection means that the settings predefined in the Internet "
                      "Explorer are used to connect to the Internet."},
        GroupTextCase{"AutoRemove", Maker<TPrefPageApplicationLog>(), "Auto Remove Options", "BASEAPP_RecycleBin_32",
                      "Specify if the events should be automatically removed from the log and choose the condition "
                      "to be used for removing events."},
        GroupTextCase{"ShowOptions", Maker<TPrefPageApplicationLog>(), "Show Options", "BASEAPP_LogView_32",
                      "Configure the log presentation to suit your needs best. You can select the type and the age "
                      "of events to be shown. The changes made are immediately applied to 'Application Log' view of "
                      "the application."},
        GroupTextCase{"Application", Maker<TPrefPageSystemTray>(), "Application", "BASEAPP_Application_32",
                      "Specify if the application main window should be minimized immediately after the application "
                      "is started."},
        GroupTextCase{"TrayIcon", Maker<TPrefPageSystemTray>(), "Tray Icon", "BASEAPP_Tray_32",
                      "Specify if the application icon should be shown in the tray and configure application System "
                      "Tray behavior."}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- tasks and schedule ------------------------------------------------------

QStringList DayBoxes(QWidget* page) {
  // Lists the seven day boxes in page order, cgWorkDays0 to cgWorkDays6, each as its text with "*"
  // appended when checked.
  QStringList boxes;
  for (int k = 0; k < 7; ++k) {
    auto* box = page->findChild<QCheckBox*>(QStringLiteral("cgWorkDays%1").arg(k));
    boxes << box->text() + (box->isChecked() ? QStringLiteral("*") : QString());
  }
  return boxes;
}

TEST(WorkDaysTest, RotationKeepsSundayAsBitZero) {
  // Masks are stored with Sunday as bit 0. A rotated mask has bit k set for the k-th box counted
  // from the first day. For example, 62 (Monday to Friday) with Monday first becomes 31, the first
  // five boxes. 65 (Sunday and Saturday) becomes 96, bits 5 and 6, because in Monday order
  // Saturday is the sixth box and Sunday the seventh.
  const struct {
    int mask, firstDay, rotated;
  } cases[] = {{62, 0, 62}, {62, 1, 31}, {65, 1, 96}, {30, 1, 15}, {127, 3, 127}, {1, 6, 2}};
  // First day 0 and the full mask 127 leave the mask unchanged. Unrotating must give the stored
  // mask back in every case.
  for (const auto& c : cases) {
    EXPECT_EQ(TPrefGroupCalendarWorkWeekUIFrame::RotateWorkDays(c.mask, c.firstDay), c.rotated)
        << c.mask << " " << c.firstDay;
    EXPECT_EQ(TPrefGroupCalendarWorkWeekUIFrame::UnrotateWorkDays(c.rotated, c.firstDay), c.mask);
  }
}

// The locale of a case, set before the fixture makes the groups (whose
// defaults follow it) and put back after: the pages read the default
// locale, which is the system's unless the program chose another.
class CaseLocale {
 protected:
  // FSaved is a member, so it is initialised, and captures the current default locale, before this
  // body replaces it.
  explicit CaseLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
  // Restores the default, so later tests see the locale they had before.
  ~CaseLocale() { QLocale::setDefault(FSaved); }

 private:
  QLocale FSaved;
};

// CaseLocale is listed before PagesTest, so the locale is set before prefs builds the groups and
// is put back only after the fixture is destroyed. The inheritance is private, being the default
// for a class.
class MondayFirstLocale : CaseLocale, public PagesTest {
 protected:
  // The United Kingdom locale starts the week on Monday, as the combo's first item checks.
  MondayFirstLocale() : CaseLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)) {}
};

class SundayFirstLocale : CaseLocale, public PagesTest {
 protected:
  // The United States locale starts the week on Sunday.
  SundayFirstLocale() : CaseLocale(QLocale(QLocale::English, QLocale::UnitedStates)) {}
};

TEST_F(MondayFirstLocale, MondayFirstWorkWeek) {
  auto page = Show<TPrefPageCalendarOptions>();
  auto* firstDay = Find<QComboBox>(page.get(), "cbFirstWeekDay");
  EXPECT_EQ(firstDay->itemText(0), QStringLiteral("Monday"));
  // The default work days are Monday to Friday, shown in Monday-first order.
  EXPECT_EQ(DayBoxes(page.get()), (QStringList{"Mon*", "Tue*", "Wed*", "Thu*", "Fri*", "Sat", "Sun"}));
  page->SaveGroups();
  // 62 is Monday to Friday with Sunday as bit 0, the same whichever day comes first.
  EXPECT_EQ(Current("Calendar Work Week", "WorkDays").AsInteger(), 62);

  // Choosing Sunday reorders the boxes, but the stored mask stays 62. Only FirstDayOfWeek changes,
  // to 0.
  firstDay->setCurrentIndex(firstDay->findText(QStringLiteral("Sunday")));
  EXPECT_EQ(DayBoxes(page.get()), (QStringList{"Sun", "Mon*", "Tue*", "Wed*", "Thu*", "Fri*", "Sat"}));
  page->SaveGroups();
  EXPECT_EQ(Current("Calendar Work Week", "WorkDays").AsInteger(), 62);
  EXPECT_EQ(Current("Calendar Work Week", "FirstDayOfWeek").AsInteger(), 0);

  firstDay->setCurrentIndex(0);
  // With Monday first again, box 4 is the fifth, Friday. Clearing it leaves Monday to Thursday,
  // which is 30.
  Find<QCheckBox>(page.get(), "cgWorkDays4")->setChecked(false);  // "Fri"
  page->SaveGroups();
  EXPECT_EQ(Current("Calendar Work Week", "WorkDays").AsInteger(), 30);
  EXPECT_EQ(Current("Calendar Work Week", "FirstDayOfWeek").AsInteger(), 1);
}

TEST_F(SundayFirstLocale, SundayFirstWorkWeek) {
  auto page = Show<TPrefPageCalendarOptions>();
  EXPECT_EQ(Find<QComboBox>(page.get(), "cbFirstWeekDay")->itemText(0), QStringLiteral("Sunday"));
  EXPECT_EQ(DayBoxes(page.get()), (QStringList{"Sun", "Mon*", "Tue*", "Wed*", "Thu*", "Fri*", "Sat"}));
  // 65 is bits 0 and 6, Sunday and Saturday. After a reload, the first and last boxes are checked.
  Group("Calendar Work Week")->GetParameter(QStringLiteral("WorkDays"))->SetAsInteger(65);
  page->LoadGroups();
  EXPECT_EQ(DayBoxes(page.get()), (QStringList{"Sun*", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat*"}));
}

TEST_F(PagesTest, WorkingHoursOnTheHalfHourGrid) {
  auto page = Show<TPrefPageCalendarOptions>();
  auto* start = Find<QComboBox>(page.get(), "cbStartWorkTime");
  auto* end = Find<QComboBox>(page.get(), "cbEndWorkTime");
  // Builds the item text the combos are expected to use: the system locale's short time format.
  const auto text = [](int h, int m) { return QLocale::system().toString(QTime(h, m), QLocale::ShortFormat); };
  // 48 items: a half-hour grid over 24 hours.
  EXPECT_EQ(start->count(), 48);
  EXPECT_EQ(start->currentText(), text(8, 0));
  EXPECT_EQ(end->currentText(), text(17, 0));
  // An end before the start takes the start.
  end->setCurrentIndex(start->findText(text(7, 30)));
  EXPECT_EQ(end->currentText(), text(8, 0));
  // Moving the start past the end pushes the end along to 9:00.
  start->setCurrentIndex(start->findText(text(9, 0)));
  EXPECT_EQ(end->currentText(), text(9, 0));
  page->SaveGroups();
  // Times are stored as fractions of a day: 9:00 is 9/24 = 0.375.
  EXPECT_DOUBLE_EQ(Current("Calendar Work Week", "StartWorkTime").AsFloat(), 9.0 / 24.0);

  // A stored time off the grid selects nothing and is kept by a save.
  Group("Calendar Work Week")->GetParameter(QStringLiteral("StartWorkTime"))->SetAsFloat(8.0 / 24.0 + 10.0 / 1440.0);
  page->LoadGroups();
  EXPECT_EQ(start->currentIndex(), -1);
  page->SaveGroups();
  EXPECT_DOUBLE_EQ(Current("Calendar Work Week", "StartWorkTime").AsFloat(), 8.0 / 24.0 + 10.0 / 1440.0);

  // Defaults bring back 8:00 and 17:00 even after an off-grid load.
  page->RestoreDefaults();
  EXPECT_EQ(start->currentText(), text(8, 0));
  EXPECT_EQ(end->currentText(), text(17, 0));
}

TEST_F(PagesTest, TheDefaultColorIsTheFirstSchemeColor) {
  auto page = Show<TPrefPageSchedulerConfiguration>();
  auto* colours = Find<QComboBox>(page.get(), "cbDefaultColor");
  // Twelve colours, with the first selected by default.
  EXPECT_EQ(colours->count(), 12);
  EXPECT_EQ(colours->currentIndex(), 0);
  // The last item, index 11, is saved as the number checked below.
  colours->setCurrentIndex(11);
  page->SaveGroups();
  EXPECT_EQ(Current("Scheduling Area Presentation", "DefaultColor").AsInteger(), 0x00E6E6E6);
}

TEST_F(PagesTest, PastTaskButtonsSaveTheirNumbers) {
  auto page = Show<TPrefPageSchedulerConfirmations>();
  // Each button saves its own number: passed tasks use Run 1 and Skip 0. Tasks created in the past
  // use Run 2, Skip 1 and Ask 0. The third case pairs Run with Ask, showing the two groups are
  // saved independently.
  const struct {
    const char* passed;
    const char* created;
    int passedValue, createdValue;
  } cases[] = {{"rbPastTaskRun", "rbCreatedInThePastRun", 1, 2},
               {"rbPastTaskSkip", "rbCreatedInThePastSkip", 0, 1},
               {"rbPastTaskRun", "rbCreatedInThePastAsk", 1, 0}};
  for (const auto& c : cases) {
    Find<QRadioButton>(page.get(), c.passed)->setChecked(true);
    Find<QRadioButton>(page.get(), c.created)->setChecked(true);
    // Saved after each pair, so each case checks only the values its own buttons produce.
    page->SaveGroups();
    EXPECT_EQ(Current("Task Execution Confirmations", "RunPassedTasks").AsInteger(), c.passedValue);
    EXPECT_EQ(Current("Task Execution Confirmations", "RunTasksCreatedInThePasts").AsInteger(), c.createdValue);
  }
}

}  // namespace
