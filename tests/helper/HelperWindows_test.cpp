// The countdown, the message window and the input-lock notice, read and
// clicked through the automation channel on an offscreen screen.
#include <QJsonArray>
#include <QRegularExpression>
#include <ctime>
#include <utility>
#include <vector>

#include "HelperHarness.h"

namespace {

using namespace std::chrono_literals;
using test::HelperHarness;
using test::HelperRun;

// The text for command type 128, which is also what is shown when -c is absent.
const QString kShutdownText =
    "The Shutdown operation is initiated by a network administrator. Please save all work in progress. Any "
    "unsaved changes will be lost.";

class HelperWindow : public ::testing::Test {
 protected:
  // TZ is fixed to UTC so the time shown can be compared through timegm. The runtime folder is
  // private to the harness and owner-only, and every state is journalled for Visible.
  HelperWindow() {
    harness_.SetEnv("TZ", "UTC");
    std::filesystem::path runtime = harness_.root() / "xdg";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    harness_.SetEnv("XDG_RUNTIME_DIR", runtime.string());
    harness_.KeepEveryState(STATE_JOURNAL_PATH);
  }
  ~HelperWindow() override { CloseHandle(event_); }

  std::unique_ptr<HelperRun> Start(const std::vector<std::string>& args) { return harness_.Start(args); }
  // The first state in which the window shows: what it showed before its
  // first tick, however soon that came.
  QJsonObject Visible(const HelperRun& run) {
    // Searches the journal rather than the latest state.json, so a first tick that comes quickly
    // cannot hide what was shown first.
    QJsonObject state = harness_.WaitFirstState(run.pid(), [](const QJsonObject& s) { return s["visible"].toBool(); });
    EXPECT_FALSE(state.isEmpty()) << "the window never became visible";
    return state;
  }
  // Sets the abort event and expects the window to be gone with 100 soon
  // after (about half a second; two allowed).
  void AbortAndExpect100(HelperRun& run) {
    // event_ is manual-reset. A test that starts another window afterwards must reset it, or that
    // window aborts at once.
    SetEvent(event_);
    test::Outcome outcome = run.Wait(2s);
    ASSERT_TRUE(outcome.exited) << "still running 2 s after the abort event";
    EXPECT_EQ(outcome.code, 100u);
    EXPECT_EQ(outcome.status, 100);
  }
  // The last state the process wrote. If there is none, an empty object, whose fields read as
  // false, 0 and "".
  QJsonObject FinalState(const HelperRun& run) { return harness_.State(run.pid()).value_or(QJsonObject()); }
  // Returns an empty object when no control has that id, which lets tests check that a control is
  // absent.
  static QJsonObject Control(const QJsonObject& state, int id) {
    for (const QJsonValue& c : state["controls"].toArray())
      if (c.toObject()["id"].toInt() == id) return c.toObject();
    return QJsonObject();
  }

  HelperHarness harness_;
  // Every window in these tests uses the id "X", which names this event.
  HANDLE event_ = harness_.CreateAbortEvent("X");
};

// With -t 2, the visible states show 2, 1 and 0 at ticks 0, 1 and 2. At tick 3 the window closes
// and exits with 0.
TEST_F(HelperWindow, CountdownRunsOutAfterItsTicks) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "2", "-c", "128"});
  QJsonObject state = Visible(*run);
  EXPECT_EQ(state["title"].toString(), "Dusklane");
  EXPECT_EQ(state["operation"].toString(), "WaitForTimeoutOperation");
  EXPECT_EQ(state["icon"].toString(), "warning");
  EXPECT_EQ(state["text"].toString(), kShutdownText);
  EXPECT_EQ(state["countdown"].toString(), "Time until Shutdown: 00:00:02");
  EXPECT_TRUE(state["controls"].toArray().isEmpty());
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 0u);
  EXPECT_EQ(outcome.status, 0);
  // Each line the window showed, of every state it had, with the tick it
  // came at: one line a tick, in order.
  std::vector<std::pair<int, QString>> shown;
  // Only visible states are kept, and consecutive repeats of the same line are dropped, so each
  // change appears once with the tick at which it came.
  for (const QJsonObject& s : harness_.States(run->pid()))
    if (s["visible"].toBool() && (shown.empty() || shown.back().second != s["countdown"].toString()))
      shown.emplace_back(s["ticks"].toInt(), s["countdown"].toString());
  EXPECT_EQ(shown, (std::vector<std::pair<int, QString>>{{0, "Time until Shutdown: 00:00:02"},
                                                         {1, "Time until Shutdown: 00:00:01"},
                                                         {2, "Time until Shutdown: 00:00:00"}}));
  QJsonObject last = FinalState(*run);
  EXPECT_EQ(last["ticks"].toInt(), 3);
  EXPECT_TRUE(last["closed"].toBool());
  EXPECT_FALSE(last["visible"].toBool());
}

