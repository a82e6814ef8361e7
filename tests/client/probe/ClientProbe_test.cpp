// client-probe on ADMIN with Tarnhub.exe as its service: its lines, its
// automation channel, the preferences dialog and the application-log pane
// it shows.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "FakeClientProcess.h"
#include "ProbeSession.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "TApplicationRegistry_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"
#include "UiDriveClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using probe::Eventually;
using probe::TProbe;

namespace {

// One simulated machine, ADMIN, with a single account; every test in this fixture runs against it
// alone.
const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

// Lays out the program folder on ADMIN, starts its service and then the probe; each test drives
// the probe by lines on its input and reads its window through the shared automation folder.
class ClientProbe : public ::testing::Test {
 protected:
  // The folder is laid out before the service starts, and the probe starts last, so it starts
  // against a running service.
  void SetUp() override {
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = true, .Without = {}});
    net.Simnet({"sc", "ADMIN", "start", test::kService});
    StartProbe();
  }
  // A new start of the probe, with its own output file.
  void StartProbe() {
    // Each start numbers its output file with the incremented counter (probe1.out, probe2.out, …),
    // so a restart never reads an earlier start's output, while the automation folder stays the
    // same.
    session = std::make_unique<TProbe>(CLIENT_PROBE, folder, automation.path(),
                                       "probe" + std::to_string(++starts) + ".out");
    // probe points into the session, so it is valid only until the session is reset or replaced;
    // StartProbe replaces both together.
    probe = &session->Process();
    // An ASSERT in a void helper returns only from the helper, so a failed start lets the test go
    // on and fail later.
    ASSERT_TRUE(session->Ready()) << probe->Output();
  }
  // The session is reset first, so the probe is gone before the service it talks to is stopped.
  void TearDown() override {
    session.reset();
    net.Simnet({"sc", "ADMIN", "stop", test::kService});
  }
  std::string Folder() { return session->Folder(); }
  // With Gone the wait is for the selector to disappear rather than appear; no matched object is
  // handed back.
  bool Wait(const std::string& Selector, const std::vector<std::string>& Conditions, bool Gone = false) {
    return session->Wait(Selector, Conditions, nullptr, Gone);
  }
  bool WaitServerState(int State) { return session->WaitServerState(State); }

  // The rows of the log pane's tree, depth first: "DEPTH|TITLE|DESCRIPTION",
  // with WithId "|ID" after them.
  std::vector<std::string> LogRows(bool WithId = false) {
    // An unreadable state, an unparsed query or a missing tree all give an empty list, the same as
    // an empty log; WaitRows retries past such reads.
    std::vector<std::string> rows;
    const auto state = uidrive::ReadState(Folder());
    uidrive::Query query;
    if (!state || !uidrive::ParseQuery("widget:ClientProbeHost:tvLog", {}, query)) return rows;
    const auto tree = uidrive::Match(*state, query);
    if (!tree) return rows;
    // Each row keeps its depth and cells 0 and 1, plus cell 4 with WithId, e.g. "0|Clear Log|The
    // operation was completed successfully.".
    for (const QJsonValue row : (*tree)[QStringLiteral("rows")].toArray()) {
      const QJsonArray cells = row[QStringLiteral("cells")].toArray();
      rows.push_back(std::to_string(row[QStringLiteral("depth")].toInt()) + "|" +
                     cells[0].toString().toStdString() + "|" + cells[1].toString().toStdString() +
                     (WithId ? "|" + cells[4].toString().toStdString() : ""));
    }
    return rows;
  }
  // Every try reads the tree afresh; Eventually decides how long to keep trying.
  bool WaitRows(const std::function<bool(const std::vector<std::string>&)>& Condition, bool WithId = false) {
    return Eventually([&] { return Condition(LogRows(WithId)); });
  }
  // Takes the first ClientAppRegistry.xml under any user folder of ADMIN; an empty path means no
  // such file has been written.
  fs::path SettingsFile() {
    for (const auto& entry : fs::recursive_directory_iterator(net.Root("ADMIN") / "drives" / "C" / "Users"))
      if (entry.path().filename() == "ClientAppRegistry.xml") return entry.path();
    return {};
  }
  // "Application Log"\"DisplayType" in the client's settings file.
  std::optional<int> StoredDisplayType() {
    const fs::path path = SettingsFile();
    // A missing file, a missing key and a missing value all give nullopt, so callers can't tell
    // them apart.
    if (path.empty()) return std::nullopt;
    TApplicationRegistry settings;
    TXMLAppRegistryManager file(&settings, QString::fromStdString(path.string()));
    file.Load();
    // The value counts only when ReadInteger reports rrrRead; any other result ends in nullopt.
    std::int32_t value = 0;
    TAppRegistryKey* key = settings.FindKey(QStringLiteral("Application Log"));
    if (key && key->ReadInteger(QStringLiteral("DisplayType"), value) == rrrRead) return value;
    return std::nullopt;
  }
  // While the probe is stopped: the log views show entries of every date,
  // those of earlier starts too.
  void ShowEntriesOfEveryDate() {
    // The whole file is loaded, changed and saved, so other stored settings, such as DisplayType,
    // carry into the next start.
    const fs::path path = SettingsFile();
    ASSERT_FALSE(path.empty());
    TApplicationRegistry settings;
    TXMLAppRegistryManager file(&settings, QString::fromStdString(path.string()));
    // Load and Save give 0 on success; a nonzero result ends only this helper, not the calling
    // test.
    ASSERT_EQ(file.Load(), 0u);
    settings.OpenKey(QStringLiteral("Preferences\\Application Log Presentation"))
        ->WriteInteger(QStringLiteral("FilterLogDate"), 5);
    ASSERT_EQ(file.Save(), 0u);
  }
  // Runs the clear action, waits up to 30s for the box titled after Source ("Server" gives "Clear
  // Server Application Log"), checks its text, icon and buttons, answers, and returns false if any
  // step fails.
  bool Clear(const std::string& Source, const std::string& Answer) {
    if (uidrive::Send(Folder(), "action ClientProbeHost:aiClearApplicationLog") != "ok") return false;
    QJsonObject box;
    uidrive::Query query;
    uidrive::ParseQuery("box", {"title=Clear " + Source + " Application Log"}, query);
    if (!uidrive::Wait(Folder(), query, 30s, false, &box)) return false;
    EXPECT_EQ(box[QStringLiteral("text")].toString().toStdString(),
              "Are you sure you want to clear the " + Source + " Application Log?");
    EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_Eraser_32"));
    EXPECT_EQ(box[QStringLiteral("buttons")].toArray(), QJsonArray({QStringLiteral("Yes"), QStringLiteral("No")}));
    // Answer is a button caption, "Yes" or "No"; waiting for the box to go makes sure it closed
    // before the caller reads the log.
    return uidrive::Send(Folder(), "answer " + Answer) == "ok" && Wait("box", {}, true);
  }

  // Members are built in order of declaration, so net exists before on, which takes its root.
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  fs::path folder;
  // One automation folder for the whole test, shared by every start of the probe.
  test::TempFolder automation{"dusklane-probe"};
  std::unique_ptr<TProbe> session;
  // The probe's process: its lines and its output.
  fakeclient::TFakeClientProcess* probe = nullptr;
  // Counts this test's starts only; each test gets a fresh fixture starting at 0.
  int starts = 0;
};

