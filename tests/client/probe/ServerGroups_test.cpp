// The server's preference groups end to end: Tarnhub.exe as ADMIN's
// service, client-probe on ADMIN showing the preferences dialog, driven
// through the automation channel; the server's settings file and a fake
// client's GetValues tell what reached the server.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <fstream>
#include <functional>

#include "ProbeSession.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using probe::Eventually;
using probe::Json;
using probe::TProbe;
using test::kService;

// Readable QString values in failure messages.
static void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

// A network of the single machine ADMIN with one admin account; the suite is built from this array
// as a template argument, so it must stay a namespace-scope array with static storage.
const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

// The probe's name for the preferences window; Closed passes it with a last argument of true to
// wait until the window has gone.
const char kDialog[] = "window:PreferencesForm";

// The base suite supplies net, folder and Service, so these cases start no service of their own
// beyond SetUp; each case starts its own probe, because one case must stop the server before the
// client starts.
class ServerGroups : public test::TAdminServiceSuite<kNetwork> {
 protected:
  // Every case begins with the service running; a case that needs it stopped stops it itself. A
  // failed start ends the case before its body runs.
  void SetUp() override { ASSERT_TRUE(Service("start")); }
  // Only the probe is released here, so the client process ends before the next case's service
  // start; a case that never started a probe has nothing to drop.
  void TearDown() override {
    if (probe) probe.reset();
  }

  // The false last argument starts the probe without the connection StartConnected makes, for the
  // case whose server is stopped and which connects later with a "connect" line.
  void StartProbe() { ASSERT_TRUE(probe::StartProbe(probe, CLIENT_PROBE, folder, automation.path(), false)); }
  void StartConnected() { ASSERT_TRUE(probe::StartProbe(probe, CLIENT_PROBE, folder, automation.path())); }
  // Shows the dialog on the page of Group; waits until it shows.
  void Show(const std::string& Group = "") {
    // With no group the bare "preferences" line opens the dialog on its default page; a named
    // group is quoted so names with spaces, such as "WOL Configuration", reach the probe as one
    // argument.
    probe->Line(Group.empty() ? "preferences" : "preferences \"" + Group + "\"");
    // An ASSERT inside a void helper returns only from Show; the case goes on, with the failure
    // recorded.
    ASSERT_TRUE(probe->Wait(kDialog, {"title=Preferences"})) << probe->Output();
  }
  // Waits until the dialog has closed once more, with "result N".
  bool Closed(int Result) {
    // The count covers every close in the case, so the nth call waits for the nth "result " line;
    // a case must call Closed exactly once for each close, or later calls wait for the wrong line.
    ++closes;
    // Both the result line and the window's disappearance must be seen, so a result printed while
    // the window still shows does not count as closed.
    if (!probe->Process().WaitFor("result ", closes) || !probe->Wait(kDialog, {}, nullptr, true)) return false;
    const auto results = probe->Process().Lines("result ");
    // Comparing the count of result lines with closes catches an extra close; the cases expect 1
    // after OK and 2 after Cancel or Esc.
    return results.size() == std::size_t(closes) && results.back() == "result " + std::to_string(Result);
  }
  std::string Click(const std::string& Name) { return probe->Send("click PreferencesForm:" + Name); }
  std::string Type(const std::string& Name, const std::string& Text) {
    // Quote keeps an empty text or one with spaces as a single argument, so typing "" clears the
    // field.
    return probe->Send("text PreferencesForm:" + Name + " " + uidrive::Quote(Text));
  }
  std::string Page(const std::string& Item) {
    // Item is a path through the navigation tree with ">" between levels, for example
    // "Miscellaneous>Proxy Settings".
    return probe->Send("select PreferencesForm:NavBar " + uidrive::Quote(Item));
  }
  // The widget's state as the automation channel reports it; Text and Enabled read fields from it,
  // giving an empty string and false when the field is absent.
  QJsonObject Widget(const std::string& Name) { return probe->Widget("widget:PreferencesForm:" + Name); }
  QString Text(const std::string& Name) { return Widget(Name)[QStringLiteral("text")].toString(); }
  bool Enabled(const std::string& Name) { return Widget(Name)[QStringLiteral("enabled")].toBool(); }
  // The page the dialog shows (its object name).
  QString CurrentPage() { return Widget("DataPanel")[QStringLiteral("current")].toString(); }

