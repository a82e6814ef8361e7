// The command line, the actions without a window, and the failures that
// end the program before any window.
#include "HelperHarness.h"

namespace {

using test::HelperHarness;
using test::kInvalidArg;
using test::kUsage;

// Each bad command line must print the usage, end with kInvalidArg through the side channel and
// its low byte 0x57 as the exit status, and leave neither power.log nor the automation folder
// behind, so nothing was acted on and no window opened. The cases are no arguments, an unknown
// option, a countdown without -id, an empty id followed by a second one, an input lock without
// -id, and a Kelvin sign in the option name.
TEST(HelperCommandLine, BadCommandLinesWriteTheUsage) {
  // U+212A KELVIN SIGN folds to "k" by Unicode rules, never by ours.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-bogus"},
      {"-showWaitDlg", "-t", "5"},
      {"-showMsg", "-id", "", "-id", "X"},
      {"-lockDevices"},
      {"-loc\xE2\x84\xAAworkstation"},
  };
  for (const auto& args : cases) {
    // A fresh harness for each case, so a file left by one case cannot satisfy or fail the next.
    HelperHarness harness;
    test::Outcome outcome = harness.Run(args);
    std::string line = args.empty() ? "(none)" : args[0];
    ASSERT_TRUE(outcome.exited) << line;
    EXPECT_EQ(outcome.output, kUsage) << line;
    EXPECT_EQ(outcome.code, kInvalidArg) << line;
    EXPECT_EQ(outcome.status, 0x57) << line;
    EXPECT_FALSE(std::filesystem::exists(harness.root() / "power.log")) << line;
    EXPECT_FALSE(std::filesystem::exists(harness.automation())) << line;
  }
}

// One command line and the exact power.log text it must produce, as PowerCallsText formats it.
struct ActionCase {
  std::vector<std::string> args;
  std::string calls;
};

// Option names and -f match in any case. The flags follow from the cases: -shutdown is 1 and
// -shutdown -f is 5, so -f adds 4 and -reboot -f gives 6. -shutdown -x -f gives the same 5.
// Log-off asks for no privilege.
TEST(HelperCommandLine, ActionsGoToThePowerStandIn) {
  const std::string privilege = "AdjustTokenPrivileges(disableAll=0 privileges=SeShutdownPrivilege:2)=0;";
  const std::vector<ActionCase> cases = {
      {{"-LOCKWORKSTATION"}, "LockWorkStation()=0;"},
      {{"-lockWorkstation", "-id", "anything"}, "LockWorkStation()=0;"},
      {{"-ReBoOt", "-F"}, privilege + "ExitWindowsEx(flags=6 reason=0)=0;"},
      {{"-shutdown"}, privilege + "ExitWindowsEx(flags=1 reason=0)=0;"},
      {{"-shutdown", "-x", "-f"}, privilege + "ExitWindowsEx(flags=5 reason=0)=0;"},
      {{"-logoff"}, "ExitWindowsEx(flags=0 reason=0)=0;"},
      {{"-hibernate"}, privilege + "SetSuspendState(hibernate=1 force=0 wakeupEventsDisabled=1)=0;"},
      {{"-sleep"}, privilege + "SetSuspendState(hibernate=0 force=0 wakeupEventsDisabled=1)=0;"},
  };
  // Every action runs a second time with no display variables, so none of them needs a screen.
  for (bool display : {true, false}) {
    for (const ActionCase& c : cases) {
      HelperHarness harness;
      if (!display) {
        harness.SetEnv("DISPLAY", std::nullopt);
        harness.SetEnv("QT_QPA_PLATFORM", std::nullopt);
        harness.SetEnv("WAYLAND_DISPLAY", std::nullopt);
      }
      test::Outcome outcome = harness.Run(c.args);
      ASSERT_TRUE(outcome.exited) << c.args[0];
      EXPECT_EQ(outcome.code, 0u) << c.args[0];
      EXPECT_EQ(outcome.status, 0) << c.args[0];
      EXPECT_EQ(outcome.output, "") << c.args[0];
      EXPECT_EQ(harness.PowerCallsText(), c.calls) << c.args[0] << " display " << display;
    }
  }
}