// rfind at position 0 is a prefix test: true only for rows at depth 0.
bool IsTop(const std::string& Row) { return Row.rfind("0|", 0) == 0; }
// Keeps the rows' order, so top.front() is the first top-level row the tree shows.
std::vector<std::string> TopRows(const std::vector<std::string>& Rows) {
  std::vector<std::string> top;
  for (const std::string& row : Rows)
    if (IsTop(row)) top.push_back(row);
  return top;
}
// The title of a row "DEPTH|TITLE|DESCRIPTION".
std::string TitleOf(const std::string& Row) {
  // For "0|Clear Log|Done": first is 1, the second '|' is at 11, so the length is 11-1-1 = 9,
  // giving "Clear Log".
  const std::size_t first = Row.find('|');
  return Row.substr(first + 1, Row.find('|', first + 1) - first - 1);
}
// Everything after the second '|', so a row read with ids would keep its id here: "0|A|B|7" gives
// "B|7".
std::string DescriptionOf(const std::string& Row) { return Row.substr(Row.find('|', Row.find('|') + 1) + 1); }

TEST_F(ClientProbe, ConnectsShowsTheDialogAndPrintsValues) {
  // Before any connect the probe reports state 0, the state that must come back after disconnect.
  ASSERT_TRUE(WaitServerState(0));
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  // Three lookups in one write, the last naming an unknown group; its error line is awaited as the
  // sign that the two before it have been answered.
  probe->Send("pref \"WOL Configuration\" UDPPort\npref \"Mailbox Configuration\" AuthPassword\npref Nothing X\n");
  ASSERT_TRUE(probe->WaitFor("error pref")) << probe->Output();
  // The password value prints as "(hidden)" instead of its content.
  EXPECT_EQ(probe->Lines("value "), (std::vector<std::string>{"value 9", "value (hidden)"}));
  EXPECT_EQ(probe->Lines("error pref"),
            std::vector<std::string>{"error pref 'Nothing' preferences group was not found."});

  probe->Send("preferences\n");
  ASSERT_TRUE(Wait("window:PreferencesForm", {"title=Preferences"})) << probe->Output();
  // Esc closes the dialog, and the probe then prints the result the dialog returned.
  EXPECT_EQ(uidrive::Send(Folder(), "key PreferencesForm:NavBar Esc"), "ok");
  ASSERT_TRUE(probe->WaitFor("result 2")) << probe->Output();

  probe->Send("disconnect\n");
  EXPECT_TRUE(WaitServerState(0));
}

