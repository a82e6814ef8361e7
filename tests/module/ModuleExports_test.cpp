// The module's exports through the test host, on a machine with two users.
#include <gtest/gtest.h>

#include "ModuleHostRun.h"

using moduletest::HostRun;

namespace {

// Every run first seeds two users and initialises the module, so each row's script starts from the
// same machine.
const std::string kSetup = "seed user1\nseed user2\ninit\n";
// Six quoted parameters shared by most commands; rows that need another parameter count write
// theirs out.
const std::string P = "\"30\" \"-1\" \"-1\" \"0\" \"\" \"0\"";

// One independent host run: a row's commands go into a single script after kSetup.
struct Row {
  const char* name;
  std::string script;
  // Expected host lines, in order, each a part of one printed line.
  std::vector<std::string> expected;
};

}  // namespace

// Each row checks the answer lines of one short script; where a row has two commands the second
// answer depends on the first, e.g. a second query of code 128 after an accepted one is refused
// with 1.
TEST(ModuleExports, ExportCallsAnswerAsTheTableSays) {
  const Row rows[] = {
      {"no arguments", "query 128 1 10", {"query 128 -> 1 valid=1 severity=2 code=0xD1002004 strings=[] size=0"}},
      {"client id only", "query 128 1 10 \"\"", {"query 128 -> 1 valid=1 severity=2 code=0xD1002003"}},
      {"empty session id", "query 128 1 10 \"\" \"\"", {"query 128 -> 1 valid=1 severity=2 code=0xD1002003"}},
      {"type 0", "query 128 0 10 \"\"", {"query 128 -> 1 valid=1 severity=2 code=0xD1002002"}},
      {"code 136", "query 136 1 10 \"\" S9 " + P, {"query 136 -> 1 valid=1 severity=2 code=0xD1002002"}},
      {"first query", "query 128 1 10 \"\" S1 " + P, {"query 128 -> 0 valid=1 severity=0 code=0x00000000 strings=[] size=0"}},
      {"same code again",
       "query 128 1 10 \"\" S1 " + P + "\nquery 128 1 11 \"\" S2 " + P,
       {"query 128 -> 0", "query 128 -> 1 valid=1 severity=0 code=0x00000000"}},
      {"same session, other code",
       "query 128 1 10 \"\" S1 " + P + "\nquery 129 1 11 \"\" S1 " + P,
       {"query 128 -> 0", "query 129 -> 1 valid=1 severity=0 code=0x00000000"}},
      {"four parameters",
       "query 129 1 10 \"\" S4 30 -1 -1 0\nexecute 129 1 10 \"\" S4 30 -1 -1 0",
       {"query 129 -> 0", "execute 129 -> valid=1 severity=2 code=0xD3003006 strings=[%SYSTEM_ERROR%] size=32 system=2147942487"}},
      {"message without text",
       "query 135 1 10 \"\" S5 30 adm\nexecute 135 1 10 \"\" S5 30 adm",
       {"query 135 -> 0", "execute 135 -> valid=1 severity=2 code=0xD3003006"}},
      {"unknown session", "execute 128 1 10 \"\" S7 " + P, {"execute 128 -> valid=1 severity=2 code=0xD1002002"}},
      {"type 0 execute", "execute 128 0 10 \"\" " + P, {"execute 128 -> valid=1 severity=2 code=0xD1002001"}},
      {"abort, two arguments", "execute 251 1 10 \"\" S1", {"execute 251 -> valid=1 severity=2 code=0xD1002006"}},
      {"abort on an idle module", "execute 251 1 10 \"\" \"\" 0", {"execute 251 -> valid=1 severity=0 code=0x00000000"}},
      {"GetThread fails",
       "getthread-fail 8\nquery 128 1 10 \"\" S1 " + P + "\nexecute 128 1 10 \"\" S1 " + P + "\nquery 128 1 11 \"\" S2 " + P,
       {"query 128 -> 0", "execute 128 -> valid=1 severity=2 code=0xD3003002 strings=[%SYSTEM_ERROR%] size=32 system=8",
        "query 128 -> 0"}},
      {"life cycle and session changes leave the block",
       "change 5 1\nchange 6 1\nfinalize",
       {"init -> valid=1 severity=0 code=0x00000000 strings=[] size=0 system=0 datatype=0 datasize=0",
        "change -> valid=1 severity=0 code=0x00000000 strings=[] size=0 system=0 datatype=0 datasize=0",
        "change -> valid=1 severity=0 code=0x00000000 strings=[] size=0 system=0 datatype=0 datasize=0",
        "finalize -> valid=1 severity=0 code=0x00000000 strings=[] size=0 system=0 datatype=0 datasize=0"}},
  };
  // All hosts are started before any is waited for, so the rows run side by side and the test
  // takes about as long as its slowest row.
  std::vector<std::unique_ptr<HostRun>> runs;
  for (const Row& row : rows) {
    runs.push_back(std::make_unique<HostRun>());
    runs.back()->Start(kSetup + row.script + "\n");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(runs[i]->Wait(), 0);
    std::string output = runs[i]->Output();
    std::size_t at = 0;
    // Parts are found in order: each search starts just after the previous match, so a part that
    // appears only before an earlier one fails. A part not found leaves the position unchanged, so
    // the later parts are still checked.
    for (const std::string& part : rows[i].expected) {
      std::size_t found = output.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << output;
      if (found != std::string::npos) at = found + part.size();
    }
    // Refusals and argument errors launch nothing.
    EXPECT_TRUE(runs[i]->FileLines("launch.log").empty()) << output;
  }
}

