// A service for the tests: "DuskDummy". It writes what happens to it on its
// standard output (run/services/<name>.log), one line each.
//
// ServiceMain's first argument (else the program's) chooses how it starts:
//   (none)     running at once
//   pending    start pending, checkpoint 1, wait hint 4000, until the file
//              C:\Windows\Temp\go exists
//   stuck      start pending at checkpoint 1 with wait hint 2000, for good
//   progress   start pending, raising the checkpoint every second, 3 times
//   poststop   running at once; a stop is only passed on to its main thread,
//              which reports stop pending half a second later, then stopped
//   linger     running at once; once stopped, the program takes two more
//              seconds to end
// Controls: 200 answers 0, 201 answers 120; stop and shutdown stop it;
// session changes are written down.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "win/KnownFolders.h"
#include "win/Processes.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace {

SERVICE_STATUS_HANDLE gHandle = nullptr;
SERVICE_STATUS gStatus{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::atomic<bool> gStop{false};
std::string gProgramMode;
std::atomic<bool> gPostStop{false};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Report(DWORD state, DWORD checkpoint = 0, DWORD hint = 0) {
  gStatus.dwCurrentState = state;
  gStatus.dwCheckPoint = checkpoint;
  gStatus.dwWaitHint = hint;
  gStatus.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
  SetServiceStatus(gHandle, &gStatus);
}

DWORD Handler(DWORD control, DWORD eventType, void* data, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Say("control " + std::to_string(control));
      if (!gPostStop) Report(SERVICE_STOP_PENDING, 1, 3000);
      gStop = true;
      return 0;
    case SERVICE_CONTROL_SESSIONCHANGE: {
      auto* n = static_cast<WTSSESSION_NOTIFICATION*>(data);
      Say("control 14 event " + std::to_string(eventType) + " session " + std::to_string(n ? n->dwSessionId : 0) +
          " size " + std::to_string(n ? n->cbSize : 0));
      return 0;
    }
    case SERVICE_CONTROL_INTERROGATE:
    case 200:
      Say("control " + std::to_string(control));
      return 0;
    default:
      Say("control " + std::to_string(control));
      return 120;
  }
}

void WINAPI_ServiceMain(DWORD argc, LPWSTR* argv) {
  gHandle = RegisterServiceCtrlHandlerExW(u"", Handler, nullptr);
  std::string mode = argc > 1 ? Utf16ToUtf8(argv[1]) : gProgramMode;
  Say("main " + mode);
  if (mode == "pending") {
    Report(SERVICE_START_PENDING, 1, 4000);
    auto go = WinPathToHost(u"C:\\Windows\\Temp\\go");
    for (int i = 0; i < 1000 && !std::filesystem::exists(go); ++i) ::usleep(10000);
  } else if (mode == "stuck") {
    Report(SERVICE_START_PENDING, 1, 2000);
    while (!gStop) ::usleep(10000);
  } else if (mode == "progress") {
    for (DWORD checkpoint = 1; checkpoint <= 3; ++checkpoint) {
      Report(SERVICE_START_PENDING, checkpoint, 1500);
      ::sleep(1);
    }
  }
  gPostStop = mode == "poststop";
  Report(SERVICE_RUNNING);
  while (!gStop) ::usleep(5000);
  if (gPostStop) {
    ::usleep(500000);
    Report(SERVICE_STOP_PENDING, 1, 3000);
    ::usleep(200000);
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  Say("pid " + std::to_string(::getpid()) + " argv0 " + (argc > 0 ? argv[0] : ""));
  if (argc > 1) gProgramMode = argv[1];
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"DuskDummy"), WINAPI_ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) ExitProcess(GetLastError());
  Say("dispatcher returned");
  if (gProgramMode == "linger") ::sleep(2);
  return 0;
}
