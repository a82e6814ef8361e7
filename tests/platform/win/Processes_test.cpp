/*
 * Tests for process launching through CreateProcessW: program lookup, exit codes, the show
 * command, standard handles, environment blocks and the working folder, plus the splitting and
 * quoting of command lines and the rules of anonymous pipes. RunChild points file descriptor 1 at
 * a temporary file just while CreateProcessW runs, so the child's standard output lands there; it
 * then waits for the child and reads the file. ExitCodeOf reads the exit code and closes both
 * handles, so it is called once per child that started.
 */
#include "win/Processes.h"
#include "win/ShowCommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "Peer.h"
#include "TestFolders.h"
#include "win/KnownFolders.h"
#include "win/Pipes.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

// Wait timeout in milliseconds, as WaitForSingleObject takes it: 10 seconds.
constexpr DWORD kLong = 10000;

// win_peer is looked up in the folder of the running test binary, through the /proc/self/exe link.
fs::path PeerPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "win_peer"; }

// ok and error come from CreateProcessW and GetLastError. info and output mean something only when
// ok is set.
struct Launched {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION info;
  std::string output;
};

// Runs a command line to its end with its standard output captured.
Launched RunChild(const std::u16string& commandLine, LPCWSTR directory = nullptr, void* environment = nullptr,
             DWORD flags = 0, STARTUPINFOW startup = {}) {
  test::TempFolder folder;
  fs::path outFile = folder / "out";
  int out = open(outFile.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  int saved = dup(1);
  // Flush first so that output this process already buffered goes to the real standard output, not
  // into the child's file.
  fflush(stdout);
  dup2(out, 1);
  Launched result;
  // CreateProcessW takes a writable command line, so a copy is passed, never the caller's string.
  std::u16string line = commandLine;
  result.ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, environment, directory, &startup,
                             &result.info);
  // The error is read at once, before dup2 and close could change it.
  result.error = GetLastError();
  dup2(saved, 1);
  close(saved);
  close(out);
  // The file is read only after the child has ended, so its output is complete; a wait that times
  // out is reported but the test goes on.
  if (result.ok) {
    EXPECT_EQ(WaitForSingleObject(result.info.hProcess, kLong), WAIT_OBJECT_0);
    result.output = test::ReadFile(outFile);
  }
  return result;
}

// Both handles are closed here, so info holds no live handles after this call.
DWORD ExitCodeOf(Launched& launched) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(launched.info.hProcess, &code));
  CloseHandle(launched.info.hProcess);
  CloseHandle(launched.info.hThread);
  return code;
}

class Processes : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
};

TEST_F(Processes, FullExitCodeOfExitProcess) {
  Launched child = RunChild(u"win_peer exit-process 0x80070057");
  ASSERT_TRUE(child.ok) << child.error;
  // The launcher keeps the full 32-bit exit code.
  EXPECT_EQ(ExitCodeOf(child), 0x80070057u);
  // Started without the launcher, the same child has only the low byte.
  test::Peer plain({"exit-process", "0x80070057"});
  int status = plain.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  // A plain POSIX exit status keeps only the low byte: 0x80070057 & 0xFF = 0x57 = 87.
  EXPECT_EQ(WEXITSTATUS(status), 87);
  // The exit-code files are cleaned up with the handles.
  EXPECT_TRUE(fs::is_empty(root / "run"));
}