struct CountdownCase {
  std::vector<std::string> options;
  QString textStart;
  QString countdown;
};

class CountdownTexts : public HelperWindow, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTexts, ShowTheActionAndTime) {
  std::vector<std::string> args{"-showWaitDlg", "-id", "X"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  auto run = Start(args);
  QJsonObject state = Visible(*run);
  EXPECT_TRUE(state["text"].toString().startsWith(GetParam().textStart)) << state["text"].toString().toStdString();
  EXPECT_EQ(state["countdown"].toString(), GetParam().countdown);
  AbortAndExpect100(*run);
}

// 3725 s is 1 h 2 min 5 s. With two -t options the last one wins. 4294967424 is 2^32 + 128, and it
// is not taken as 128, so it shows the blank action like 999 does. The order of -c and -t does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Options, CountdownTexts,
    ::testing::Values(
        CountdownCase{{"-t", "2", "-c", "133"},
                      "The Sleep operation is initiated by a network administrator. Please save all work in "
                      "progress. Any unsaved changes might be lost.",
                      "Time until Sleep: 00:00:02"},
        CountdownCase{{"-t", "2", "-c", "999"}, "The  operation is initiated", "Time left: 00:00:02"},
        CountdownCase{{"-t", "2", "-c", "4294967424"}, "The  operation is initiated", "Time left: 00:00:02"},
        CountdownCase{{"-t", "3725"}, kShutdownText, "Time until Shutdown: 01:02:05"},
        CountdownCase{{"-t", "5", "-t", "2"}, kShutdownText, "Time until Shutdown: 00:00:02"},
        CountdownCase{{"-c", "130", "-t", "60"}, "The Log Off operation", "Time until Log Off: 00:01:00"}),
    [](const ::testing::TestParamInfo<CountdownCase>& info) { return "Case" + std::to_string(info.index); });

// A timeout that is not a number still closes the window, with 0, after one tick.
TEST_F(HelperWindow, CountdownOfNoNumberClosesAfterOneTick) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "abc"});
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 0u);
  EXPECT_EQ(FinalState(*run)["ticks"].toInt(), 1);
}

class CountdownWithoutLimit : public HelperWindow, public ::testing::WithParamInterface<std::vector<std::string>> {};

// With no timeout or a negative one, there is no countdown line and no tick after 2.5 s. The
// window stays until the abort event.
TEST_P(CountdownWithoutLimit, StaysUntilTheAbortEvent) {
  std::vector<std::string> args{"-showWaitDlg", "-id", "X", "-c", "128"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  auto run = Start(args);
  EXPECT_EQ(Visible(*run)["countdown"].toString(), "");
  std::this_thread::sleep_for(2500ms);
  QJsonObject state = FinalState(*run);
  EXPECT_TRUE(state["visible"].toBool());
  EXPECT_FALSE(state["closed"].toBool());
  EXPECT_EQ(state["ticks"].toInt(), 0);
  AbortAndExpect100(*run);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, CountdownWithoutLimit,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-t", "-1"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? std::string("NoTime") : std::string("Negative");
                         });