// A value under [Power] in machine.ini makes that call return it. The helper then exits with that
// error in the side channel and its low byte as the status: 1314 is 0x522, so the status is 0x22,
// 34.
TEST(HelperCommandLine, RefusedActionsReportTheirError) {
  struct Case {
    std::string ini;
    std::vector<std::string> args;
    unsigned code;
  };
  const std::vector<Case> cases = {
      {"[Power]\nExitWindowsEx=1314\n", {"-reboot"}, 1314},
      {"[Power]\nAdjustTokenPrivileges=5\n", {"-shutdown"}, 5},
      {"[Power]\nSetSuspendState=50\n", {"-sleep"}, 50},
      {"[Power]\nLockWorkStation=1\n", {"-lockWorkstation"}, 1},
  };
  for (const Case& c : cases) {
    HelperHarness harness;
    harness.WriteMachineIni(c.ini);
    test::Outcome outcome = harness.Run(c.args);
    EXPECT_EQ(outcome.code, c.code) << c.args[0];
    EXPECT_EQ(outcome.status, static_cast<int>(c.code & 0xFF)) << c.args[0];
    EXPECT_EQ(outcome.output, "") << c.args[0];
  }
  // A refused privilege stops the action before it is asked for.
  HelperHarness harness;
  // With the privilege refused, power.log may hold no ExitWindowsEx line at all.
  harness.WriteMachineIni("[Power]\nAdjustTokenPrivileges=5\n");
  harness.Run({"-reboot"});
  EXPECT_EQ(harness.PowerCallsText().find("ExitWindowsEx"), std::string::npos);
}

// No event was created for this id, so the countdown ends with 2 and never creates the automation
// folder.
TEST(HelperCommandLine, AMissingAbortEventEndsWithItsError) {
  HelperHarness harness;
  test::Outcome outcome =
      harness.Run({"-showWaitDlg", "-t", "3", "-c", "128", "-id", "6f1c0b7e-3f0a-4d58-9a4e-2b7b1f0c9d11"});
  EXPECT_EQ(outcome.code, 2u);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, "");
  EXPECT_FALSE(std::filesystem::exists(harness.automation()));
}

// Both "Global\x" and "x" exist, yet each id that names them through dots or slashes must still
// give 2, the same as a missing event.
TEST(HelperCommandLine, AnIdThatIsNotAPlainNameOpensNothing) {
  HelperHarness harness;
  // Events that a crafted id could reach if it were taken as a path.
  HANDLE global = harness.CreateAbortEvent("x");
  HANDLE local = harness.CreateAbortEvent("x", false);
  ASSERT_TRUE(global && local);
  for (std::string id : {"..", ".", "../x", "..\\x", "a/../x", "..\\Global\\x", "/x"}) {
    test::Outcome outcome = harness.Run({"-showMsg", "-id", id});
    EXPECT_EQ(outcome.code, 2u) << id;
  }
  CloseHandle(global);
  CloseHandle(local);
}

// With machine.ini reporting Windows 4.0, only the event without the "Global\" prefix is opened.
// The set local "X" gives 100, and the global one alone gives 2, as if it were missing.
TEST(HelperCommandLine, OldWindowsOpensTheBareName) {
  {
    HelperHarness harness;
    harness.WriteMachineIni("[Machine]\nWindows=4.0\n");
    HANDLE event = harness.CreateAbortEvent("X", false);
    SetEvent(event);
    test::Outcome outcome = harness.Run({"-showMsg", "-id", "X", "-m", "hi"});
    EXPECT_EQ(outcome.code, 100u);
    CloseHandle(event);
  }
  {
    HelperHarness harness;
    harness.WriteMachineIni("[Machine]\nWindows=4.0\n");
    HANDLE event = harness.CreateAbortEvent("X");
    SetEvent(event);
    EXPECT_EQ(harness.Run({"-showMsg", "-id", "X"}).code, 2u);
    CloseHandle(event);
  }
}

