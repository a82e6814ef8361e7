// The module's operations and helper processes through the test host. Each
// case is a CTest test of its own: the fixed 5 s grace, 1 s close and 10.5 s
// stop make them slow, so they run side by side.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "ModuleHostRun.h"

using moduletest::Between;
using moduletest::Helper;
using moduletest::HostRun;

namespace {

// Sessions 0 and 3 without a user, 1 user1, 2 user2, and the listener.
const std::string kMachine = "seed user1\nseed user2\nseed-row 3\ninit\n";

// Builds a query and an execute with the same head, so the session is announced before it runs;
// for code 128, session "S1" and context 10 the head is "128 1 10 \"\" S1 ", then the parameters.
// An execute whose session was never queried is answered with an error, as the exports test's
// table shows.
std::string Command(int code, const std::string& session, const std::string& parameters, int context = 10) {
  const std::string head = std::to_string(code) + " 1 " + std::to_string(context) + " \"\" " + session + " ";
  return "query " + head + parameters + "\nexecute " + head + parameters + "\n";
}

// Sends code 251 with the session in quotes, so an empty session stays one empty argument, and the
// code to abort last; the default context 50 is the one the abort's progress lines carry.
std::string Abort(const std::string& session, const std::string& code, int context = 50) {
  return "execute 251 1 " + std::to_string(context) + " \"\" \"" + session + "\" " + code + "\n";
}

// The launch lines' command lines, with the event id cut off.
std::vector<std::string> CommandLines(const HostRun& run) {
  std::vector<std::string> lines;
  for (const auto& fields : run.Launches()) {
    std::string line = fields.at(7);
    // rfind gives npos when no " -id " is present, and substr then keeps the whole command line.
    line = line.substr(0, line.rfind(" -id "));
    lines.push_back(fields.at(2) + " " + fields.at(3) + " " + fields.at(5) + " " + line);
  }
  return lines;
}

// The process state is the character two places after the last ')', since the command name in
// parentheses may itself contain one; a zombie ('Z') has ended and only waits to be reaped, so it
// counts as not alive.
bool Alive(pid_t pid) {
  std::string status = "/proc/" + std::to_string(pid) + "/stat";
  struct stat info {};
  // A missing /proc entry means the process is gone, and its file is then never read.
  if (::stat(status.c_str(), &info) != 0) return false;
  std::string text = test::ReadFile(status);
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Polls every 10 ms for up to 500 rounds, about 5 s, before giving the last answer.
bool Ended(pid_t pid) {
  for (int i = 0; i < 500 && Alive(pid); ++i) ::usleep(10000);
  return !Alive(pid);
}

}  // namespace

// For each action the test checks who gets a helper, with what command line, and which power call
// the helpers make; log off and lock run in each user's session, while the countdown actions add a
// service helper in session 0 that carries them out.
TEST(ModuleHelpers, ActionsLaunchTheHelperWhereTheyBelong) {
  struct Case {
    const char* name;
    int code;
    std::string parameters;
    std::vector<std::string> lines;
    std::string power;  // a part of the one power.log line expected ("" none)
    std::string call;   // the power.log call to wait for
  };
  const Case cases[] = {
      {"shutdown", 128, "3 -1 -1 0 \"\" 0",
       {"1 user1 user Nimbrel.exe -showWaitDlg -a -t 3 -c 128", "2 user2 user Nimbrel.exe -showWaitDlg -a -t 3 -c 128",
        "0 root service Nimbrel.exe -shutdown"},
       "\tExitWindowsEx\tflags=1 ", "ExitWindowsEx"},
      {"restart", 129, "3 -1 0 -1 Save -1",
       {"1 user1 user Nimbrel.exe -showWaitDlg -m \"Save\" -t 3 -c 129",
        "2 user2 user Nimbrel.exe -showWaitDlg -m \"Save\" -t 3 -c 129", "0 root service Nimbrel.exe -reboot -f"},
       "\tExitWindowsEx\tflags=6 ", "ExitWindowsEx"},
      {"log off", 130, "0 0 0 0 \"\"",
       {"1 user1 user Nimbrel.exe -logoff", "2 user2 user Nimbrel.exe -logoff"}, "\tExitWindowsEx\tflags=0 ", "ExitWindowsEx"},
      {"lock workstation", 134, "0 0 0 0 \"\"",
       {"1 user1 user Nimbrel.exe -lockWorkstation", "2 user2 user Nimbrel.exe -lockWorkstation"}, "\tLockWorkStation\t", "LockWorkStation"},
      {"hibernate", 132, "3 -1 -1 0 \"\" 0",
       {"1 user1 user Nimbrel.exe -showWaitDlg -a -t 3 -c 132", "2 user2 user Nimbrel.exe -showWaitDlg -a -t 3 -c 132",
        "0 root service Nimbrel.exe -hibernate"},
       "\tSetSuspendState\thibernate=1 force=0 wakeupEventsDisabled=1", "SetSuspendState"},
      {"sleep", 133, "3 -1 -1 0 \"\" 0",
       {"1 user1 user Nimbrel.exe -showWaitDlg -a -t 3 -c 133", "2 user2 user Nimbrel.exe -showWaitDlg -a -t 3 -c 133",
        "0 root service Nimbrel.exe -sleep"},
       "\tSetSuspendState\thibernate=0 force=0 wakeupEventsDisabled=1", "SetSuspendState"},
      {"message", 135, "3 adm Hello",
       {"1 user1 user Nimbrel.exe -showMsg -m \"Hello\" -s \"adm\" -t 3 -c 135",
        "2 user2 user Nimbrel.exe -showMsg -m \"Hello\" -s \"adm\" -t 3 -c 135"},
       "", ""},
  };
  // One action per helper that carries it out.
  auto helpers = [](int code) -> std::size_t { return (code == 130 || code == 134) ? 2 : 1; };
  std::vector<std::unique_ptr<HostRun>> runs;
  for (const Case& c : cases) {
    // Helper::Real runs the real helper, whose system calls are recorded in power.log.
    runs.push_back(std::make_unique<HostRun>(Helper::Real));
    // Until every helper's action (and a second more, for one too many), or
    // past the time.
    runs.back()->Start(kMachine + Command(c.code, "S1", c.parameters) +
                       (c.call.empty() ? "sleep 4500\n"
                                       : "wait-lines power.log " + c.call + " " + std::to_string(helpers(c.code)) +
                                             " 60000\nsleep 1000\n"));
  }
  const std::string account = [] {
    const char* user = std::getenv("USER");
    return std::string(user ? user : "");
  }();
  // Runs are waited for in case order, after all were started together.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    HostRun& run = *runs[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.Wait(), 0);
    // A session-0 line such as "0 svc service Nimbrel.exe -shutdown" becomes "0 root service
    // Nimbrel.exe -shutdown" below: the space search starts at index 2, past the session number,
    // so it finds the space after the account.
    std::vector<std::string> lines = CommandLines(run);
    // The service's account is the OS account the host runs as.
    for (std::string& line : lines)
      if (line.rfind("0 ", 0) == 0) line = "0 root" + line.substr(line.find(' ', 2));
    EXPECT_EQ(lines, c.lines) << run.Output();
    // Each launch goes to the desktop "winsta0\default" and runs the helper from the program
    // directory, whatever the session.
    for (const auto& fields : run.Launches()) {
      EXPECT_EQ(fields.at(4), "winsta0\\default");
      EXPECT_EQ(fields.at(6), (run.program() / "Nimbrel.exe").string());
    }
    // Only lines with a tab are call records; of them only the three action calls are counted, so
    // other recorded calls do not disturb the count.
    std::vector<std::string> power = run.FileLines("power.log", "\t");
    std::vector<std::string> actions;
    for (const std::string& line : power)
      if (line.find("ExitWindowsEx") != std::string::npos || line.find("SetSuspendState") != std::string::npos ||
          line.find("LockWorkStation") != std::string::npos)
        actions.push_back(line);
    // The message case starts no action, so no action call may appear.
    if (c.power.empty()) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    // Exactly one action per helper that carries it out: a repeated action would raise the count,
    // which is why the script waits one more second after the expected count.
    ASSERT_EQ(actions.size(), helpers(c.code)) << test::ReadFile(run.root() / "power.log");
    for (const std::string& action : actions) EXPECT_NE(action.find(c.power), std::string::npos) << action;
    if (c.code != 130 && c.code != 134) {
      // The countdown (3 s) and the 5 s grace come first; right after them
      // the module starts the helper that carries the action out. That
      // program's own start-up (long on a busy machine) is not the module's.
      const auto launches = run.Launches();
      // The first 24 characters of a power.log line hold its time, read by Between together with
      // the first launch's time field; the result is taken as milliseconds.
      long after = Between(launches.front().at(0), actions.front().substr(0, 24));
      long started = Between(launches.front().at(0), launches.back().at(0));
      // 3000 + 5000 - 200: the 3 s countdown and the 5 s grace, less 200 ms of slack.
      EXPECT_GT(after, 3000 + 5000 - 200);
      // The last launch is the service helper; it must start within 11 s of the first, leaving 3 s
      // after countdown and grace.
      EXPECT_LT(started, 3000 + 8000);
    }
    // No event line means no failure was logged for the run.
    EXPECT_TRUE(run.Lines("event ").empty()) << run.Output();
  }
}

