// Processes: launch with a Windows command line, wait, exit codes.
//
// The program is a bare name from the calling program's folder (".exe" is
// tried when the name has no extension), a Windows path "X:\..." (the drive
// inside the machine root), or an absolute POSIX path. Nothing is looked up
// in the current folder or on a search path: anything else answers
// ERROR_FILE_NOT_FOUND. The program runs with an argument vector, never
// through a shell.
//
// Exit codes are 32-bit on Windows and 8-bit on Linux. The launcher points
// DUSKLANE_EXIT_CODE_FILE at a fresh file in the machine root's run/ folder;
// ExitProcess writes the full code there (decimal) and exits with its low
// byte. GetExitCodeProcess reads that file first, then the code given to
// TerminateProcess, then the exit status (128 + the signal for a killed
// process).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/Handles.h"

struct STARTUPINFOW {
  DWORD cb = sizeof(STARTUPINFOW);
  LPWSTR lpReserved = nullptr;
  LPWSTR lpDesktop = nullptr;
  LPWSTR lpTitle = nullptr;
  DWORD dwX = 0, dwY = 0, dwXSize = 0, dwYSize = 0;
  DWORD dwXCountChars = 0, dwYCountChars = 0, dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  BYTE* lpReserved2 = nullptr;
  HANDLE hStdInput = nullptr, hStdOutput = nullptr, hStdError = nullptr;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  // The same process object: the main thread ends with the process.
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// The child's standard input, output and error are hStdInput, hStdOutput
// and hStdError (ends of pipes, win/Pipes.h); a handle that is no pipe end
// gives it the null device there.
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// The name of the variable that carries the exit-code file.
constexpr const char* DUSKLANE_EXIT_CODE_FILE_VARIABLE = "DUSKLANE_EXIT_CODE_FILE";

// The child runs in the caller's session as the caller's user
// (DUSKLANE_SESSION_ID and DUSKLANE_USER set from the caller's) and gets its
// line in launch.log (win/Sessions.h). Flags other than
// CREATE_UNICODE_ENVIRONMENT are accepted and have no effect. The child
// inherits the caller's standard handles unless STARTF_USESTDHANDLES names
// its own; no other handle passes to it, whatever inheritHandles says.
// environment is a
// Windows environment block ("NAME=value\0...\0\0", UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, else ANSI), null for the caller's own.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);
[[noreturn]] void ExitProcess(UINT exitCode);

// The argument split of a command line by the Windows rules (the program
// name ends at the next quote or blank; then 2n backslashes and a quote give
// n backslashes and toggle quoting, 2n+1 give n and a literal quote, other
// backslashes are literal, three quotes in a row give one). An empty line
// gives the running program's path.
std::vector<std::u16string> CommandLineToArgv(std::u16string_view commandLine);
// The Windows form: one block (free it with LocalFree), *count arguments.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
void* LocalFree(void* memory);
// One argument quoted so that CommandLineToArgv gives it back; without
// always, a non-empty one with no blank, tab or quote stays bare.
std::u16string QuoteArgument(std::u16string_view argument, bool always = false);
// The caller's command line, built from its arguments.
LPCWSTR GetCommandLineW();