  // The whole text of the server's settings file under ADMIN's root, read afresh on each call.
  QString ServerFile() { return probe::ServerSettings(net->Root("ADMIN")); }
  // A value of a group in the server's settings file; empty when absent.
  QString StoredValue(const QString& Group, const QString& Name) {
    // The lazy ".*?" runs from the group's Key to the first ValueKey of Name after it, and
    // DotMatchesEverything lets it cross lines; both names are escaped, so spaces or hyphens match
    // literally. For a WOL Configuration group holding UDPPort with Value="4009" the capture is
    // "4009"; with no match captured(1) is empty.
    const QRegularExpression value(
        QStringLiteral("<Key Name=\"%1\">.*?<ValueKey Name=\"%2\" Type=\"\\w+\" Value=\"([^\"]*)\"")
            .arg(QRegularExpression::escape(Group), QRegularExpression::escape(Name)),
        QRegularExpression::DotMatchesEverythingOption);
    return value.match(ServerFile()).captured(1);
  }
  // A fake client's script; its output once Until shows.
  std::string FakeClient(const std::string& Script, const std::string& Until) {
    // Each call runs its own fake client from start to finish, so no server connection outlives
    // the helper.
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
    fake.Send(Script);
    // EXPECT rather than ASSERT: a missing reply is recorded, and the output is still returned for
    // the caller's own checks.
    EXPECT_TRUE(fake.WaitFor(Until)) << fake.Output();
    fake.Finish();
    return fake.Output();
  }
  void ServerSet(const std::string& Group, const std::string& Values) {
    // Values are name and value pairs after the quoted group, such as "UDPPort 7"; only the
    // arrival of the SetValues reply is awaited, not its status.
    FakeClient("connect\nopen\nprefs-set \"" + Group + "\" " + Values + "\n", "reply SetValues");
  }
  // The server's values as GetValues gives them to a fake client, read into
  // this process's own preference groups.
  TPrefParameter* ServerValue(const char* Group, const char* Name) {
    // A function-local static, so one manager is made for the whole test process and shared by
    // every call and case.
    static TPreferencesManager* groups = TPreferencesManager::CreateInstance();
    const std::string out = FakeClient("connect\nopen\ncall GetPreferencesManager GetValues\n", "reply GetValues");
    // The reply carries a zero status and then the serialised groups as hex digits; only a reply
    // with that zero status matches.
    const QRegularExpression reply(QStringLiteral("reply GetValues 0x00000000 ([0-9A-F]+)"));
    const QRegularExpressionMatch match = reply.match(QString::fromStdString(out));
    EXPECT_TRUE(match.hasMatch()) << out;
    TOleSerializationStream stream;
    // The hex digits become bytes again and are loaded into the stream as a variant, the form the
    // serializer reads.
    stream.LoadFromVariant(QVariant(QByteArray::fromHex(match.captured(1).toLatin1())));
    TPreferenceGroupList read;
    TPrefGroupsOLESerializer::DeserializeGroups(stream, read);
    return groups->GetParameter(QString::fromLatin1(Group), QString::fromLatin1(Name));
  }

  // Holds the probe's automation files and the fake clients' output for this case.
  test::TempFolder automation{"dusklane-probe"};
  std::unique_ptr<TProbe> probe;
  // Dialog closes seen so far; gtest builds a new fixture for each case, so it starts at zero in
  // each.
  int closes = 0;
};

// The server is given UDPPort 7 before the probe starts, so the page must show the server's value
// rather than a default.
TEST_F(ServerGroups, ConnectedThePagesShowTheServersValuesAndOkSendsTheChanges) {
  ServerSet("WOL Configuration", "UDPPort 7");
  StartConnected();
  Show("WOL Configuration");
  EXPECT_EQ(CurrentPage(), QStringLiteral("TPrefPageWOLSettings"));
  EXPECT_EQ(Text("edRemoteUDPPort"), QStringLiteral("7"));
  EXPECT_TRUE(Enabled("edRemoteUDPPort"));
  // Typing only changes the page; nothing reaches the server until OK.
  EXPECT_EQ(Type("edRemoteUDPPort", "4009"), "ok");
  ASSERT_EQ(Page("Dusklane>Notifications"), "ok");
  // The page switch is awaited before its checkbox is touched, because select returns before the
  // new page shows.
  ASSERT_TRUE(probe->Wait("widget:PreferencesForm:DataPanel", {"current=TPrefPageNotifications"}));
  EXPECT_TRUE(Enabled("cbEnableNotifications"));
  EXPECT_EQ(probe->Send("check PreferencesForm:cbEnableNotifications 1"), "ok");
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();

  // Both groups changed on two different pages arrive with the single OK; the file stores booleans
  // as "True" or "False".
  EXPECT_EQ(StoredValue(QStringLiteral("WOL Configuration"), QStringLiteral("UDPPort")), QStringLiteral("4009"));
  EXPECT_EQ(StoredValue(QStringLiteral("Email Notifications"), QStringLiteral("EnableNotifications")),
            QStringLiteral("True"));
  // GetValues is checked as well as the file, so the values are known to be live in the server and
  // not only written.
  EXPECT_EQ(ServerValue("WOL Configuration", "UDPPort")->GetCurrent().AsInteger(), 4009);
  EXPECT_TRUE(ServerValue("Email Notifications", "EnableNotifications")->GetCurrent().AsBoolean());
}