// A user's log-off helper that is slower than another user's still logs
// that user off: the first one to end does not close the others.
TEST(ModuleHelpers, LogOffWaitsForEveryUsersHelper) {
  // Session 2's log-off stub is set to end later than session 1's, with code 0.
  HostRun run;
  run.Configure("-logoff.2=exit 0 2500\n");
  // The script ends once two end lines are in stub.log, so the run does not wait out a fixed time.
  ASSERT_EQ(run.Run(kMachine + Command(130, "S1", "0 0 0 0 \"\"") + "wait-lines stub.log \"end pid=\" 2 60000\n"),
            0);
  EXPECT_EQ(run.FileLines("stub.log", "end pid=").size(), 2u) << test::ReadFile(run.root() / "stub.log");
  // Both helpers end with code 0: the first to end did not close the slower one.
  EXPECT_EQ(run.FileLines("stub.log", " code=0").size(), 2u);
  EXPECT_TRUE(run.Lines("event ").empty()) << run.Output();
}

// A log-off helper that never ends is waited for only until the countdown
// plus a minute: then it is closed, the failure is logged, and the next
// log-off is no longer refused.
TEST(ModuleHelpers, AHelperThatNeverEndsIsClosedAMinuteAfterTheCountdown) {
  // Session 2's log-off stub ignores its event and never ends by itself.
  HostRun run;
  run.Configure("-logoff.2=ignore\n");
  // The 63 s sleep covers the zero countdown, the minute and 3 s of slack before a new log-off is
  // queried from S3.
  ASSERT_EQ(run.Run(kMachine + Command(130, "S1", "0 0 0 0 \"\"") + "sleep 63000\n" +
                    "query 130 1 12 \"\" S3 0 0 0 0 \"\"\n"),
            0);
  // Two answers: the first query's and the S3 query's, which must now be accepted with 0.
  auto queries = run.Lines("query 130 ->");
  ASSERT_EQ(queries.size(), 2u) << run.Output();
  EXPECT_NE(queries[1].find("-> 0"), std::string::npos) << queries[1];
  auto events = run.Lines("event ");
  ASSERT_EQ(events.size(), 1u) << run.Output();
  EXPECT_NE(events[0].find("code=0xD3003003 severity=2"), std::string::npos) << events[0];
  // atol reads the number after "start pid=", which is 10 characters long; each started stub, the
  // ignoring one included, must be gone.
  for (const std::string& line : run.FileLines("stub.log", "start pid="))
    EXPECT_TRUE(Ended(static_cast<pid_t>(std::atol(line.c_str() + 10)))) << line;
}