// The create-database dialog: a name that is no file name keeps OK off; a
// location and a name with blanks give the trimmed path, and the server then
// makes that database in its folder.
TEST_F(ClientProbe, TheCreateDatabaseDialogNamesADatabaseThatTheServerMakes) {
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  probe->Send("create-database\n");
  ASSERT_TRUE(Wait("window:SelectDatabaseForm", {"title=Create Database"})) << probe->Output();
  // The location is sent with blanks around it; the printed path below shows them trimmed.
  EXPECT_EQ(uidrive::Send(Folder(), "text SelectDatabaseForm:edDBLocation \" C:\\\\Data \""), "ok");
  // A name with '*' is no file name, so OK must turn disabled.
  EXPECT_EQ(uidrive::Send(Folder(), "text SelectDatabaseForm:edDBName a*b"), "ok");
  EXPECT_TRUE(Wait("widget:SelectDatabaseForm:btOk", {"enabled=false"}));
  EXPECT_EQ(uidrive::Send(Folder(), "text SelectDatabaseForm:edDBName \" Archive \""), "ok");
  ASSERT_TRUE(Wait("widget:SelectDatabaseForm:btOk", {"enabled=true"}));
  EXPECT_EQ(uidrive::Send(Folder(), "click SelectDatabaseForm:btOk"), "ok");
  ASSERT_TRUE(probe->WaitFor("result 1")) << probe->Output();
  EXPECT_EQ(probe->Lines("name "), std::vector<std::string>{"name Archive path C:\\Data\\Archive"});
  // C:\Data\Archive on the simulated machine lies under ADMIN's drives/C, where the server must
  // write DBInfo.db.
  const fs::path info = net.Root("ADMIN") / "drives" / "C" / "Data" / "Archive" / "DBInfo.db";
  // Polls every 50ms for up to 30s; the check after the loop reports either outcome.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(info) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(info)) << probe->Output();
}

}  // namespace