TEST_F(Processes, ExitCodesOfOtherEnds) {
  Launched normal = RunChild(u"win_peer sleep 0");
  EXPECT_EQ(ExitCodeOf(normal), 0u);

  PROCESS_INFORMATION info;
  std::u16string line = u"win_peer sleep 100000";
  STARTUPINFOW startup;
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // A child that is still running reports STILL_ACTIVE, not an exit code.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
  EXPECT_TRUE(TerminateProcess(info.hProcess, 100));
  // The thread handle is signaled too once the process ends.
  EXPECT_EQ(WaitForSingleObject(info.hThread, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 100u);
  // A process that has already ended cannot be terminated again.
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);

  // Killed from outside: 128 + the signal.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  // dwProcessId is the POSIX pid, so the signal can be sent straight to it.
  kill(static_cast<pid_t>(info.dwProcessId), SIGTERM);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // On Linux SIGTERM is 15, so the code is 143.
  EXPECT_EQ(code, 128u + SIGTERM);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(Processes, ShowCommandGoesToTheChildOnlyWhenAskedFor) {
  // The parent's own show command never passes on by itself.
  setenv(DUSKLANE_SHOW_COMMAND_VARIABLE, "3", 1);
  struct Case {
    DWORD flags;
    WORD show;
    const char* seen;
  };
  // Without STARTF_USESHOWWINDOW the child gets neither the flag nor the parent's "3". With the
  // flag, the requested show value passes, and SW_HIDE passes even though it is zero.
  for (const Case& c : {Case{0, SW_SHOWMINNOACTIVE, "0 1\n"}, Case{STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, "1 7\n"},
                        Case{STARTF_USESHOWWINDOW, SW_HIDE, "1 0\n"}}) {
    STARTUPINFOW startup;
    startup.dwFlags = c.flags;
    startup.wShowWindow = c.show;
    Launched child = RunChild(u"win_peer show-command", nullptr, nullptr, 0, startup);
    ASSERT_TRUE(child.ok);
    EXPECT_EQ(child.output, c.seen);
    ExitCodeOf(child);
  }
  // In this process: the variable as set, or normal without it.
  STARTUPINFOW own;
  GetStartupInfoW(&own);
  // The variable set to "3" reads back as SW_SHOWMAXIMIZED in this process.
  EXPECT_EQ(own.wShowWindow, SW_SHOWMAXIMIZED);
  unsetenv(DUSKLANE_SHOW_COMMAND_VARIABLE);
  GetStartupInfoW(&own);
  // With the variable unset, the show value falls back to SW_SHOWNORMAL and the flag is clear.
  EXPECT_EQ(own.wShowWindow, SW_SHOWNORMAL);
  EXPECT_EQ(own.dwFlags & STARTF_USESHOWWINDOW, 0u);
}

// Everything a pipe end gives until its writers are gone.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr)) text.append(buffer, read);
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  return text;
}

