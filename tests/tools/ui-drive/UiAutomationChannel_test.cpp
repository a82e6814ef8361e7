// The automation channel end to end: ui-automation-probe runs offscreen
// with the channel on, and is read and driven through the client library
// and the ui-drive program.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "TestFolders.h"
#include "UiDriveClient.h"
#include "gtest/gtest.h"

// The parent's environment is copied into each child by Spawn.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The child's environment is Env followed by the parent's entries, minus the three variables the
// tests set themselves, so the child sees only the given values for those. argv[0] must be a path,
// since posix_spawn does no PATH search. The result is the pid, or -1 if spawning fails.
pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& Env, int OutFd = -1) {
  std::vector<std::string> entries(Env);
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // rfind(prefix, 0) == 0 is a starts-with test.
    if (entry.rfind("DUSKLANE_UI_AUTOMATION=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
      entries.push_back(entry);
  }
  std::vector<char*> envp, argv;
  // The char pointers point into entries and args, which are not resized afterwards and outlive
  // posix_spawn.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Args is copied because data() on a const string yields only const char*.
  std::vector<std::string> args(Args);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // When given, OutFd becomes the child's standard output.
  if (OutFd >= 0) posix_spawn_file_actions_adddup2(&actions, OutFd, 1);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// status stays -1 when the pipe could not be made or the child did not exit normally.
struct DriveRun {
  int status = -1;
  std::string output;
};

// Each test starts its own probe with its own channel folder, waits for its window, and kills it
// afterwards.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime_.path() / "xdg");
    // Qt expects a runtime directory that only its owner can reach.
    fs::permissions(runtime_.path() / "xdg", fs::perms::owner_all);
    pid_ = Spawn({PROBE_PATH}, {"DUSKLANE_UI_AUTOMATION=" + dir_.path().string(), "QT_QPA_PLATFORM=offscreen",
                                "XDG_RUNTIME_DIR=" + (runtime_.path() / "xdg").string()});
    ASSERT_GT(pid_, 0);
    // The probe makes its channel folder inside the root, named by its pid.
    folder_ = (dir_.path() / std::to_string(pid_)).string();
    // Seeing the tree in the state means the window is shown and the channel answers.
    ASSERT_TRUE(Wait("widget:tree", {})) << "the probe never showed its window";
  }
  void TearDown() override {
    if (pid_ > 0) {
      // After SIGKILL, waitpid reaps the child so no zombie remains.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // An absent reply becomes "no answer", which no expected answer equals.
  std::string Send(const std::string& line) { return uidrive::Send(folder_, line).value_or("no answer"); }
  bool Wait(const std::string& selector, const std::vector<std::string>& conditions, QJsonObject* match = nullptr,
            bool gone = false) {
    uidrive::Query query;
    // A bad selector fails the test but the wait still runs, with an empty query.
    EXPECT_TRUE(uidrive::ParseQuery(selector, conditions, query)) << selector;
    QJsonObject last;
    // The wait runs for up to 10 seconds. With gone set it waits for no match instead; the last
    // state seen is copied out in either case.
    const bool met = uidrive::Wait(folder_, query, 10s, gone, &last);
    if (match) *match = last;
    return met;
  }
  // An unreadable state gives an empty object.
  QJsonObject State() { return uidrive::ReadState(folder_).value_or(QJsonObject()); }
  // The probe's record, once the state has caught up with the last line.
  QJsonObject Record() {
    // Send returns only once the probe has handled "state", so the state read afterwards reflects
    // every earlier line.
    const std::string answer = Send("state");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return State()["probe"].toObject();
  }
  QJsonObject Widget(const std::string& path) {
    QJsonObject match;
    EXPECT_TRUE(Wait("widget:" + path, {}, &match)) << path;
    return match;
  }

  // ui-drive with these arguments: its exit status and output.
  DriveRun Drive(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{UI_DRIVE_PATH, "--dir", dir_.path().string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int out[2];
    // On pipe failure the returned DriveRun has status -1 and no output.
    if (pipe(out) != 0) return {};
    const pid_t pid = Spawn(args, {}, out[1]);
    // The parent closes its write end so that read sees end-of-file once ui-drive exits.
    close(out[1]);
    DriveRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit yields its code; death by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // dir_ is the channel root handed to the probe and to ui-drive; runtime_ holds the XDG runtime
  // directory.
  test::TempFolder dir_{"ui-automation"};
  test::TempFolder runtime_{"ui-automation-runtime"};
  pid_t pid_ = -1;
  std::string folder_;
};

TEST_F(Channel, FolderAndSocketAreTheOwnersOnlyAndTheStateHasItsKeys) {
  struct stat info {};
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  // The mask 07777 keeps permission and special bits and drops the file type.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((folder_ + "/control").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  QJsonObject state = State();
  for (const char* key : {"program", "pid", "serial", "windows", "messageBoxes", "trayIcons", "probe"})
    EXPECT_TRUE(state.contains(key)) << key;
  EXPECT_EQ(state["program"].toString(), "ui-automation-probe");
  EXPECT_EQ(state["pid"].toInt(), pid_);
  const QJsonObject window = state["windows"].toArray().first().toObject();
  EXPECT_EQ(window["name"].toString(), "probe");
  EXPECT_EQ(window["title"].toString(), "Channel probe");
  EXPECT_EQ(window["state"].toString(), "normal");
  EXPECT_FALSE(window["modal"].toBool());
  const QJsonArray actions = window["actions"].toArray();
  // There are exactly two actions: refresh and disabledAction, in the order the probe added them.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0].toObject()["name"].toString(), "refresh");
  EXPECT_EQ(actions[0].toObject()["text"].toString(), "Refresh");
  EXPECT_FALSE(actions[1].toObject()["enabled"].toBool());

  EXPECT_EQ(Widget("logo")["picture"].toString(), "PRODUCT_LOGO_24");
  EXPECT_EQ(Widget("agree")["text"].toString(), "I &agree");
  EXPECT_EQ(Widget("count")["maximum"].toInt(), 50);
  EXPECT_TRUE(Widget("fixed")["readOnly"].toBool());
  EXPECT_EQ(Widget("tabs")["current"].toString(), "First");

  // The tree: 100 top-level rows, the first 500 of 1,000 depth first.
  const QJsonObject tree = Widget("tree");
  EXPECT_EQ(tree["rowCount"].toInt(), 100);
  const QJsonArray rows = tree["rows"].toArray();
  // Each group takes 10 depth-first rows, so row 499 is the ninth item of group 49 (49 × 10 + 9):
  // "Item 49.8".
  ASSERT_EQ(rows.size(), 500);
  EXPECT_EQ(rows[0].toObject()["cells"].toArray(), QJsonArray({"Group 0", "0"}));
  EXPECT_EQ(rows[0].toObject()["depth"].toInt(), 0);
  EXPECT_FALSE(rows[0].toObject()["checked"].toBool());
  EXPECT_EQ(rows[1].toObject()["cells"].toArray(), QJsonArray({"Item 0.0", "0"}));
  EXPECT_EQ(rows[1].toObject()["depth"].toInt(), 1);
  // rows[10] is Group 1, an odd group, so it is checked.
  EXPECT_TRUE(rows[10].toObject()["checked"].toBool());
  EXPECT_EQ(rows[499].toObject()["cells"].toArray()[0].toString(), "Item 49.8");
}

TEST_F(Channel, APasswordEditIsNeverWritten) {
  EXPECT_EQ(Send("text password \"new secret\""), "ok");
  // Record syncs the state after the edit, so the checks below see the new text, if it were
  // written.
  Record();
  const QJsonObject password = Widget("password");
  EXPECT_EQ(password["text"].toString(), "");
  EXPECT_TRUE(password["masked"].toBool());
  const std::string bytes = test::ReadFile(fs::path(folder_) / "state.json");
  // The raw file holds neither "initial secret" nor "new secret".
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
}

struct AnswerCase {
  const char* line;
  const char* answer;
};

// Each parameter runs in its own Channel fixture, with a fresh probe.
class ChannelAnswers : public Channel, public ::testing::WithParamInterface<AnswerCase> {};

// Answers must match exactly, including the error wording.
TEST_P(ChannelAnswers, AsDecided) { EXPECT_EQ(Send(GetParam().line), GetParam().answer) << GetParam().line; }

// Cases are named by index because the command lines are not valid test names. "#1000" is one past
// the tree's last depth-first row (0 to 999).
INSTANTIATE_TEST_SUITE_P(
    Verbs, ChannelAnswers,
    ::testing::Values(AnswerCase{"bogus", "error bad command"}, AnswerCase{"click", "error bad command"},
                      AnswerCase{"text \"open name", "error bad command"},
                      AnswerCase{"click nothing", "error no control"}, AnswerCase{"click name", "error no control"},
                      AnswerCase{"click disabled", "error disabled"},
                      AnswerCase{"click nowindow:hello", "error no control"},
                      AnswerCase{"click \"Channel probe:hello\"", "ok"}, AnswerCase{"text fixed x", "error read-only"},
                      AnswerCase{"text agree x", "error no control"}, AnswerCase{"check agree 2", "error bad command"},
                      AnswerCase{"check name 1", "error no control"}, AnswerCase{"select choice Purple", "error no item"},
                      AnswerCase{"select tree #1000", "error no item"},
                      AnswerCase{"select tree \"Group 1>Item 9.9\"", "error no item"},
                      AnswerCase{"action nothing", "error no control"},
                      AnswerCase{"action disabledAction", "error disabled"},
                      AnswerCase{"key name Bogus+Key", "error bad command"},
                      AnswerCase{"close nowindow", "error no window"}, AnswerCase{"answer Yes", "error no window"},
                      AnswerCase{"screenshot ../shot", "error bad command"},
                      AnswerCase{"screenshot a/b", "error bad command"},
                      AnswerCase{"context name x", "error no control"},
                      AnswerCase{"hover", "error bad command"}, AnswerCase{"hover nothing", "error no control"},
                      AnswerCase{"drag tree \"Item 1.1\" target Inbox move", "error bad command"},
                      AnswerCase{"echo \"a b\" \\c", "ok a b|\\c"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Channel, ControlsTakeWhatAUserWouldDo) {
  // "window:widget" addresses a widget within a named window.
  EXPECT_EQ(Send("click probe:hello"), "ok");
  EXPECT_EQ(Send("text name \"Front desk\""), "ok");
  EXPECT_EQ(Send("check agree 1"), "ok");
  EXPECT_EQ(Send("select choice Blue"), "ok");
  EXPECT_EQ(Send("select tabs Second"), "ok");
  EXPECT_EQ(Send("text count 42"), "ok");
  EXPECT_EQ(Send("select tree \"Group 3>Item 3.4\""), "ok");
  EXPECT_EQ(Send("action refresh"), "ok");
  // "-" gives no widget, so the key goes to the window and its F5 shortcut; with "action refresh",
  // refreshed becomes 2.
  EXPECT_EQ(Send("key - F5"), "ok");
  QJsonObject record = Record();
  EXPECT_EQ(record["clicks"].toInt(), 1);
  EXPECT_EQ(record["refreshed"].toInt(), 2);
  EXPECT_EQ(Widget("name")["text"].toString(), "Front desk");
  EXPECT_TRUE(Widget("agree")["checked"].toBool());
  EXPECT_EQ(Widget("choice")["current"].toString(), "Blue");
  EXPECT_EQ(Widget("tabs")["current"].toString(), "Second");
  EXPECT_EQ(Widget("count")["value"].toInt(), 42);
  EXPECT_EQ(Widget("tree")["current"].toString(), "Group 3>Item 3.4");
  EXPECT_EQ(Send("select agenda 12:00"), "ok");
  // Agenda rows are indexed 0 to 2, so #3 is past the end.
  EXPECT_EQ(Send("select agenda #3"), "error no item");
  // Depth-first, #12 is Group 1 (10), Item 1.0 (11), then Item 1.1 (12).
  EXPECT_EQ(Send("select tree #12"), "ok");
  EXPECT_EQ(Send("check agree 0"), "ok");
  Record();
  EXPECT_EQ(Widget("tree")["current"].toString(), "Group 1>Item 1.1");
  const QJsonObject agenda = Widget("agenda");
  EXPECT_EQ(agenda["current"].toString(), "12:00");
  EXPECT_EQ(agenda["rowCount"].toInt(), 3);
  EXPECT_EQ(agenda["rows"].toArray()[2].toObject()["cells"].toArray(), QJsonArray({"18:00", "Wake"}));
  EXPECT_FALSE(Widget("agree")["checked"].toBool());
}

TEST_F(Channel, AClickThatOpensAModalDialogAnswersAtOnce) {
  // "ok" arrives even though the click handler is still blocked in exec.
  EXPECT_EQ(Send("click openDialog"), "ok");
  QJsonObject dialog;
  ASSERT_TRUE(Wait("window:settings", {"modal=true", "title=Settings"}, &dialog));
  EXPECT_EQ(Widget("settings:lblTitle")["text"].toString(), "Connection settings");
  // Without a window the modal one is meant.
  EXPECT_EQ(Send("text server alpha"), "ok");
  EXPECT_EQ(Send("key - Esc"), "ok");
  ASSERT_TRUE(Wait("window:settings", {}, nullptr, true));
  // Esc closes the dialog with 2.
  EXPECT_EQ(Record()["dialogResult"].toInt(), 2) << "mrCancel";

  EXPECT_EQ(Send("click openDialog"), "ok");
  // "text=" matches an empty edit; the dialog is built anew on each click, so "alpha" is gone.
  ASSERT_TRUE(Wait("widget:settings:server", {"text="}));
  EXPECT_EQ(Send("click btOk"), "ok");
  ASSERT_TRUE(Wait("window:settings", {}, nullptr, true));
  EXPECT_EQ(Record()["dialogResult"].toInt(), 1) << "mrOk";

  EXPECT_EQ(Send("click openDialog"), "ok");
  ASSERT_TRUE(Wait("window:settings", {}));
  // Alt+F4 also closes the dialog with 2.
  EXPECT_EQ(Send("key - Alt+F4"), "ok");
  ASSERT_TRUE(Wait("window:settings", {}, nullptr, true));
  EXPECT_EQ(Record()["dialogResult"].toInt(), 2) << "mrCancel";
}

TEST_F(Channel, MessageBoxesAreReadAndAnswered) {
  EXPECT_EQ(Send("click askButton"), "ok");
  QJsonObject box;
  // "box" selects message boxes, which the state lists apart from windows.
  ASSERT_TRUE(Wait("box", {"title=Confirm"}, &box));
  EXPECT_EQ(box["text"].toString(), "Remove the machine?");
  EXPECT_EQ(box["icon"].toString(), "question");
  EXPECT_EQ(box["default"].toString(), "No");
  EXPECT_EQ(box["details"].toString(), "PC31 is switched off.");
  const QJsonArray buttons = box["buttons"].toArray();
  EXPECT_TRUE(buttons.contains("Yes") && buttons.contains("No")) << QJsonDocument(buttons).toJson().constData();
  // Maybe is not one of the box's buttons.
  EXPECT_EQ(Send("answer Maybe"), "error no control");
  EXPECT_EQ(Send("answer No"), "ok");
  ASSERT_TRUE(Wait("box", {}, nullptr, true));
  EXPECT_EQ(Record()["answer"].toString(), "No");

  EXPECT_EQ(Send("click ownBoxButton"), "ok");
  // The window= condition singles out the client's own form.
  ASSERT_TRUE(Wait("box", {"window=MessageBoxWithDetailsForm"}, &box));
  EXPECT_EQ(box["title"].toString(), "Server unreachable");
  EXPECT_EQ(box["text"].toString(), "The server does not answer.");
  EXPECT_EQ(box["icon"].toString(), "BASEAPP_WarningMsg_32");
  EXPECT_EQ(box["default"].toString(), "Retry");
  EXPECT_EQ(box["details"].toString(), "Connection refused");
  // The client's box lists a "Show Details" button ahead of its answer buttons.
  EXPECT_EQ(box["buttons"].toArray(), QJsonArray({"Show Details", "Retry", "Abort"}));
  EXPECT_EQ(Send("answer Abort"), "ok");
  ASSERT_TRUE(Wait("box", {}, nullptr, true));
  EXPECT_EQ(Record()["answer"].toString(), "Abort");
}

TEST_F(Channel, HoverShowsAScreenTipAsAWindowAndAPlainToolTipIsNone) {
  // The plain tip shows, but is no window of the state.
  EXPECT_EQ(Send("hover web"), "ok");
  // The "state" line syncs the state after the hover.
  EXPECT_EQ(Send("state").rfind("ok", 0), 0u);
  const QJsonArray windows = State()["windows"].toArray();
  // The plain tool tip adds no window; only the probe's is listed.
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0].toObject()["name"].toString(), "probe");
  EXPECT_EQ(Send("hover hello"), "ok");
  // The screen tip appears as its own window, whose header and description labels carry the tip's
  // texts.
  ASSERT_TRUE(Wait("widget:dxScreenTipWindow:lblHeader", {"text=Hello"}));
  EXPECT_TRUE(Wait("widget:dxScreenTipWindow:lblDescription", {"text=Says hello back."}));
}

TEST_F(Channel, AContextMenuOpensOnTheItemAndTakesItsAction) {
  EXPECT_EQ(Send("context tree \"Group 1>Item 1.2\""), "ok");
  QJsonObject menu;
  ASSERT_TRUE(Wait("window:QMenu", {}, &menu));
  const QJsonArray actions = menu["actions"].toArray();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0].toObject()["name"].toString(), "openItem");
  EXPECT_EQ(actions[1].toObject()["text"].toString(), "Delete");
  // Delete has no object name, so it is matched by its text.
  EXPECT_EQ(Send("action Delete"), "ok");
  ASSERT_TRUE(Wait("window:QMenu", {}, nullptr, true));
  // Opening the menu on an item made it current, and the handler records that item.
  EXPECT_EQ(Record()["menuChoice"].toString(), "Delete Item 1.2");

  // A bare item text finds the row without its group path.
  EXPECT_EQ(Send("context tree \"Item 4.1\""), "ok");
  ASSERT_TRUE(Wait("window:QMenu", {}));
  EXPECT_EQ(Send("key - Esc"), "ok");
  ASSERT_TRUE(Wait("window:QMenu", {}, nullptr, true));
  EXPECT_EQ(Record()["menuChoice"].toString(), "none Item 4.1");
}

TEST_F(Channel, ADragCopiesWithCtrlAndOtherwiseMoves) {
  // Group 2 starts at row 20, so Item 2.3 is row 24. A copy leaves it there; after a move, Item
  // 2.4 moves up into row 24.
  EXPECT_EQ(Send("drag tree \"Item 2.3\" target Inbox copy"), "ok");
  EXPECT_EQ(Record()["dropped"].toString(), "Item 2.3 copy");
  EXPECT_TRUE(Wait("widget:tree", {"rows.24.cells.0=Item 2.3"}));
  EXPECT_EQ(Send("drag tree \"Item 2.3\" target Inbox"), "ok");
  EXPECT_EQ(Record()["dropped"].toString(), "Item 2.3 move");
  EXPECT_TRUE(Wait("widget:tree", {"rows.24.cells.0=Item 2.4"}));
}

// Ctrl and clicks build a selection; a drag from one of its rows carries
// them all, and "" aims at the empty space below a view's rows.
TEST_F(Channel, ADragFromASelectionCarriesItAllAndMayEndOnEmptySpace) {
  EXPECT_EQ(Send("select tree \"Item 3.1\""), "ok");
  EXPECT_EQ(Send("select tree \"Item 3.4\" add"), "ok");
  // "more" is not a selection mode the channel knows.
  EXPECT_EQ(Send("select tree \"Item 3.4\" more"), "error bad command");
  // The drop list allows only single selection, so "add" is refused.
  EXPECT_EQ(Send("select target Inbox add"), "error single selection");
  EXPECT_EQ(Send("select tree \"Item X\" add"), "error no item");
  // The row added last becomes current.
  EXPECT_TRUE(Wait("widget:tree", {"current=Group 3>Item 3.4"}));
  EXPECT_EQ(Send("drag tree \"Item 3.4\" target \"\" copy"), "ok");
  EXPECT_EQ(Record()["dropped"].toString(), "Item 3.1+Item 3.4 copy on space");
  // A row outside the selection drags alone and selects itself.
  EXPECT_EQ(Send("drag tree \"Item 3.6\" target Inbox copy"), "ok");
  EXPECT_EQ(Record()["dropped"].toString(), "Item 3.6 copy");
  // The tree's rows fill it: no empty space to aim at.
  EXPECT_EQ(Send("drag tree \"Item 3.6\" tree \"\""), "error no item");
}

TEST_F(Channel, ScreenshotsAndWebAddressesStayInTheFolderAndTheState) {
  EXPECT_EQ(Send("screenshot main"), "ok");
  const std::string png = test::ReadFile(fs::path(folder_) / "main.png");
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of a PNG signature are "PNG".
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // A screenshot of a window that does not exist is refused.
  EXPECT_EQ(Send("screenshot other nowindow"), "error no window");

  EXPECT_EQ(Send("click web"), "ok");
  Record();
  // The opened address is recorded in the state.
  EXPECT_EQ(State()["openedAddresses"].toArray(), QJsonArray({"https://127.0.0.1/help/index.html"}));
}

// Exit codes: 0 for an "ok" answer or a met wait, 1 for an error answer or a timed-out wait, 2
// when no matching probe is found.
TEST_F(Channel, UiDriveExitsWithTheOutcome) {
  const std::string pid = std::to_string(pid_);
  EXPECT_EQ(Drive({"--pid", pid, "send", "click hello"}).status, 0);
  // Separate arguments are joined into one line, and the answer is printed with a newline.
  DriveRun failed = Drive({"--pid", pid, "send", "click", "no such"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, "error no control\n");
  // --program finds the probe by program name; "two words" stays one argument.
  EXPECT_EQ(Drive({"--program", "ui-automation-probe", "send", "text", "name", "two words"}).status, 0);
  DriveRun waited = Drive({"--program", "ui-automation-probe", "wait", "widget:name", "text=two words"});
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(waited.output)).object()["path"].toString(), "name");
  // After 0.3 seconds with the condition unmet, ui-drive prints the last state it saw and exits
  // with 1.
  DriveRun timedOut = Drive({"--pid", pid, "--timeout", "0.3", "wait", "widget:name", "text~three"});
  EXPECT_EQ(timedOut.status, 1);
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(timedOut.output)).object().contains("windows"));
  // No box is open, so wait-gone succeeds at once.
  EXPECT_EQ(Drive({"--pid", pid, "wait-gone", "box"}).status, 0);
  // pid 1 is not a probe with a channel folder, so ui-drive finds nothing.
  EXPECT_EQ(Drive({"--pid", "1", "--timeout", "0.3", "send", "state"}).status, 2);
  EXPECT_EQ(Drive({"--program", "Nothing.exe", "--timeout", "0.3", "send", "state"}).status, 2);
}

}  // namespace