namespace {

TEST_F(ClientProbe, TheLogPaneShowsTheServersLogAsATreeAndClearsItAfterTheQuestion) {
  ASSERT_TRUE(WaitServerState(0));
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  // Nothing is stored for the log pane before it is first shown.
  ASSERT_FALSE(StoredDisplayType());
  probe->Send("show ApplicationLog\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  ASSERT_TRUE(Wait("widget:ClientProbeHost:cbAppLogSource", {"current=Server"}));

  // A second client runs the server's test command, which writes the entries the pane must show.
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  fake.Send("connect\ncall GetOperationsManager RunTest\n");
  ASSERT_TRUE(fake.WaitFor("reply RunTest")) << fake.Output();
  // The test command with its two children, once it has ended.
  std::vector<std::string> rows;
  // Looks for the test command's top row followed by exactly two depth-1 rows and then the end or
  // another top row; rows keeps the last read for the failure message.
  ASSERT_TRUE(WaitRows([&](const std::vector<std::string>& Rows) {
    rows = Rows;
    for (std::size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].rfind("0|Server Test Command|Processed: 2 items", 0) == 0)
        return i + 2 < Rows.size() && Rows[i + 1].rfind("1|", 0) == 0 && Rows[i + 2].rfind("1|", 0) == 0 &&
               (i + 3 == Rows.size() || IsTop(Rows[i + 3]));
    return false;
  })) << ::testing::PrintToString(rows);
  // The newest operation is focused and its description shown.
  const std::vector<std::string> top = TopRows(rows);
  // The test command must be the first top row, which is the newest operation.
  EXPECT_EQ(TitleOf(top.front()), "Server Test Command") << ::testing::PrintToString(rows);
  EXPECT_TRUE(Wait("widget:ClientProbeHost:tvLog", {"current=" + TitleOf(top.front())}));
  EXPECT_TRUE(Wait("widget:ClientProbeHost:memDetailedMessage", {"text=" + DescriptionOf(top.front())}));

  // The configure action opens preferences on the Application Log page; Esc closes it, and the
  // wait for the window to go confirms that.
  ASSERT_EQ(uidrive::Send(Folder(), "action ClientProbeHost:aiConfigureAppLog"), "ok");
  ASSERT_TRUE(Wait("widget:PreferencesForm:NavBar", {"current~Application Log"}));
  ASSERT_EQ(uidrive::Send(Folder(), "key PreferencesForm:NavBar Esc"), "ok");
  ASSERT_TRUE(Wait("window:PreferencesForm", {}, true));

  // After No the server's log must be intact: the fake client's mirror still has at least three
  // nodes and the pane's rows are unchanged.
  ASSERT_TRUE(Clear("Server", "No"));
  // The GetUsedNodesIDs reply is awaited as the mark that the mirrored nodes have been printed
  // before it.
  fake.Send("keep serverlog GetLogManager GetLogModel\nmirror serverlog log\ncall GetNetworkManager GetUsedNodesIDs\n");
  ASSERT_TRUE(fake.WaitFor("reply GetUsedNodesIDs")) << fake.Output();
  EXPECT_GE(fake.Count("\nnode "), 3) << fake.Output();
  EXPECT_EQ(LogRows(), rows);

  ASSERT_TRUE(Clear("Server", "Yes"));
  // The server's log holds only the clearing's own entry, and so does the
  // tree once the server tells.
  ASSERT_TRUE(WaitRows([](const std::vector<std::string>& Rows) {
    return Rows == std::vector<std::string>{"0|Clear Log|The operation was completed successfully."};
  })) << ::testing::PrintToString(LogRows());
  // Only output after this point is read, so node lines from the earlier mirror don't count; the
  // count of 2 waits for the second reply.
  const std::size_t before = fake.Output().size();
  fake.Send("mirror serverlog log\ncall GetNetworkManager GetUsedNodesIDs\n");
  ASSERT_TRUE(fake.WaitFor("reply GetUsedNodesIDs", 2)) << fake.Output();
  const std::string after = fake.Output().substr(before);
  std::size_t nodes = 0;
  // Counts every "node " in the new output; a single one means the log holds only the clearing's
  // entry.
  for (std::size_t at = after.find("node "); at != std::string::npos; at = after.find("node ", at + 1)) ++nodes;
  EXPECT_EQ(nodes, 1u) << after;
  EXPECT_NE(after.find("Clear Log"), std::string::npos) << after;
  EXPECT_TRUE(Wait("widget:ClientProbeHost:memDetailedMessage", {"text=The operation was completed successfully."}));
}

TEST_F(ClientProbe, TheLogPanesClientChoiceIsStoredAtOnceAndClearsTheClientsLog) {
  probe->Send("show ApplicationLog\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  ASSERT_TRUE(Wait("widget:ClientProbeHost:cbAppLogSource", {"current=Server"}));
  // Not connected: the server's side is empty.
  EXPECT_TRUE(LogRows().empty());
  ASSERT_EQ(uidrive::Send(Folder(), "select ClientProbeHost:cbAppLogSource Client"), "ok");
  ASSERT_TRUE(Wait("widget:ClientProbeHost:cbAppLogSource", {"current=Client"}));
  // Choosing Client stores DisplayType 1 at once, with no restart needed.
  EXPECT_EQ(StoredDisplayType(), 1);

  // A clearing leaves its own success, one entry that names it.
  const auto onlyTheClearing = [](const std::vector<std::string>& Rows) {
    return Rows.size() == 1 && Rows[0].rfind("0|Clear Log|", 0) == 0;
  };
  ASSERT_TRUE(Clear("Client", "Yes"));
  ASSERT_TRUE(WaitRows(onlyTheClearing)) << ::testing::PrintToString(LogRows());
  // The rows are kept with their ids, so the restart is compared entry for entry.
  const std::vector<std::string> first = LogRows(true);

  // The next start shows the client's log from its table.
  probe->Finish();
  ShowEntriesOfEveryDate();
  StartProbe();
  probe->Send("show ApplicationLog\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  // The stored DisplayType makes the new start open on Client.
  ASSERT_TRUE(Wait("widget:ClientProbeHost:cbAppLogSource", {"current=Client"}));
  ASSERT_TRUE(WaitRows([&](const std::vector<std::string>& Rows) { return Rows == first; }, true))
      << ::testing::PrintToString(LogRows(true)) << " " << ::testing::PrintToString(first);

  ASSERT_TRUE(Clear("Client", "No"));
  // A No answer gives nothing to wait for, so a fixed pause lets a wrong clearing show before the
  // comparison.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(LogRows(true), first);
  ASSERT_TRUE(Clear("Client", "Yes"));
  // The earlier entry is gone from the tree and from the table.
  std::vector<std::string> second;
  ASSERT_TRUE(WaitRows(
      [&](const std::vector<std::string>& Rows) {
        second = Rows;
        // Comparing with ids tells the new Clear Log entry from the earlier one, which has the
        // same text.
        return Rows.size() == 1 && Rows != first && Rows[0].rfind("0|Clear Log|", 0) == 0;
      },
      true))
      << ::testing::PrintToString(LogRows(true));
  // One more start must show just the second clearing's entry, so the first is gone from the table
  // too.
  probe->Finish();
  StartProbe();
  probe->Send("show ApplicationLog\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  ASSERT_TRUE(WaitRows([&](const std::vector<std::string>& Rows) { return Rows == second; }, true))
      << ::testing::PrintToString(LogRows(true));
}

}  // namespace

namespace {

// The server's progress panel line, the busy state and the result cache's
// summary through the probe: a task without runs sums up to zeros, and an
// unknown line is refused.
TEST_F(ClientProbe, TheProgressPanelAndASummaryOfATaskWithoutRuns) {
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  probe->Send("show TaskManagement\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  // Connected and with no task running, the label saying so is visible.
  ASSERT_TRUE(Wait("widget:ClientProbeHost:lblNoRunningTasks", {"visible=true"})) << probe->Output();
  // A valid summary, a display-task, then a malformed summary whose error line is awaited as the
  // end of the three replies.
  probe->Send("summary 5\ndisplay-task 5 \"Lock the desks\"\nsummary x y\n");
  ASSERT_TRUE(probe->WaitFor("error summary")) << probe->Output();
  // A task with no runs gives exactly one summary line, all zeros.
  EXPECT_EQ(probe->Lines("summary "), (std::vector<std::string>{"summary 0 0.000000 0 0 0 0"}));
  EXPECT_EQ(probe->Lines("ok display-task").size(), 1u) << probe->Output();
}

}  // namespace

namespace {

// The results pane in the probe's window, connected (the result cache
// open): without a task it says so; the task handed to the display
// controller names the pane.
TEST_F(ClientProbe, TheResultsPaneFollowsTheDisplayedTask) {
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  probe->Send("show TaskExecutionResults\n");
  ASSERT_TRUE(probe->WaitFor("ok show")) << probe->Output();
  // Before any task is displayed the pane says no results are available.
  ASSERT_TRUE(Wait("widget:ClientProbeHost:lblResultsDescription", {"text=No results available"})) << probe->Output();
  probe->Send("display-task 5 \"Lock <b>the</b> desks\"\n");
  ASSERT_TRUE(probe->WaitFor("ok display-task")) << probe->Output();
  // The markup in the task name shows in the label as plain text.
  ASSERT_TRUE(Wait("widget:ClientProbeHost:lblResultsDescription",
                   {"text=Execution results for 'Lock <b>the</b> desks' task"}))
      << probe->Output();
  probe->Send("show TaskExecutionResults\n");
  // Showing the pane again is answered with a second "ok show", which the count of 2 waits for.
  ASSERT_TRUE(probe->WaitFor("ok show", 2)) << probe->Output();
}

}  // namespace