TEST_F(Processes, StandardHandlesArePipesWhenAskedFor) {
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
  ASSERT_TRUE(CreatePipe(&errRead, &errWrite, nullptr, 0));
  STARTUPINFOW startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info;
  std::u16string line = u"win_peer copy-stdin";
  // bInheritHandles is TRUE, so the three child ends given in startup reach the child.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  // The child holds its own ends now; ours go, so that only the child's
  // keep the pipes open (the input's end reaches the child only through
  // its standard input: else it would never see the end of it).
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  // Eleven bytes: one letter, a two-byte sequence and "ss word\n". They must come back unchanged
  // on standard output.
  const std::string secret = "p\xc3\xa4ss word\n";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(inWrite, secret.data(), static_cast<DWORD>(secret.size()), &written, nullptr));
  EXPECT_EQ(written, secret.size());
  // Closing the last write end of the input is what makes the child's standard input reach its
  // end.
  CloseHandle(inWrite);
  EXPECT_EQ(ReadAll(outRead), secret);
  // On standard error the child reports how many bytes it copied.
  EXPECT_EQ(ReadAll(errRead), std::to_string(secret.size()) + " bytes\n");
  EXPECT_EQ(WaitForSingleObject(info.hProcess, kLong), WAIT_OBJECT_0);
  CloseHandle(outRead);
  CloseHandle(errRead);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(Processes, AStandardHandleThatIsNoPipeIsTheNullDevice) {
  HANDLE outRead, outWrite;
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
  STARTUPINFOW startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite;
  startup.hStdError = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION info;
  std::u16string line = u"win_peer copy-stdin";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  CloseHandle(outWrite);
  // The event handle given as standard error is closed right after the start; the child's standard
  // error does not depend on it.
  CloseHandle(startup.hStdError);
  // Nothing reaches the pipe, and the read ends once the child, the last writer, exits.
  EXPECT_EQ(ReadAll(outRead), "");
  EXPECT_EQ(WaitForSingleObject(info.hProcess, kLong), WAIT_OBJECT_0);
  CloseHandle(outRead);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(Pipes, EndsRefuseTheWrongDirectionAndAClosedReader) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  char byte = 'x';
  DWORD count = 7;
  // Each end works in one direction only; the wrong one fails with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(WriteFile(readEnd, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writeEnd, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A failed read sets the count to 0, even though it held 7 before the call.
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(WriteFile(writeEnd, "ab", 2, &count, nullptr));
  // Only one of the two written bytes is taken; the other stays in the pipe.
  ASSERT_TRUE(ReadFile(readEnd, &byte, 1, &count, nullptr));
  EXPECT_EQ(byte, 'a');
  CloseHandle(readEnd);
  // No SIGPIPE ends this process: the write fails.
  EXPECT_FALSE(WriteFile(writeEnd, "c", 1, &count, nullptr));
  // Writing to a pipe whose reader is closed fails with ERROR_NO_DATA instead of raising a signal.
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  CloseHandle(writeEnd);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An event is no file or pipe, so ReadFile refuses its handle.
  EXPECT_FALSE(ReadFile(event, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST_F(Processes, ProgramIsFoundOnlyWhereItIsNamed) {
  // In the program's folder, with or without ".exe"; on a drive of the
  // machine; by absolute POSIX path.
  fs::create_directories(root / "drives/C/Tools");
  // The copy sits on drive C. The lines below reach it with a different case and no ".exe", and
  // with forward slashes.
  fs::copy_file(PeerPath(), root / "drives/C/Tools/peer.exe");
  for (const std::u16string& line : std::vector<std::u16string>{
           u"win_peer print-args a", u"c:\\tools\\PEER print-args a", u"C:/Tools/peer.exe print-args a",
        Utf8ToUtf16(PeerPath().string()) + u" print-args a"}) {
    // Labels each failure with the command line that caused it.
    SCOPED_TRACE(Utf16ToUtf8(line));
    Launched child = RunChild(line);
    ASSERT_TRUE(child.ok) << child.error;
    EXPECT_EQ(child.output, "a\n");
    ExitCodeOf(child);
  }

  // Present only in the current folder and on PATH: not found.
  test::TempFolder elsewhere;
  fs::copy_file(PeerPath(), elsewhere / "onlyhere");
  fs::path cwd = fs::current_path();
  fs::current_path(elsewhere.path());
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", elsewhere.path().c_str(), 1);
  // The empty command line also fails with ERROR_FILE_NOT_FOUND. The loop uses only EXPECT, so
  // PATH and the folder are always restored.
  for (const char16_t* line : {u"onlyhere", u".\\onlyhere", u"./onlyhere", u"sub\\onlyhere", u""}) {
    Launched child = RunChild(line);
    EXPECT_FALSE(child.ok);
    EXPECT_EQ(child.error, ERROR_FILE_NOT_FOUND);
  }
  setenv("PATH", path.c_str(), 1);
  fs::current_path(cwd);

  // A file that is no program.
  test::WriteFile(root / "drives/C/Tools/text.exe", "just text");
  // The file is made executable so that it is refused for its content, not for its permissions.
  fs::permissions(root / "drives/C/Tools/text.exe", fs::perms::owner_all);
  Launched text = RunChild(u"C:\\Tools\\text.exe");
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.error, ERROR_BAD_EXE_FORMAT);
}

TEST_F(Processes, CommandLineReachesTheChildAsArguments) {
  // The line is win_peer print-args "a b" c\\\"d "" "e\\". Three backslashes before a quote give
  // one backslash and a quote (c\"d), "" gives an empty argument, and two backslashes before the
  // closing quote give one (e\).
  Launched child = RunChild(u"win_peer print-args \"a b\" c\\\\\\\"d \"\" \"e\\\\\"");
  ASSERT_TRUE(child.ok);
  EXPECT_EQ(child.output, "a b\nc\\\"d\n\ne\\\n");
  ExitCodeOf(child);
}

TEST_F(Processes, EnvironmentAndDirectory) {
  // Each NAME=value ends with a NUL, and one more NUL ends the block; CREATE_UNICODE_ENVIRONMENT
  // marks it as 16-bit.
  std::u16string block = std::u16string(u"ONE=1") + u'\0' + u"TWO=zwei" + u'\0' + u'\0';
  Launched child = RunChild(u"win_peer print-env TWO", nullptr, block.data(), CREATE_UNICODE_ENVIRONMENT);
  ASSERT_TRUE(child.ok);
  EXPECT_EQ(child.output, "zwei\n");
  ExitCodeOf(child);

  std::string ansi = std::string("TWO=caf\xE9") + '\0' + '\0';
  // Without the flag the block is 8-bit text. Its single byte 0xE9 reaches the child as the two
  // UTF-8 bytes 0xC3 0xA9.
  child = RunChild(u"win_peer print-env TWO", nullptr, ansi.data());
  EXPECT_EQ(child.output, "caf\xC3\xA9\n");
  ExitCodeOf(child);

  fs::create_directories(root / "drives/C/Work");
  // A drive path for the working folder maps to root/drives/C/Work.
  child = RunChild(u"win_peer print-cwd", u"C:\\Work");
  EXPECT_EQ(child.output, (root / "drives/C/Work").string() + "\n");
  ExitCodeOf(child);
}

TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  // Backslashes count only before a quote, so a\\b stays as it is. Inside quotes, a doubled quote
  // gives a literal quote, so "a"""b" becomes a"b. In the program name, backslashes and quotes are
  // kept until the first space, so C:\a\"b stays whole.
  const Case cases[] = {
      {u"x \"a b\" c", {u"x", u"a b", u"c"}},
      {u"x a\\\\\\\"b", {u"x", u"a\\\"b"}},
      {u"x a\\\\b", {u"x", u"a\\\\b"}},
      {u"x \"a\\\\\" b", {u"x", u"a\\", u"b"}},
      {u"x \"\"", {u"x", u""}},
      {u"\"C:\\Program Files\\x.exe\" -a", {u"C:\\Program Files\\x.exe", u"-a"}},
      {u"x   a\t b  ", {u"x", u"a", u"b"}},
      {u"x \"a\"\"\"b\"", {u"x", u"a\"b"}},
      {u"C:\\a\\\"b c", {u"C:\\a\\\"b", u"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    // CommandLineToArgv and CommandLineToArgvW must split each case the same way.
    EXPECT_EQ(CommandLineToArgv(c.line), c.args);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.args.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::u16string(argv[i]), c.args[i]);
    // The array from CommandLineToArgvW ends with a null entry and is freed with LocalFree.
    EXPECT_EQ(argv[count], nullptr);
    LocalFree(argv);
  }
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
  for (const std::u16string& arg : {std::u16string(u"plain"), std::u16string(u""), std::u16string(u"a b"),
                                    std::u16string(u"a\\\"b"), std::u16string(u"end\\"),
                                    std::u16string(u"\"\"")}) {
    // Whatever the argument holds (empty, spaces, quotes, a trailing backslash), the quoted form
    // must split back into exactly that one argument.
    EXPECT_EQ(CommandLineToArgv(u"x " + QuoteArgument(arg)), (std::vector<std::u16string>{u"x", arg}));
    // With true the argument is quoted even when it needs no quotes. A following " y" must still
    // split off, so a trailing backslash must not escape the closing quote.
    const std::u16string always = QuoteArgument(arg, true);
    EXPECT_EQ(always.front(), u'"');
    EXPECT_EQ(CommandLineToArgv(u"x " + always + u" y"), (std::vector<std::u16string>{u"x", arg, u"y"}));
  }
  // A backslash that comes before no quote is not doubled.
  EXPECT_EQ(QuoteArgument(u"DOM\\user", true), u"\"DOM\\user\"");
}

}  // namespace