// -a adds the Cancel button as control 1 and a sentence to the text. A click on a missing id is
// refused, and Cancel exits with 101.
TEST_F(HelperWindow, CountdownCancel) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "30", "-a"});
  QJsonObject state = Visible(*run);
  EXPECT_TRUE(state["text"].toString().endsWith(
      "\n\nYou can press Cancel to decline the operation, if required."));
  ASSERT_EQ(state["controls"].toArray().size(), 1);
  EXPECT_EQ(Control(state, 1)["kind"].toString(), "button");
  EXPECT_EQ(Control(state, 1)["text"].toString(), "&Cancel");
  EXPECT_EQ(harness_.Command(run->pid(), "click 2"), "error no control");
  EXPECT_EQ(harness_.Command(run->pid(), "click 1"), "ok");
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 101u);
  EXPECT_EQ(FinalState(*run)["exitCode"].toInt(), 101);
}

// -m adds a read-only scrolling edit (id 2) and its label (id 3). The text keeps its quotes and
// backslashes. Without -a there is no button, so there are exactly two controls.
TEST_F(HelperWindow, CountdownMessageBoxShowsTheArgumentExactly) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "30", "-m", "say \"hi\" C:\\Temp\\"});
  QJsonObject state = Visible(*run);
  ASSERT_EQ(state["controls"].toArray().size(), 2);
  EXPECT_EQ(Control(state, 3)["text"].toString(), "Message:");
  QJsonObject edit = Control(state, 2);
  EXPECT_EQ(edit["kind"].toString(), "edit");
  EXPECT_EQ(edit["text"].toString(), "say \"hi\" C:\\Temp\\");
  EXPECT_TRUE(edit["readOnly"].toBool());
  EXPECT_TRUE(edit["vScroll"].toBool());
  AbortAndExpect100(*run);
}

// "-a" is consumed as the message, so no Cancel button appears.
TEST_F(HelperWindow, CountdownMessageTakesTheNextArgumentWhateverItIs) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "30", "-m", "-a"});
  QJsonObject state = Visible(*run);
  EXPECT_EQ(Control(state, 2)["text"].toString(), "-a");
  EXPECT_TRUE(Control(state, 1).isEmpty());
  AbortAndExpect100(*run);
}

// The control channel accepts the system command, yet the window is still visible 300 ms later. An
// unknown command gets an error answer.
TEST_F(HelperWindow, CloseRequestsAreRefused) {
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "30"});
  Visible(*run);
  EXPECT_EQ(harness_.Command(run->pid(), "syscommand 61536"), "ok");
  EXPECT_EQ(harness_.Command(run->pid(), "bogus"), "error bad command");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(FinalState(*run)["visible"].toBool());
  AbortAndExpect100(*run);
}

// The message window shows the sender and its arrival time as dd.mm.yyyy hh:mm:ss in UTC, which
// must fall between the two clock readings. Without -t it never ticks and closes with 0 on OK.
TEST_F(HelperWindow, MessageWindow) {
  std::time_t before = std::time(nullptr);
  auto run = Start({"-showMsg", "-id", "X", "-s", "admin", "-m", "Hello"});
  QJsonObject state = Visible(*run);
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(state["operation"].toString(), "ShowMessageOperation");
  EXPECT_EQ(state["icon"].toString(), "information");
  QString header = state["text"].toString();
  QRegularExpressionMatch match =
      QRegularExpression(R"(^This message was received from 'admin' at (\d\d)\.(\d\d)\.(\d+) (\d\d):(\d\d):(\d\d)\.\n$)")
          .match(header);
  ASSERT_TRUE(match.hasMatch()) << header.toStdString();
  std::tm shown{};
  shown.tm_mday = match.captured(1).toInt();
  shown.tm_mon = match.captured(2).toInt() - 1;
  shown.tm_year = match.captured(3).toInt() - 1900;
  shown.tm_hour = match.captured(4).toInt();
  shown.tm_min = match.captured(5).toInt();
  shown.tm_sec = match.captured(6).toInt();
  std::time_t at = timegm(&shown);
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(state["countdown"].toString(), "");
  EXPECT_EQ(Control(state, 3)["text"].toString(), "Message:");
  EXPECT_EQ(Control(state, 2)["text"].toString(), "Hello");
  EXPECT_EQ(Control(state, 1)["text"].toString(), "&OK");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(FinalState(*run)["ticks"].toInt(), 0);
  EXPECT_EQ(harness_.Command(run->pid(), "click 1"), "ok");
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 0u);
  EXPECT_TRUE(FinalState(*run)["closed"].toBool());
}