TEST(ModuleHelpers, WindowsVersionsChooseTheSessions) {
  struct Case {
    const char* windows;
    std::string extra;
    std::vector<std::string> lines;
    bool globalName;
  };
  const Case cases[] = {
      {"5.1", "seed-row 0 admin\n",
       {"0 admin user Nimbrel.exe -showMsg -m \"hi\" -s \"adm\" -t 2 -c 135",
        "1 user1 user Nimbrel.exe -showMsg -m \"hi\" -s \"adm\" -t 2 -c 135",
        "2 user2 user Nimbrel.exe -showMsg -m \"hi\" -s \"adm\" -t 2 -c 135"},
       true},
      {"5.0", "", {"0 service CreateProcessW Nimbrel.exe -showMsg -m \"hi\" -s \"adm\" -t 2 -c 135"}, true},
      {"4.0", "", {"0 service CreateProcessW Nimbrel.exe -showMsg -m \"hi\" -s \"adm\" -t 2 -c 135"}, false},
  };
  std::vector<std::unique_ptr<HostRun>> runs;
  for (const Case& c : cases) {
    // Each case runs on a host with stub helpers that reports the case's Windows version.
    runs.push_back(std::make_unique<HostRun>(Helper::Stub, c.windows));
    // The extra row goes before kMachine so that session 0 has its user admin before init.
    runs.back()->Start(c.extra + kMachine + Command(135, "M1", "2 adm hi") + "sleep 3500\n");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].windows);
    HostRun& run = *runs[i];
    EXPECT_EQ(run.Wait(), 0);
    std::vector<std::string> lines;
    for (const auto& fields : run.Launches()) {
      // Service launches show field 1 in place of the account, which is where CreateProcessW
      // appears.
      std::string line = fields.at(7).substr(0, fields.at(7).rfind(" -id "));
      lines.push_back(fields.at(5) == "service" ? fields.at(2) + " service " + fields.at(1) + " " + line
                                                : fields.at(2) + " " + fields.at(3) + " user " + line);
    }
    EXPECT_EQ(lines, cases[i].lines) << run.Output();
    for (const std::string& line : run.FileLines("stub.log", "event pid="))
      EXPECT_EQ(line.find("name=Global\\") != std::string::npos, cases[i].globalName) << line;
    // Every stub found its event and was closed through it.
    EXPECT_EQ(run.FileLines("stub.log", " code=100").size(), cases[i].lines.size());
    EXPECT_TRUE(run.Lines("event ").empty()) << run.Output();
  }
}

