// The session helper processes an operation starts: the user sessions, the
// launches in a user's session or in the service's own, the abort events.
#pragma once

#include <string>
#include <vector>

#include "win/Processes.h"
#include "win/WinTypes.h"

namespace corvane {

// The program file name at the start of every helper command line.
inline constexpr char16_t kHelperProgram[] = u"Nimbrel.exe";

// The helper program's absolute path: in the folder of the running
// program, never searched for elsewhere.
std::u16string HelperProgramPath();

// The interactive sessions: every listed id but the listener (65536) and,
// from Windows Vista on, session 0. 0 or the Windows error.
DWORD EnumerateUserSessions(std::vector<DWORD>& sessions);

// 0 or the Windows error (1008 when nobody is logged on in the session).
DWORD LaunchProcessAsSessionUser(DWORD sessionId, const std::u16string& program, const std::u16string& arguments,
                                 PROCESS_INFORMATION& information);
DWORD LaunchProcess(const std::u16string& program, const std::u16string& arguments,
                    PROCESS_INFORMATION& information);

// The manual-reset abort event of one helper: "Global\<id>" (the id alone
// on Windows NT 4). Any process may wait on it; only this one may set it.
// Null with the last error.
HANDLE CreateHelperEvent(const std::u16string& id);

}  // namespace corvane