// With -t 2 it shows the auto-close line and closes with 0 at tick 3, as the countdown does.
TEST_F(HelperWindow, MessageWindowClosesItself) {
  auto run = Start({"-showMsg", "-id", "X", "-t", "2", "-m", "bye"});
  EXPECT_EQ(Visible(*run)["countdown"].toString(), "This window will be automatically closed in: 00:00:02");
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 0u);
  EXPECT_EQ(FinalState(*run)["ticks"].toInt(), 3);
}

struct NoAutoCloseCase {
  std::vector<std::string> options;
  QString message;
};

class MessageWithoutAutoClose : public HelperWindow, public ::testing::WithParamInterface<NoAutoCloseCase> {};

TEST_P(MessageWithoutAutoClose, WaitsForOk) {
  std::vector<std::string> args{"-showMsg", "-id", "X"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  auto run = Start(args);
  QJsonObject state = Visible(*run);
  EXPECT_EQ(state["countdown"].toString(), "");
  EXPECT_EQ(Control(state, 2)["text"].toString(), GetParam().message);
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(FinalState(*run)["ticks"].toInt(), 0);
  EXPECT_EQ(harness_.Command(run->pid(), "click 1"), "ok");
  EXPECT_EQ(run->Wait().code, 0u);
}

// "-m -t" takes "-t" as the message, leaving no timeout. "-t -5" is negative. Neither one closes
// by itself.
INSTANTIATE_TEST_SUITE_P(Timeouts, MessageWithoutAutoClose,
                         ::testing::Values(NoAutoCloseCase{{"-m", "-t"}, "-t"},
                                           NoAutoCloseCase{{"-t", "-5", "-m", "x"}, "x"}),
                         [](const ::testing::TestParamInfo<NoAutoCloseCase>& info) {
                           return info.index == 0 ? std::string("TimeAsMessage") : std::string("NegativeTime");
                         });

// The sender and the message appear literally: % markers are not replaced and tags are not
// rendered.
TEST_F(HelperWindow, SenderIsPlainText) {
  auto run = Start({"-showMsg", "-id", "X", "-s", "%2 & 100%", "-m", "<b>bold</b> %1"});
  QJsonObject state = Visible(*run);
  EXPECT_TRUE(state["text"].toString().startsWith("This message was received from '%2 & 100%' at "))
      << state["text"].toString().toStdString();
  EXPECT_EQ(Control(state, 2)["text"].toString(), "<b>bold</b> %1");
  AbortAndExpect100(*run);
}

// An event set before the start ends the run with 100, without the window ever having been shown.
TEST_F(HelperWindow, AbortBeforeTheWindowIsShown) {
  SetEvent(event_);
  auto run = Start({"-showWaitDlg", "-id", "X", "-t", "30"});
  test::Outcome outcome = run->Wait();
  EXPECT_EQ(outcome.code, 100u);
  QJsonObject state = FinalState(*run);
  EXPECT_FALSE(state["shown"].toBool());
  EXPECT_TRUE(state["closed"].toBool());
}

TEST_F(HelperWindow, AbortWhileShown) {
  auto run = Start({"-showMsg", "-id", "X", "-m", "x"});
  EXPECT_TRUE(Visible(*run)["shown"].toBool());
  AbortAndExpect100(*run);
  EXPECT_EQ(FinalState(*run)["exitCode"].toInt(), 100);
}

// Both hooks are set, 14 then 13, before the notice is visible, and they are removed in reverse
// order on abort. Neither system command closes the notice.
TEST_F(HelperWindow, InputLockNotice) {
  auto run = Start({"-lockDevices", "-id", "X"});
  QJsonObject state = Visible(*run);
  EXPECT_EQ(harness_.PowerCallsText(), "SetWindowsHookExW(hook=14)=0;SetWindowsHookExW(hook=13)=0;");
  EXPECT_EQ(state["operation"].toString(), "LockDevicesOperation");
  EXPECT_EQ(state["text"].toString(),
            "Input devices on your workstation are locked. To unlock the workstation please contact network "
            "administrator.");
  EXPECT_EQ(state["icon"].toString(), "information");
  EXPECT_TRUE(state["controls"].toArray().isEmpty());
  EXPECT_EQ(harness_.Command(run->pid(), "syscommand 61536"), "ok");
  EXPECT_EQ(harness_.Command(run->pid(), "syscommand 61456"), "ok");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(FinalState(*run)["visible"].toBool());
  AbortAndExpect100(*run);
  EXPECT_EQ(harness_.PowerCallsText(),
            "SetWindowsHookExW(hook=14)=0;SetWindowsHookExW(hook=13)=0;UnhookWindowsHookEx(hook=13)=0;"
            "UnhookWindowsHookEx(hook=14)=0;");
}

// The pixel sizes expected at one DPI. fontHeight is negative in every case.
struct DpiCase {
  int dpi;
  int countdownWidth, messageWidth, fontHeight, margin, buttonWidth, buttonHeight, editHeight;
};

class WindowDpi : public HelperWindow, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(WindowDpi, SizesFollowTheScreen) {
  const DpiCase& c = GetParam();
  // This must come before any Start, since each Start copies the settings.
  harness_.SetDpi(c.dpi);
  auto check = [&](const std::vector<std::string>& args, int width) {
    auto run = Start(args);
    QJsonObject state = Visible(*run);
    SCOPED_TRACE(args[0] + " at " + std::to_string(c.dpi));
    EXPECT_EQ(state["dpiY"].toInt(), c.dpi);
    EXPECT_EQ(state["width"].toInt(), width);
    EXPECT_EQ(state["fontHeight"].toInt(), c.fontHeight);
    EXPECT_EQ(state["margin"].toInt(), c.margin);
    // The screen is 1920x1080, so a centred window's left edge is 960 minus half its width, using
    // integer division.
    EXPECT_EQ(state["x"].toInt(), 960 - width / 2);
    EXPECT_EQ(state["y"].toInt(), 540 - state["height"].toInt() / 2);
    QJsonObject button = Control(state, 1);
    if (!button.isEmpty()) {
      EXPECT_EQ(button["width"].toInt(), c.buttonWidth);
      EXPECT_EQ(button["height"].toInt(), c.buttonHeight);
      // The button is right-aligned inside the margin.
      EXPECT_EQ(button["x"].toInt(), width - c.margin - c.buttonWidth);
      EXPECT_EQ(Control(state, 2)["height"].toInt(), c.editHeight);
    }
    if (c.dpi == 144 && args[0] == "-showWaitDlg") {
      // At 144 DPI: 960 - 525/2 = 960 - 262 = 698, and the button sits at 525 - 12 - 120 = 393.
      EXPECT_EQ(state["x"].toInt(), 698);
      EXPECT_EQ(button["x"].toInt(), 393);
    }
    AbortAndExpect100(*run);
    // The three runs share one manual-reset event, which stays set after each abort.
    ResetEvent(event_);
  };
  check({"-showWaitDlg", "-id", "X", "-a", "-m", "x", "-t", "30", "-c", "128"}, c.countdownWidth);
  check({"-showMsg", "-id", "X", "-m", "x", "-t", "30"}, c.messageWidth);
  // The input-lock notice has no controls, so only its frame and font sizes are checked, at the
  // countdown's width.
  check({"-lockDevices", "-id", "X"}, c.countdownWidth);
}

// The sizes grow with the DPI. For example, at 120 DPI the countdown width is 350 × 120 / 96 =
// 437.5, expected as 437, and at 144 DPI it is exactly 525.
INSTANTIATE_TEST_SUITE_P(Screens, WindowDpi,
                         ::testing::Values(DpiCase{96, 350, 400, -11, 8, 80, 24, 125},
                                           DpiCase{120, 437, 500, -17, 10, 100, 30, 156},
                                           DpiCase{144, 525, 600, -24, 12, 120, 36, 187}),
                         [](const ::testing::TestParamInfo<DpiCase>& info) {
                           return "Dpi" + std::to_string(info.param.dpi);
                         });

}  // namespace