// Session 1's window ends by itself after 300 ms with code 101, while session 2's ignores its
// event. The two runs differ only in the third parameter, -1 in allowed and 0 in forbidden.
TEST(ModuleHelpers, ACancelEndsTheCountdownForEveryoneUnlessCancelIsForbidden) {
  HostRun allowed, forbidden;
  const std::string stub = "-showWaitDlg.1=exit 101 300\n-showWaitDlg.2=ignore\n";
  allowed.Configure(stub);
  forbidden.Configure(stub);
  allowed.Start(kMachine + Command(128, "S1", "3 -1 -1 0 \"\" 0") + "sleep 9000\n");
  // The forbidden run ends once the shutdown helper is launched, within 20 s.
  forbidden.Start(kMachine + Command(128, "S1", "3 -1 0 0 \"\" 0") + "wait-file launch.log -shutdown 20000\n");

  EXPECT_EQ(allowed.Wait(), 0);
  auto events = allowed.Timed("event ");
  ASSERT_EQ(events.size(), 1u) << allowed.Output();
  // One failure event, category 4, with no strings.
  EXPECT_NE(events[0].second.find("code=0xD3003001 severity=2 strings=[] system=0"), std::string::npos);
  EXPECT_NE(events[0].second.find("category=4"), std::string::npos);
  // The other window was closed: ignored, it is ended a second later.
  auto executed = allowed.Timed("execute 128 -> valid=1 severity=0");
  ASSERT_EQ(executed.size(), 1u);
  // The event follows the execute by more than 1 s and less than 2.5 s: session 1's window ends at
  // about 300 ms, and session 2's, which ignores its event, is ended a second after the close.
  EXPECT_GT(events[0].first - executed[0].first, 1000);
  EXPECT_LT(events[0].first - executed[0].first, 2500);
  // The cancel stops the countdown, so no shutdown helper is launched.
  EXPECT_TRUE(allowed.FileLines("launch.log", "-shutdown").empty());
  for (const std::string& line : allowed.FileLines("stub.log", "start pid=")) {
    pid_t pid = static_cast<pid_t>(std::atol(line.c_str() + 10));
    EXPECT_TRUE(Ended(pid)) << line;
  }

  EXPECT_EQ(forbidden.Wait(), 0);
  // In the forbidden run the cancel is ignored: no event, and the shutdown helper runs once.
  EXPECT_TRUE(forbidden.Lines("event ").empty()) << forbidden.Output();
  EXPECT_EQ(forbidden.FileLines("launch.log", "-shutdown").size(), 1u);
}

