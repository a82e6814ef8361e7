// A stand-in for the session helper, for the module's tests only. It opens
// the abort event named by -id (exit 2 when there is none), then does what
// <machine root>/stub-helper.conf says for its verb and session:
//   <verb>.<session>=<what>, <verb>=<what>, <session>=<what> or default=<what>
// with <what> one of "wait" (until the event: exit 100), "ignore" (never
// ends by itself) or "exit <code> [<delay ms>]". Without an entry the
// windowed verbs wait and the others exit 0. Each run is written to
// <machine root>/stub.log: its start, every argument, and its end.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "values/WindowsVersion.h"
#include "win/Handles.h"
#include "win/KnownFolders.h"
#include "win/Processes.h"
#include "win/WinStrings.h"

namespace {

std::string g_pid = std::to_string(getpid());

void Log(const std::string& line) {
  std::ofstream(MachineRoot() / "stub.log", std::ios::app) << line << "\n";
}

[[noreturn]] void End(DWORD code) {
  Log("end pid=" + g_pid + " code=" + std::to_string(code));
  ExitProcess(code);
}

std::string Behaviour(const std::string& verb, const std::string& session) {
  std::map<std::string, std::string> entries;
  std::ifstream in(MachineRoot() / "stub-helper.conf");
  for (std::string line; std::getline(in, line);) {
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
  }
  for (const std::string& key : {verb + "." + session, verb, session, std::string("default")})
    if (auto it = entries.find(key); it != entries.end()) return it->second;
  const bool windowed = verb == "-showWaitDlg" || verb == "-showMsg" || verb == "-lockDevices";
  return windowed ? "wait" : "exit 0";
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  const char* sessionVariable = std::getenv("DUSKLANE_SESSION_ID");
  const char* userVariable = std::getenv("DUSKLANE_USER");
  const std::string session = sessionVariable ? sessionVariable : "0";
  const std::string verb = count > 1 ? Utf16ToUtf8(args[1]) : "";
  Log("start pid=" + g_pid + " session=" + session + " user=" + (userVariable ? userVariable : "") + " verb=" + verb +
      " args=" + std::to_string(count));
  std::u16string id;
  for (int i = 0; i < count; ++i) {
    Log("arg pid=" + g_pid + " " + std::to_string(i) + "=" + Utf16ToUtf8(args[i]));
    if (std::u16string(args[i]) == u"-id" && i + 1 < count) id = args[i + 1];
  }
  std::u16string name = GetWindowsVersionClass() == 1 ? id : u"Global\\" + id;
  Log("event pid=" + g_pid + " name=" + Utf16ToUtf8(name));
  HANDLE event = id.empty() ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) End(2);

  std::istringstream what(Behaviour(verb, session));
  std::string kind;
  what >> kind;
  if (kind == "exit") {
    DWORD code = 0, delay = 0;
    what >> code >> delay;
    if (delay) Sleep(delay);
    End(code);
  }
  if (kind == "ignore") {
    for (;;) pause();
  }
  WaitForSingleObject(event, INFINITE);
  End(100);
}