// The query announces S1, the execute starts a 30 s countdown, and the script waits for its launch
// line before querying from S2 and aborting S1's code 128, so the module ends idle.
TEST(ModuleExports, ACountdownCommandSucceedsWhileItsCountdownRuns) {
  HostRun run;
  ASSERT_EQ(run.Run(kSetup + "query 128 1 10 \"\" S1 " + P + "\nexecute 128 1 10 \"\" S1 " + P +
                    "\nwait-file launch.log -showWaitDlg 5000\nquery 128 1 11 \"\" S2 " + P +
                    "\nexecute 251 1 12 \"\" S1 128\n"),
            0);
  // Timed pairs each matching output line with its time in milliseconds, so answers can be
  // compared in time.
  auto queried = run.Timed("query 128 -> 0");
  auto executed = run.Timed("execute 128 -> ");
  ASSERT_EQ(queried.size(), 1u) << run.Output();
  ASSERT_EQ(executed.size(), 1u) << run.Output();
  EXPECT_NE(executed[0].second.find("severity=0 code=0x00000000"), std::string::npos);
  // The answer comes long before the 30 s countdown ends (counted from the
  // command, not from the host's own start-up).
  EXPECT_LT(executed[0].first - queried[0].first, 10000);
  // The S2 query made while the countdown runs is the one refused.
  EXPECT_EQ(run.Lines("query 128 -> 1").size(), 1u) << run.Output();
  // One wait window per seeded user.
  EXPECT_EQ(run.FileLines("launch.log", "-showWaitDlg").size(), 2u);
}

// Two messages in the same session M1 must both be accepted: the second query is answered 0 while
// the first message's windows may still be open.
TEST(ModuleExports, TwoMessagesRunInOneSession) {
  HostRun run;
  ASSERT_EQ(run.Run(kSetup +
                    "query 135 1 10 \"\" M1 30 adm hi\nexecute 135 1 10 \"\" M1 30 adm hi\n"
                    "query 135 1 11 \"\" M1 30 adm hi\nexecute 135 1 11 \"\" M1 30 adm hi\n"
                    "wait-file launch.log user2 3000\nexecute 251 1 12 \"\" M1 135\n"),
            0);
  EXPECT_EQ(run.Lines("query 135 -> 0").size(), 2u) << run.Output();
  EXPECT_EQ(run.Lines("execute 135 -> valid=1 severity=0 code=0x00000000").size(), 2u) << run.Output();
  auto launches = run.FileLines("launch.log", "-showMsg");
  EXPECT_EQ(launches.size(), 4u);
  // Launch lines are tab separated with session and user; each user gets two windows, one per
  // message.
  EXPECT_EQ(run.FileLines("launch.log", "\t1\tuser1\t").size(), 2u);
  EXPECT_EQ(run.FileLines("launch.log", "\t2\tuser2\t").size(), 2u);
  // The closing abort of code 135 is answered with success.
  EXPECT_EQ(run.Lines("execute 251 -> valid=1 severity=0").size(), 1u);
}