// The countdown run aborts during its 30 s countdown once both windows are launched; the grace
// run's 1 s countdown is over by 2.5 s, so its abort falls inside the 5 s grace.
TEST(ModuleHelpers, AnAbortStopsTheCountdownOrTheGraceAndWaitsForTheWindows) {
  HostRun countdown, grace;
  countdown.Configure("-showWaitDlg=ignore\n");
  countdown.Start(kMachine + Command(128, "S1", "30 -1 -1 0 \"\" 0") + "wait-file launch.log user2 3000\n" +
                  Abort("S1", "128") + "sleep 6000\n");
  grace.Start(kMachine + Command(128, "S1", "1 -1 -1 0 \"\" 0") + "sleep 2500\n" + Abort("S1", "128") +
              "sleep 6000\n");
  for (HostRun* run : {&countdown, &grace}) {
    EXPECT_EQ(run->Wait(), 0);
    auto aborted = run->Timed("execute 251 -> valid=1 severity=0 code=0x00000000");
    ASSERT_EQ(aborted.size(), 1u) << run->Output();
    auto events = run->Timed("event ");
    ASSERT_EQ(events.size(), 1u) << run->Output();
    EXPECT_NE(events[0].second.find("code=0xD3003000 severity=2"), std::string::npos);
    // The abort's event is logged no later than the abort is answered.
    EXPECT_LE(events[0].first, aborted[0].first);
    // Neither run may reach the shutdown helper.
    EXPECT_TRUE(run->FileLines("launch.log", "-shutdown").empty());
  }
  // Windows that ignore their event are ended a second after the close;
  // meanwhile the abort reports progress every 500 ms.
  auto progress = countdown.Timed("progress context=50 hint=2000");
  ASSERT_GE(progress.size(), 1u) << countdown.Output();
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i].first - progress[i - 1].first, 350);
    EXPECT_LT(progress[i].first - progress[i - 1].first, 900);
  }
  // Every stub of the countdown run, each ignoring its event, must be gone after the run.
  for (const std::string& line : countdown.FileLines("stub.log", "start pid="))
    EXPECT_TRUE(Ended(static_cast<pid_t>(std::atol(line.c_str() + 10)))) << line;
}

// Queries only, no execute: while S1's accepted query of 128 waits, S2's is refused; after 12.1 s
// S3's is accepted again. The abort of S4's 129 then finds no running action.
TEST(ModuleHelpers, AQueryOnlySessionStopsRefusingAfterTwelveSeconds) {
  HostRun run;
  ASSERT_EQ(run.Run(kMachine + "query 128 1 10 \"\" S1 3 -1 -1 0 \"\" 0\n"
                               "query 128 1 11 \"\" S2 3 -1 -1 0 \"\" 0\n"
                               "sleep 12100\n"
                               "query 128 1 12 \"\" S3 3 -1 -1 0 \"\" 0\n"
                               "query 129 1 13 \"\" S4 3 -1 -1 0 \"\" 0\n" +
                    Abort("S4", "129", 14)),
            0);
  // "query 12" matches the answers for both 128 and 129.
  auto queries = run.Lines("query 12");
  ASSERT_EQ(queries.size(), 4u) << run.Output();
  EXPECT_EQ(queries[0].substr(0, 12), "query 128 ->");
  EXPECT_NE(queries[0].find("-> 0"), std::string::npos);
  EXPECT_NE(queries[1].find("-> 1"), std::string::npos);
  EXPECT_NE(queries[2].find("-> 0"), std::string::npos);
  auto aborted = run.Timed("execute 251 -> valid=1 severity=0 code=0x00000000");
  auto asked = run.Timed("query 129");
  ASSERT_EQ(aborted.size(), 1u);
  // The abort answers within 300 ms and reports no progress, since nothing was running to wait
  // for.
  EXPECT_LT(aborted[0].first - asked[0].first, 300);
  EXPECT_TRUE(run.Lines("progress").empty());
}

