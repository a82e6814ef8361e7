/*
 * Starts or stops a service through the Service Control Manager and can poll until the target
 * state is reached; it also sets a service's description.
 */
#include "ServiceUtils_Unit.h"

#include <algorithm>

DWORD WaitForServiceState(SC_HANDLE Service, std::initializer_list<DWORD> States, DWORD& State) {
  SERVICE_STATUS Status{};
  if (!QueryServiceStatus(Service, &Status)) return GetLastError();
  int Attempts = 0;
  for (;;) {
    DWORD Start = GetTickCount();
    DWORD Checkpoint = Status.dwCheckPoint;
    for (;;) {
      if (std::find(States.begin(), States.end(), Status.dwCurrentState) != States.end()) {
        State = Status.dwCurrentState;
        return 0;
      }
      // Polls at a tenth of the wait hint, clamped to 1 to 10 seconds: a hint of 30000 ms waits
      // 3000 ms, and a hint of 0 waits 1000 ms.
      Sleep(std::clamp<DWORD>(Status.dwWaitHint / 10, 1000, 10000));
      if (!QueryServiceStatus(Service, &Status)) return GetLastError();
      // A rising checkpoint restarts the timer and the stored checkpoint in the outer loop.
      // Attempts is never reset, though, so the overdue polls count across the whole wait.
      if (Status.dwCheckPoint > Checkpoint) break;
      if (GetTickCount() - Start <= Status.dwWaitHint) continue;
      if (++Attempts > 10) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    }
  }
}

DWORD StartServiceAndWait(SC_HANDLE Service, bool Wait) {
  if (!StartServiceW(Service, 0, nullptr)) {
    DWORD Error = GetLastError();
    // A service that is already running counts as started, and then no wait happens.
    return Error == ERROR_SERVICE_ALREADY_RUNNING ? 0 : Error;
  }
  if (!Wait) return 0;
  DWORD State = 0;
  return WaitForServiceState(Service, {SERVICE_RUNNING}, State);
}

DWORD StopServiceAndWait(SC_HANDLE Service, bool Wait) {
  SERVICE_STATUS Status{};
  if (!ControlService(Service, SERVICE_CONTROL_STOP, &Status)) {
    DWORD Error = GetLastError();
    return Error == ERROR_SERVICE_NOT_ACTIVE ? 0 : Error;
  }
  if (!Wait) return 0;
  DWORD State = 0;
  return WaitForServiceState(Service, {SERVICE_STOPPED}, State);
}

DWORD SetServiceDescription(SC_HANDLE Service, const QString& Text) {
  std::u16string Description = Text.toStdU16String();
  SERVICE_DESCRIPTIONW Info{Description.data()};
  return ChangeServiceConfig2W(Service, SERVICE_CONFIG_DESCRIPTION, &Info) ? 0 : GetLastError();
}
