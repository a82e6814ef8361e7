// The show command a process was started with, as Windows hands it to a
// program in its startup information. CreateProcessW passes the command of
// its STARTUPINFOW to the child when STARTF_USESHOWWINDOW asks for it.
#pragma once

#include "win/Processes.h"

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// Show commands of a window.
constexpr WORD SW_HIDE = 0;
constexpr WORD SW_SHOWNORMAL = 1;
constexpr WORD SW_SHOWMINIMIZED = 2;
constexpr WORD SW_SHOWMAXIMIZED = 3;
constexpr WORD SW_SHOWNOACTIVATE = 4;
constexpr WORD SW_SHOW = 5;
constexpr WORD SW_MINIMIZE = 6;
constexpr WORD SW_SHOWMINNOACTIVE = 7;
constexpr WORD SW_RESTORE = 9;

// The variable that carries a process's show command (decimal), set for
// the child by CreateProcessW when STARTF_USESHOWWINDOW asks for one.
constexpr const char* DUSKLANE_SHOW_COMMAND_VARIABLE = "DUSKLANE_SHOW_COMMAND";

// What the process was started with: wShowWindow is DUSKLANE_SHOW_COMMAND
// (dwFlags STARTF_USESHOWWINDOW), SW_SHOWNORMAL when that is absent or no
// decimal number; everything else empty.
void GetStartupInfoW(STARTUPINFOW* startupInfo);