// Code 131 starts a lock helper per user; user3, who logs on after the start, gets one too, and
// the lock lasts until the abort.
TEST(ModuleHelpers, InputLockReachesLaterLogonsAndLiftsOnlyOnAbort) {
  HostRun run(Helper::Real);
  // The abort is sent once every helper shows its notice: one still starting
  // would be ended by the close's kill before it takes its hooks off itself.
  {
    // The stream is closed at the end of the block, so the added section is on disk before the
    // host reads machine.ini.
    std::ofstream ini(run.root() / "machine.ini", std::ios::app);
    ini << "[Test]\nHelperAutomation=yes\n";
  }
  // The script waits for each of the three users' hook=13 records before the abort is sent.
  ASSERT_EQ(run.Run(kMachine + Command(131, "L1", "0 0 0 0 \"\"") +
                    "wait-file launch.log user2 3000\nlogon user3\n"
                    "wait-file power.log \"user1\tSetWindowsHookExW\thook=13\" 20000\n"
                    "wait-file power.log \"user2\tSetWindowsHookExW\thook=13\" 20000\n"
                    "wait-file power.log \"user3\tSetWindowsHookExW\thook=13\" 20000\n"
                    "wait-shown 3 30000\n" +
                    Abort("", "131")),
            0);
  // user3 gets session 4, the next after sessions 0 to 3 set up by kMachine.
  std::vector<std::string> lines = CommandLines(run);
  EXPECT_EQ(lines, (std::vector<std::string>{"1 user1 user Nimbrel.exe -lockDevices -c 131",
                                             "2 user2 user Nimbrel.exe -lockDevices -c 131",
                                             "4 user3 user Nimbrel.exe -lockDevices -c 131"}))
      << run.Output();
  ASSERT_EQ(run.Lines("execute 251 -> valid=1 severity=0 code=0x00000000").size(), 1u) << run.Output();
  // By the abort's answer every lock helper has taken its hooks off again.
  const std::string power = test::ReadFile(run.root() / "power.log");
  // Counts every occurrence of text in power.log, searching again from one past each match.
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = power.find(text); at != std::string::npos; at = power.find(text, at + 1)) ++n;
    return n;
  };
  // Six hook installs and six removals across the three helpers: every hook set was taken off
  // again.
  EXPECT_EQ(count("\tSetWindowsHookExW\t"), 6u) << power;
  EXPECT_EQ(count("\tUnhookWindowsHookEx\t"), 6u) << power;
  EXPECT_TRUE(run.Lines("event ").empty()) << run.Output();
}

// A 6 s countdown; user3 logs on at 2.5 s, session 2 logs off right after, and user4 logs on at
// 7.5 s, after the countdown has ended.
TEST(ModuleHelpers, LogonsAndLogoffsDuringACountdown) {
  HostRun run;
  run.Configure("-showWaitDlg.2=ignore\n");
  ASSERT_EQ(run.Run(kMachine + Command(128, "S1", "6 -1 -1 0 \"\" 0") +
                    "sleep 2500\nlogon user3\nlogoff 2\nsleep 5000\nlogon user4\nsleep 6000\n"),
            0);
  std::vector<std::string> lines = CommandLines(run);
  ASSERT_EQ(lines.size(), 4u) << run.Output();
  // user3's window gets -t 4, the time left of the 6 s countdown, not the full 6.
  EXPECT_EQ(lines[2], "4 user3 user Nimbrel.exe -showWaitDlg -a -t 4 -c 128");
  // The fourth launch is the service's shutdown in session 0.
  EXPECT_EQ(lines[3].rfind("0 ", 0), 0u);
  EXPECT_NE(lines[3].find(" service Nimbrel.exe -shutdown"), std::string::npos) << lines[3];
  // user2's window (which ignores its event) was ended a second after the
  // logoff; the others stayed until the countdown ended.
  auto logoff = run.Timed("logoff 2");
  // Three change answers: user3's logon, session 2's logoff and user4's logon; the second belongs
  // to the logoff.
  auto changed = run.Timed("change -> ");
  ASSERT_EQ(logoff.size(), 1u);
  ASSERT_EQ(changed.size(), 3u);
  // 900 to 1500 ms: the second before the ignoring window is ended, with slack.
  EXPECT_GT(changed[1].first - logoff[0].first, 900);
  EXPECT_LT(changed[1].first - logoff[0].first, 1500);
  EXPECT_EQ(run.FileLines("stub.log", " code=100").size(), 2u);  // user1 and user3, at the end
  // user4 logged on after the countdown and got no window.
  EXPECT_TRUE(run.FileLines("launch.log", "user4").empty());
  EXPECT_TRUE(run.Lines("event ").empty()) << run.Output();
}