// The mailbox the server holds for the E-mail Options cases.
const char kMailbox[] =
    "MailServer smtp.example.test Port 2525 Encription 1 RequireAuthentication true AuthUserName u "
    "EmailAddress admin@example.test ReplyEmail reply@example.test EmailFormat 1 SendTo ops@example.test";

TEST_F(ServerGroups, RestoreDefaultsThenCancelStoresNothingAndThenApplyStoresTheDefaults) {
  // The mailbox is seeded with non-default values, so a restore of defaults shows up as a change,
  // for example Port 2525 becoming 25.
  ServerSet("Mailbox Configuration", kMailbox);
  StartConnected();
  // Taken after the probe has connected, so only the dialog's own actions could change the file
  // from here on.
  const QString before = ServerFile();
  Show("Mailbox Configuration");
  ASSERT_EQ(CurrentPage(), QStringLiteral("TPrefPageEmailOptions"));
  EXPECT_EQ(Text("edPort"), QStringLiteral("2525"));
  EXPECT_EQ(Click("TPrefPageEmailOptions/BottomPanel/btRestoreDefaults"), "ok");
  // Restore Defaults fills the page at once: edPort drops from 2525 to 25 before anything is
  // stored.
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:edPort", {"text=25"}));
  EXPECT_EQ(Click("btCancel"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();
  // Cancel after a restore leaves the file byte for byte as it was and the server's Port at 2525.
  EXPECT_EQ(ServerFile(), before);
  EXPECT_EQ(ServerValue("Mailbox Configuration", "Port")->GetCurrent().AsInteger(), 2525);

  // Shown again, the page reads the group, not what was cancelled.
  Show("Mailbox Configuration");
  // The page reads the server's group again instead of keeping the cancelled defaults.
  EXPECT_EQ(Text("edPort"), QStringLiteral("2525"));
  EXPECT_EQ(Click("TPrefPageEmailOptions/BottomPanel/btRestoreDefaults"), "ok");
  // Apply stores the defaults while the dialog stays open; the Cancel that follows does not undo
  // them.
  EXPECT_EQ(Click("TPrefPageEmailOptions/BottomPanel/btApply"), "ok");
  // Apply then Cancel: what was applied stays.
  EXPECT_EQ(Click("btCancel"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();
  // After the restore the numeric and choice fields hold their defaults, while the server,
  // address, recipient and user fields keep the seeded text.
  const struct {
    const char* parameter;
    const char* stored;
  } rows[] = {{"Port", "25"},
              {"Encription", "0"},
              {"RequireAuthentication", "False"},
              {"EmailFormat", "0"},
              {"MailServer", "smtp.example.test"},
              {"EmailAddress", "admin@example.test"},
              {"ReplyEmail", "reply@example.test"},
              {"SendTo", "ops@example.test"},
              {"AuthUserName", "u"}};
  for (const auto& row : rows)
    EXPECT_EQ(StoredValue(QStringLiteral("Mailbox Configuration"), QString::fromLatin1(row.parameter)),
              QString::fromLatin1(row.stored))
        << row.parameter;
  // The probe's own copy of the group must agree with the file: it answers "value 25".
  probe->Line("pref \"Mailbox Configuration\" Port");
  EXPECT_TRUE(probe->Process().WaitFor("value 25")) << probe->Output();
}

TEST_F(ServerGroups, EscCancelsAndShiftEscDoesNothing) {
  StartConnected();
  Show();
  // Shift+Esc must leave the dialog open; the checks below prove that it did.
  EXPECT_EQ(probe->Send("key PreferencesForm:NavBar Shift+Esc"), "ok");
  // An ok answer to "state" after the key shows the probe has handled the key and still answers,
  // so the following checks are not made too early.
  EXPECT_EQ(probe->Send("state").rfind("ok", 0), 0u);
  EXPECT_TRUE(probe->Wait(kDialog));
  // No result line at all means the dialog never closed.
  EXPECT_TRUE(probe->Process().Lines("result ").empty());
  EXPECT_EQ(probe->Send("key PreferencesForm:NavBar Esc"), "ok");
  // Plain Esc closes like Cancel, with result 2.
  EXPECT_TRUE(Closed(2)) << probe->Output();
}

TEST_F(ServerGroups, ThePageFollowsTheGroupAndTheNavigationKeepsTheTableOrder) {
  StartConnected();
  Show();
  QStringList items;
  // Each row is flattened to its depth in spaces followed by its first cell, so a depth-1 item
  // such as "Scan Settings" becomes " Scan Settings".
  for (const QJsonValue& row : Widget("NavBar")[QStringLiteral("rows")].toArray())
    items << QString(row.toObject()[QStringLiteral("depth")].toInt(), QLatin1Char(' ')) +
                 row.toObject()[QStringLiteral("cells")].toArray().first().toString();
  EXPECT_EQ(items, QStringList({QStringLiteral("Dusklane"), QStringLiteral(" Scan Settings"),
                                QStringLiteral(" Enumeration Options"), QStringLiteral(" MAC Address Scan"),
                                QStringLiteral(" WOL Configuration"), QStringLiteral(" Notifications"),
                                QStringLiteral(" E-mail Options"), QStringLiteral("Tasks and Schedule"),
                                QStringLiteral(" Calendar Options"), QStringLiteral(" Scheduler Configuration"),
                                QStringLiteral(" Confirmations"), QStringLiteral("Miscellaneous"),
                                QStringLiteral(" General Settings"), QStringLiteral(" Application Database"),
                                QStringLiteral(" Layouts"), QStringLiteral(" Proxy Settings"),
                                QStringLiteral(" Application Log"),
                                QStringLiteral(" System Tray")}))
      << items.join(QLatin1Char('|')).toStdString();
  // A click on an item shows its page.
  ASSERT_EQ(Page("Miscellaneous>Proxy Settings"), "ok");
  // A click on the Proxy Settings item must bring its page forward.
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:DataPanel", {"current=TPrefPageProxyConfig"}));
  EXPECT_EQ(Text("TPrefPageProxyConfig/Decorator/lbTitle"), QStringLiteral("Proxy Settings"));
  EXPECT_EQ(probe->Send("key PreferencesForm:NavBar Esc"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();

  // A group of "" or an unknown name falls back to the Scan Settings page; group names need not
  // equal item captions, as "Application Log Configuration" opens the Application Log page.
  const struct {
    const char* group;
    const char* page;
  } rows[] = {{"", "TPrefPageScanSettings"},
              {"No Such Group", "TPrefPageScanSettings"},
              {"Application Log Configuration", "TPrefPageApplicationLog"},
              {"System Tray", "TPrefPageSystemTray"}};
  for (const auto& row : rows) {
    Show(row.group);
    EXPECT_EQ(CurrentPage(), QLatin1String(row.page)) << row.group;
    EXPECT_EQ(probe->Send("key PreferencesForm:NavBar Esc"), "ok");
    ASSERT_TRUE(Closed(2)) << probe->Output();
  }
}

TEST_F(ServerGroups, StartedWithTheServerStoppedTheGroupsAreGreyedUntilConnectLoadsThem) {
  // Both groups are seeded with non-defaults while the server runs, so the values the page later
  // loads can be told apart from defaults.
  ServerSet("Hyper Threading", "HyperThreadsCount 40");
  ServerSet("Remote Connection", "PingTimeout 2500");
  ASSERT_TRUE(Service("stop"));
  // The snapshot is taken with the service stopped; the end of the case proves that neither OK
  // changed the stored values.
  const QString before = ServerFile();
  StartProbe();
  // With the server stopped, connect asks the Connect To Server question; answering No leaves the
  // client unconnected.
  probe->Line("connect");
  QJsonObject box;
  ASSERT_TRUE(probe->Wait("box", {"title=Connect To Server"}, &box)) << Json(probe->State());
  EXPECT_EQ(probe->Send("answer No"), "ok");
  ASSERT_TRUE(probe->Wait("box", {}, nullptr, true));

  // The warning names only the two groups whose values come from the server.
  const std::string warning =
      "'Remote Connection' and 'Hyper-Threading' groups cannot be modified at the current moment due to server "
      "connection failure.";
  Show();
  ASSERT_EQ(CurrentPage(), QStringLiteral("TPrefPageScanSettings"));
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:TPrefPageScanSettings/Decorator/lbDescription", {"text=" + warning}))
      << Json(Widget("TPrefPageScanSettings/Decorator/lbDescription"));
  EXPECT_EQ(Widget("TPrefPageScanSettings/Decorator/imgState")[QStringLiteral("picture")].toString(),
            QStringLiteral("BASEAPP_Warning_16"));
  // The controls of those two groups are greyed, on the page the dialog opens by default.
  for (const char* control : {"cbPingTimeout", "sePingTimeout", "tbHyperThreading"})
    EXPECT_FALSE(Enabled(control)) << control;
  // OK with the groups greyed must store nothing for them, as the comparison after the restart
  // shows.
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  ASSERT_TRUE(Service("start"));
  EXPECT_EQ(ServerFile(), before);

  // The connection comes while the dialog shows: the frames take the
  // server's values as they are enabled, and OK keeps them.
  Show();
  // The connection is made while the dialog is showing, not before it.
  probe->Line("connect");
  // State 2 is the one every connected check in these cases waits for.
  ASSERT_TRUE(probe->WaitServerState(2)) << probe->Output();
  // The trackbar is enabled and holds the server's 40 together, so the frame took the value as it
  // was enabled.
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:tbHyperThreading", {"enabled=true", "value=40"}))
      << Json(Widget("tbHyperThreading"));
  EXPECT_EQ(Text("edHyperThreading"), QStringLiteral("40"));
  EXPECT_TRUE(Enabled("sePingTimeout"));
  EXPECT_EQ(Text("sePingTimeout"), QStringLiteral("2500"));
  // Once connected, the header no longer shows the failure warning.
  EXPECT_NE(Text("TPrefPageScanSettings/Decorator/lbDescription").toStdString(), warning);
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  EXPECT_EQ(StoredValue(QStringLiteral("Hyper Threading"), QStringLiteral("HyperThreadsCount")), QStringLiteral("40"));
  EXPECT_EQ(StoredValue(QStringLiteral("Remote Connection"), QStringLiteral("PingTimeout")), QStringLiteral("2500"));
  // OK sent back the values the server already held, so the file is unchanged.
  EXPECT_EQ(ServerFile(), before);
}

TEST_F(ServerGroups, TheTestLinkNeedsAServerWithAValidAddressAndValidRecipients) {
  ServerSet("Mailbox Configuration", kMailbox);
  StartConnected();
  Show("Mailbox Configuration");
  const std::string header = "TPrefPageEmailOptions/Decorator/lbDescription";
  // The test link starts enabled with the seeded mailbox.
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:lblSendTestEmail", {"enabled=true"}));
  const struct {
    const char* edit;
    const char* text;
    bool enabled;
    // Rows build on each other: each field keeps what an earlier row typed into it, so the last
    // row has a valid address and valid recipients and only an empty server.
    const char* error;  // a part of the header's error
  } rows[] = {{"edEmailAddress", "", false, "'E-mail Address'"},
              {"edEmailAddress", "admin@example.test", true, nullptr},
              {"edTo", "ops@example.test, not an address", false, "'To'"},
              {"edTo", "ops@example.test", true, nullptr},
              {"edMailServer", "", false, nullptr}};
  for (const auto& row : rows) {
    EXPECT_EQ(Type(row.edit, row.text), "ok");
    EXPECT_TRUE(
        probe->Wait("widget:PreferencesForm:lblSendTestEmail", {row.enabled ? "enabled=true" : "enabled=false"}))
        << row.edit << " " << row.text;
    if (row.error) {
      // "text~" is a partial match, so only the quoted field name in the header's error is
      // checked.
      EXPECT_TRUE(probe->Wait("widget:PreferencesForm:" + header, {std::string("text~") + row.error}))
          << Text(header).toStdString();
    }
  }
  EXPECT_EQ(Click("btCancel"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();
}

// OK and Apply store nothing while a page shows an error: OK brings that
// page forward with its message and the dialog stays open; once the address
// is mended OK stores it and closes.
TEST_F(ServerGroups, OkAndApplyRefuseWhileAPageShowsAnError) {
  ServerSet("Mailbox Configuration", kMailbox);
  StartConnected();
  Show("Mailbox Configuration");
  const std::string header = "TPrefPageEmailOptions/Decorator/lbDescription";
  // A doubled "@" makes the address invalid, and the header names the field.
  EXPECT_EQ(Type("edEmailAddress", "admin@@corp"), "ok");
  ASSERT_TRUE(probe->Wait("widget:PreferencesForm:" + header, {"text~'E-mail Address'"})) << Text(header).toStdString();
  // Apply with the error showing stores nothing, as the stored address checked below proves.
  EXPECT_EQ(Click("TPrefPageEmailOptions/BottomPanel/btApply"), "ok");
  // Another page in front: OK comes back to the one with the error.
  ASSERT_EQ(Page("Dusklane>Notifications"), "ok");
  ASSERT_TRUE(probe->Wait("widget:PreferencesForm:DataPanel", {"current=TPrefPageNotifications"}));
  // OK brings forward the page that has the error, in place of the Notifications page.
  EXPECT_EQ(Click("btOk"), "ok");
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:DataPanel", {"current=TPrefPageEmailOptions"}))
      << CurrentPage().toStdString();
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:" + header, {"text~'E-mail Address'"}));
  // No result line: the dialog stayed open.
  EXPECT_TRUE(probe->Process().Lines("result ").empty()) << probe->Output();
  EXPECT_EQ(StoredValue(QStringLiteral("Mailbox Configuration"), QStringLiteral("EmailAddress")),
            QStringLiteral("admin@example.test"));

  EXPECT_EQ(Type("edEmailAddress", "admin@corp.test"), "ok");
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  // Eventually, because the stored value may arrive only after the dialog has closed.
  EXPECT_TRUE(Eventually([&] {
    return StoredValue(QStringLiteral("Mailbox Configuration"), QStringLiteral("EmailAddress")) ==
           QStringLiteral("admin@corp.test");
  })) << ServerFile().toStdString();
}

TEST_F(ServerGroups, ComputerBrowserOnlyGreysTheDomainBoxesAndHyperThreadingKeepsFifty) {
  StartConnected();
  Show("Enumeration Type");
  const struct {
    const char* item;
    const char* enabled;
  } rows[] = {{"Use Computer Browser Only", "enabled=false"},
              {"Use both Active Directory and Computer Browser", "enabled=true"},
              {"Use Computer Browser Only", "enabled=false"}};
  for (const auto& row : rows) {
    EXPECT_EQ(probe->Send("select PreferencesForm:cbEnumerationType " + uidrive::Quote(row.item)), "ok");
    for (const char* box : {"cbRespectHierarchy", "cbRespectStructure"})
      EXPECT_TRUE(probe->Wait(std::string("widget:PreferencesForm:") + box, {row.enabled})) << row.item << box;
  }
  ASSERT_EQ(Page("Dusklane>Scan Settings"), "ok");
  // End moves the trackbar to its maximum; the edit then reads 50 and is greyed.
  EXPECT_EQ(probe->Send("key PreferencesForm:tbHyperThreading End"), "ok");
  EXPECT_TRUE(probe->Wait("widget:PreferencesForm:edHyperThreading", {"text=50", "enabled=false"}));
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  EXPECT_EQ(StoredValue(QStringLiteral("Hyper Threading"), QStringLiteral("HyperThreadsCount")), QStringLiteral("50"));
  // The last choice left in the box, Computer Browser Only, is stored as 1.
  EXPECT_EQ(StoredValue(QStringLiteral("Enumeration Type"), QStringLiteral("EnumType")), QStringLiteral("1"));
  EXPECT_EQ(ServerValue("Hyper Threading", "HyperThreadsCount")->GetCurrent().AsInteger(), 50);
}

TEST_F(ServerGroups, TheServerDatabasePathMustBeAnAbsoluteLocalPath) {
  const char* const kNotAbsolute =
      "'Server Database Path' field should contain a valid absolute local file system path.";
  // Between two paths, so that each path's message is one it brought.
  const char* const kEmpty = "The 'Server Database Path' field should be nonempty.";
  StartConnected();
  Show("Application Database");
  const std::string header = "widget:PreferencesForm:TPrefPageApplicationDatabase/Decorator/lbDescription";
  const struct {
    const char* path;
    // Rows alternate an empty path with a bad one, so each wait sees a new header text; relative,
    // UNC and POSIX paths are all refused with the same message.
    const char* error;
  } rows[] = {{"", kEmpty},
              {"Data\\Moved", kNotAbsolute},
              {"", kEmpty},
              {"\\\\HOST\\share\\Data", kNotAbsolute},
              {"", kEmpty},
              {"/srv/db", kNotAbsolute}};
  for (const auto& row : rows) {
    // The text field sits inside the location control, so its path has two parts.
    EXPECT_EQ(Type("edSystemDBLocation/edSystemDBLocationText", row.path), "ok");
    EXPECT_TRUE(probe->Wait(header, {std::string("text=") + row.error}))
        << row.path << ": " << probe->Text(header).toStdString();
  }
  EXPECT_EQ(Click("btCancel"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();
}

// A server whose settings file names its database folder as a POSIX path,
// from before drive paths were required: it starts and opens that folder.
// The console takes the folder as it stands: OK stores it unchanged and the
// server is not restarted; another POSIX folder is refused in the page.
TEST_F(ServerGroups, TheFolderTheServerHoldsIsKeptAndAnotherMustBeADrivePath) {
  // The server's settings file within ADMIN's simulated C drive.
  const fs::path settings =
      net->Root("ADMIN") / "drives" / "C" / "ProgramData" / "Quorlin" / "Dusklane" / "v5" / "ServerAppRegistry.xml";
  // A folder under host-folders and not under drives, so its path is a POSIX path.
  const fs::path held = net->Root("ADMIN") / "host-folders" / "System";
  fs::create_directories(held);
  const QString heldText = QString::fromStdString(held.string());
  // The file as the case found it comes back at its end, whatever happens.
  struct TRestore {
    // Its destructor runs the restore however the case ends, including an ASSERT that returns
    // early.
    std::function<void()> Run;
    ~TRestore() { Run(); }
  } restore{[&, found = fs::exists(settings), bytes = test::ReadFile(settings)] {
    // The probe goes first, then the service stops, so the original file is written back while no
    // server can overwrite it.
    probe.reset();
    EXPECT_TRUE(Service("stop"));
    if (found)
      std::ofstream(settings, std::ios::binary | std::ios::trunc) << bytes;
    else
      fs::remove(settings);
    EXPECT_TRUE(Service("start"));
  }};
  // The server writes the folder into its file; stopped, the file then gets
  // the POSIX folder in its place.
  const std::string set = FakeClient(
      "connect\nopen\nprefs-set \"Application Database\" DataDBPath C:\\Databases\\Data SystemDBPath C:\\Databases\\Held\n", "reply SetValues");
  ASSERT_NE(set.find("reply SetValues 0x00000000"), std::string::npos) << set;
  ASSERT_TRUE(Eventually([&] { return !StoredValue(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath")).isEmpty(); }))
      << ServerFile().toStdString();
  // The service is stopped before the edit, so it cannot write over the changed file.
  ASSERT_TRUE(Service("stop"));
  std::string bytes = test::ReadFile(settings);
  // The bytes FF FE are the UTF-16 little-endian byte order mark; the file is written back with a
  // mark only if it had one.
  const bool bom =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
  QString text = ServerFile();
  const QRegularExpression value(
      QStringLiteral("(<Key Name=\"Application Database\">.*?<ValueKey Name=\"SystemDBPath\" Type=\"\\w+\" "
                     "Value=\")[^\"]*\""),
      QRegularExpression::DotMatchesEverythingOption);
  ASSERT_TRUE(value.match(text).hasMatch()) << text.toStdString();
  // The "\\1" back-reference keeps everything up to Value=" and replaces only the path and its
  // closing quote.
  text.replace(value, QStringLiteral("\\1") + heldText + QLatin1Char('"'));
  bytes.assign(bom ? "\xFF\xFE" : "");
  // Two bytes for each UTF-16 unit, as the file was read.
  bytes.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(Service("start"));
  const std::string out = FakeClient("connect\nopen\ncall GetDBManager GetSystemDBInfo\n", "reply GetSystemDBInfo");
  // The restarted server reports the POSIX folder as its system database path.
  ASSERT_NE(out.find("reply GetSystemDBInfo 0x00000000 \"" + held.string() + "\""), std::string::npos) << out;

  StartConnected();
  // One connection notice: the probe is connected before the status file is marked.
  ASSERT_TRUE(probe->WaitNotices(1)) << Json(probe->State());
  const fs::path status = net->Root("ADMIN") / "run" / "services" / (std::string(kService) + ".status");
  // The marker survives only if the service is not started again, because each start begins the
  // record anew.
  std::ofstream(status, std::ios::app) << "before OK\n";
  const std::string header = "widget:PreferencesForm:TPrefPageApplicationDatabase/Decorator/lbDescription";
  const std::string path = "edSystemDBLocation/edSystemDBLocationText";
  Show("Application Database");
  // The page shows the held folder exactly as the server gave it.
  EXPECT_EQ(Text(path), heldText);
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  // OK stores the folder unchanged and does not convert it.
  EXPECT_EQ(StoredValue(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath")), heldText);

  // Another POSIX folder: the page says why and OK stores nothing.
  Show("Application Database");
  // A POSIX path other than the held one is refused with the absolute-path message.
  EXPECT_EQ(Type(path, "/srv/dusklane/Other"), "ok");
  EXPECT_TRUE(probe->Wait(
      header, {"text='Server Database Path' field should contain a valid absolute local file system path."}))
      << probe->Text(header).toStdString();
  EXPECT_EQ(Click("btOk"), "ok");
  EXPECT_TRUE(probe->Wait(header, {"text~'Server Database Path'"}));
  // Still only the first close's result line: OK did not close the dialog.
  EXPECT_EQ(probe->Process().Lines("result ").size(), 1u) << probe->Output();
  // Back to the folder the server holds, the page takes it again.
  EXPECT_EQ(Type(path, " " + held.string() + " "), "ok");
  EXPECT_TRUE(probe->Wait(header, {"text~Application Database is a storage"})) << probe->Text(header).toStdString();
  EXPECT_EQ(Click("btCancel"), "ok");
  ASSERT_TRUE(Closed(2)) << probe->Output();
  // Cancel left the stored folder as it was.
  EXPECT_EQ(StoredValue(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath")), heldText);
  // The server ran throughout, on its own folder.
  EXPECT_NE(test::ReadFile(status).find("before OK"), std::string::npos) << test::ReadFile(status);
  // The probe is still connected to the same server.
  EXPECT_EQ(probe->ServerState(), 2);
}

TEST_F(ServerGroups, ANewServerDatabaseFolderRestartsTheServerAndReconnects) {
  StartConnected();
  // The first connection notice, before the status file is marked.
  ASSERT_TRUE(probe->WaitNotices(1)) << Json(probe->State());
  // The service's status record is begun anew at each start of the service.
  const fs::path status = net->Root("ADMIN") / "run" / "services" / (std::string(kService) + ".status");
  std::ofstream(status, std::ios::app) << "before the restart\n";
  Show("Application Database");
  // A drive path different from the server's current one.
  EXPECT_EQ(Type("edSystemDBLocation/edSystemDBLocationText", "C:\\Databases\\Moved"), "ok");
  EXPECT_EQ(Click("btOk"), "ok");
  ASSERT_TRUE(Closed(1)) << probe->Output();
  // The restart ends with a new connection, told once.
  ASSERT_TRUE(probe->WaitNotices(2)) << Json(probe->State()) << probe->Output();
  EXPECT_EQ(probe->ServerState(), 2);
  const std::string record = test::ReadFile(status);
  // The marker has gone, so the service was started again and wrote a new record.
  EXPECT_EQ(record.find("before the restart"), std::string::npos) << record;
  EXPECT_NE(record.find("state=4 "), std::string::npos) << record;
  const std::string out = FakeClient("connect\nopen\ncall GetDBManager GetSystemDBInfo\n", "reply GetSystemDBInfo");
  // The new server reports the moved folder as its system database.
  EXPECT_NE(out.find("reply GetSystemDBInfo 0x00000000 \"C:\\Databases\\Moved\""), std::string::npos) << out;
  // The new server's first connection is the probe's.
  EXPECT_NE(out.find("connection 2\n"), std::string::npos) << out;
  // The restarted server made its database in the new folder on the simulated C drive.
  EXPECT_TRUE(fs::exists(net->Root("ADMIN") / "drives" / "C" / "Databases" / "Moved" / "DBInfo.db"));
  EXPECT_EQ(StoredValue(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath")),
            QStringLiteral("C:\\Databases\\Moved"));
}

}  // namespace