// The input-hook library: found only beside the program, and nothing stays
// set when it cannot be used.
class InputLockFailure : public ::testing::Test {
 protected:
  // A folder with a copy of the program and, when given, a library as its
  // Pellwick.dll.
  std::filesystem::path ProgramFolder(const std::filesystem::path& library) {
    // The program is copied so that its own folder holds the library, or holds none when library
    // is empty.
    std::filesystem::path folder = harness_.root() / "program";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(NIMBREL_PATH, folder / "Nimbrel.exe");
    if (!library.empty()) std::filesystem::copy_file(library, folder / "Pellwick.dll");
    return folder;
  }
  // Passes when the automation folder is absent and every hook that was set (result 0) was later
  // unhooked, so the count returns to zero.
  void ExpectNothingLeft() {
    EXPECT_FALSE(std::filesystem::exists(harness_.automation()));
    int set = 0;
    for (const test::PowerCall& c : harness_.PowerLog()) {
      if (c.call == "SetWindowsHookExW" && c.result == "0") ++set;
      if (c.call == "UnhookWindowsHookEx") --set;
    }
    EXPECT_EQ(set, 0) << harness_.PowerCallsText();
  }

  HelperHarness harness_;
  // Built after harness_, which is declared first and must already exist when this member is
  // initialised.
  HANDLE event_ = harness_.CreateAbortEvent("L");
};

// The library lies only in the working folder and on PATH and LD_LIBRARY_PATH. The program must
// still fail with 126 and make no power calls, so it looks for the library only beside itself.
TEST_F(InputLockFailure, NoLibraryBesideTheProgram) {
  std::filesystem::path folder = ProgramFolder({});
  std::filesystem::path elsewhere = harness_.root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::copy_file(PELLWICK_PATH, elsewhere / "Pellwick.dll");
  harness_.SetEnv("LD_LIBRARY_PATH", elsewhere.string());
  harness_.SetEnv("PATH", elsewhere.string() + ":/usr/bin:/bin");
  test::Outcome outcome = harness_.Start({"-lockDevices", "-id", "L"}, folder / "Nimbrel.exe", elsewhere)->Wait();
  EXPECT_EQ(outcome.code, 126u);
  EXPECT_EQ(harness_.PowerCallsText(), "");
  ExpectNothingLeft();
}

// A file that is not a library, placed under the library's name, gives 193.
TEST_F(InputLockFailure, LibraryThatDoesNotLoad) {
  std::filesystem::path junk = harness_.root() / "junk.dll";
  test::WriteFile(junk, "not a library");
  std::filesystem::path folder = ProgramFolder(junk);
  EXPECT_EQ(harness_.Start({"-lockDevices", "-id", "L"}, folder / "Nimbrel.exe")->Wait().code, 193u);
  ExpectNothingLeft();
}

// A library lacking the procedure gives 127 before any hook is attempted.
TEST_F(InputLockFailure, LibraryWithoutTheKeyboardProcedure) {
  std::filesystem::path folder = ProgramFolder(MOUSE_ONLY_PATH);
  EXPECT_EQ(harness_.Start({"-lockDevices", "-id", "L"}, folder / "Nimbrel.exe")->Wait().code, 127u);
  EXPECT_EQ(harness_.PowerCallsText(), "");
  ExpectNothingLeft();
}

// The ".13" suffix refuses only the call whose hook is 13. Hook 14 was already set by then, so it
// must be unhooked, and the refusal code 5 becomes both the exit code and the status.
TEST_F(InputLockFailure, KeyboardHookRefused) {
  harness_.WriteMachineIni("[Power]\nSetWindowsHookExW.13=5\n");
  test::Outcome outcome = harness_.Run({"-lockDevices", "-id", "L"});
  EXPECT_EQ(outcome.code, 5u);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(harness_.PowerCallsText(),
            "SetWindowsHookExW(hook=14)=0;SetWindowsHookExW(hook=13)=5;UnhookWindowsHookEx(hook=14)=0;");
  ExpectNothingLeft();
}

}  // namespace