TEST(ModuleHelpers, MessagesAndSendersReachTheHelperAsOneArgumentEach) {
  HostRun run;
  ASSERT_EQ(run.Run(kMachine + Command(135, "M1", "2 adm \"x\\\" -t \\\"0\"") +
                    Command(135, "M1", "2 \"a \\\"b\\\\\" \"C:\\\\Temp\\\\\"", 11) + "sleep 3500\n"),
            0);
  // Sorted, because the two messages' launches may interleave.
  std::vector<std::string> lines = CommandLines(run);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "1 user1 user Nimbrel.exe -showMsg -m \"C:\\Temp\\\\\" -s \"a \\\"b\\\\\" -t 2 -c 135",
                       "1 user1 user Nimbrel.exe -showMsg -m \"x\\\" -t \\\"0\" -s \"adm\" -t 2 -c 135",
                       "2 user2 user Nimbrel.exe -showMsg -m \"C:\\Temp\\\\\" -s \"a \\\"b\\\\\" -t 2 -c 135",
                       "2 user2 user Nimbrel.exe -showMsg -m \"x\\\" -t \\\"0\" -s \"adm\" -t 2 -c 135"}))
      << run.Output();
  // The stub's split gives the texts back whole.
  std::vector<std::string> arguments = run.FileLines("stub.log", "arg pid=");
  // A text matches an argument line only as its whole value: the line must end with it and have
  // '=' right before it.
  auto has = [&](const std::string& text) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& line) {
      return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0 &&
             line[line.size() - text.size() - 1] == '=';
    });
  };
  EXPECT_TRUE(has("x\" -t \"0"));
  EXPECT_TRUE(has("C:\\Temp\\"));
  EXPECT_TRUE(has("a \"b\\"));
  // Each window got its full time: none was closed early by an injected -t.
  EXPECT_EQ(run.FileLines("stub.log", " code=100").size(), 4u);
}

// With no helper installed, executables with the helper's name in the work directory and in a PATH
// directory must not be run in its place.
TEST(ModuleHelpers, AMissingHelperIsLoggedAndNothingElseRuns) {
  HostRun run(Helper::None);
  const std::string planted = "#!/bin/sh\ntouch \"" + (run.root() / "planted-ran").string() + "\"\n";
  std::filesystem::create_directories(run.work() / "bin");
  for (const auto& file : {run.work() / "Nimbrel.exe", run.work() / "bin" / "Nimbrel.exe"}) {
    test::WriteFile(file, planted);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  run.extraPath = (run.work() / "bin").string();
  ASSERT_EQ(run.Run(kMachine + Command(128, "S1", "1 -1 -1 0 \"\" 0") + "sleep 7500\n"), 0);
  auto events = run.Lines("event ");
  // Two warnings, one per user session with its number first in the strings, then one error for
  // the service helper.
  ASSERT_EQ(events.size(), 3u) << run.Output();
  EXPECT_NE(events[0].find("code=0xD3003004 severity=1 strings=[1|%SYSTEM_ERROR%] system=2"), std::string::npos);
  EXPECT_NE(events[1].find("code=0xD3003004 severity=1 strings=[2|%SYSTEM_ERROR%] system=2"), std::string::npos);
  EXPECT_NE(events[2].find("code=0xD3003003 severity=2 strings=[%SYSTEM_ERROR%] system=2"), std::string::npos);
  // The planted scripts would have created this file had either run.
  EXPECT_FALSE(std::filesystem::exists(run.root() / "planted-ran"));
  // No power.log: no real helper ran either.
  EXPECT_FALSE(std::filesystem::exists(run.root() / "power.log"));
  EXPECT_TRUE(run.FileLines("launch.log").empty());
}

// 65 users, each with a message window; all but the 65th ignore their event.
TEST(ModuleHelpers, HelpersOfEveryWaitGroupEndAfterTheClose) {
  HostRun run;
  std::string machine;
  for (int i = 1; i <= 65; ++i) machine += "seed user" + std::to_string(i) + "\n";
  // The 65th window closes on its event (it ends its wait group at once);
  // the others ignore theirs.
  run.Configure("default=ignore\n65=wait\n");
  // Without a time limit the windows stay until the abort closes them.
  run.Start(machine + "init\n" + Command(135, "M1", "-1 adm hi") + "wait-lines stub.log \"start pid=\" 65 60000\n" +
            Abort("M1", "135"));
  EXPECT_EQ(run.Wait(), 0);
  std::vector<std::string> started = run.FileLines("stub.log", "start pid=");
  // All 65 windows had started before the abort, so the close must reach every one of them.
  ASSERT_EQ(started.size(), 65u) << run.Output();
  auto aborted = run.Timed("execute 251 -> valid=1 severity=0");
  ASSERT_EQ(aborted.size(), 1u) << run.Output();
  // A kill is delivered at once but takes effect a moment later.
  for (const std::string& line : started)
    EXPECT_TRUE(Ended(static_cast<pid_t>(std::atol(line.c_str() + 10)))) << line;
}

// Fifty zero-second messages, each in its own session with context 100 + i, and a logon after
// each; every execute must succeed and every logon must produce a change answer.
TEST(ModuleHelpers, ManyShortMessagesWithLogons) {
  HostRun run;
  std::string script = kMachine;
  for (int i = 0; i < 50; ++i) {
    script += Command(135, "M" + std::to_string(i), "0 adm hi", 100 + i);
    script += "logon u" + std::to_string(i) + "\n";
  }
  ASSERT_EQ(run.Run(script + "finalize\n"), 0);
  EXPECT_EQ(run.Lines("execute 135 -> valid=1 severity=0 code=0x00000000").size(), 50u) << run.Output();
  EXPECT_EQ(run.Lines("change -> valid=1 severity=0").size(), 50u);
  EXPECT_TRUE(run.Lines("event ").empty());
}

// held: hold-events keeps the lock command's worker held, so finalize 77 must wait about 10.5 s
// while reporting progress; idle: a finished zero-second message, then two finalizes; early:
// finalize before init and twice after it.
TEST(ModuleHelpers, StopWaitsTenAndAHalfSecondsForAHeldWorker) {
  HostRun held(Helper::None), idle, early;
  held.Start(kMachine + "hold-events\n" + Command(131, "L1", "0 0 0 0 \"\"") +
             "wait-held\nfinalize 77\nrelease\nwait-threads 5000\nunload\n");
  idle.Start(kMachine + Command(135, "M1", "0 adm hi") + "finalize 77\nfinalize 78\n");
  early.Start("finalize 77\ninit\nfinalize 78\nfinalize 79\n");

  EXPECT_EQ(held.Wait(), 0);
  auto progress = held.Timed("progress context=77 hint=2000");
  // Twenty progress lines about 500 ms apart span the 10.5 s wait.
  ASSERT_EQ(progress.size(), 20u) << held.Output();
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i].first - progress[i - 1].first, 400);
    EXPECT_LT(progress[i].first - progress[i - 1].first, 1000);
  }
  auto wasHeld = held.Timed("held");
  auto finalized = held.Timed("finalize -> valid=1 severity=0");
  ASSERT_EQ(finalized.size(), 1u);
  // Finalize is answered between 10.4 and 14 s after the worker was held.
  EXPECT_GT(finalized[0].first - wasHeld[0].first, 10400);
  EXPECT_LT(finalized[0].first - wasHeld[0].first, 14000);
  // After release the worker's threads end and the module unloads, and "end" is the last timed
  // line.
  EXPECT_EQ(held.Lines("threads ended").size(), 1u) << held.Output();
  EXPECT_EQ(held.Lines("unload ok").size(), 1u);
  EXPECT_EQ(held.Timed("end").back().second, "end");

  // Without a held worker the stop does not wait: no progress, and the
  // answer follows the line before it (or the host's start) well inside the held stop's 10.5 s.
  for (HostRun* run : {&idle, &early}) {
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_TRUE(run->Lines("progress").empty()) << run->Output();
    const auto all = run->Timed("");
    const auto done = std::find_if(all.begin(), all.end(), [](const auto& line) {
      return line.second.find("finalize -> valid=1 severity=0 code=0x00000000") != std::string::npos;
    });
    ASSERT_NE(done, all.end()) << run->Output();
    // For the first line the time is counted from 0, the host's start.
    const long before = done == all.begin() ? 0 : std::prev(done)->first;
    EXPECT_LT(done->first - before, 10000) << run->Output();
  }
}
