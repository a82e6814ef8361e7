// The service program: the entry that Wendral.exe calls, the service main
// function and the control handler.
#include <memory>

#include "core/EventLog.h"
#include "core/Service.h"
#include "values/WindowsVersion.h"
#include "win/Processes.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace {

constexpr char16_t kServiceName[] = u"QuorlinDusklane5";
// Wait hint in milliseconds, sent with every start-pending and stop-pending report.
constexpr DWORD kPendingWaitHint = 1000;

struct ServiceProcess {
  std::u16string programPath;
  HANDLE stopEvent = nullptr;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  std::unique_ptr<ServiceStatusReporter> status;
  std::unique_ptr<Service> service;
  bool shuttingDown = false;  // the handler's thread only
};

// Points at AgentMain's ServiceProcess while the dispatcher runs; the handler is registered with
// no context, so it and ServiceMain reach the state only through this pointer.
ServiceProcess* g_process = nullptr;

DWORD ServiceControlHandlerEx(DWORD control, DWORD eventType, void* eventData, void*) {
  ServiceProcess& p = *g_process;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // Stop pending is reported before the event wakes ServiceMain, which then reports it again
      // with the next checkpoint.
      p.status->Report(SERVICE_STOP_PENDING, kPendingWaitHint);
      SetEvent(p.stopEvent);
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_INTERROGATE:
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_SHUTDOWN:
      // From here on, user control codes are answered with success without being run.
      p.shuttingDown = true;
      if (p.service) p.service->Shutdown(ReadWaitToKillServiceTimeout());
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_SESSIONCHANGE: {
      const auto* notification = static_cast<const WTSSESSION_NOTIFICATION*>(eventData);
      // A notification without data is passed on as session 0.
      if (p.service) p.service->OnSessionChange(eventType, notification ? notification->dwSessionId : 0);
      return ERROR_SUCCESS;
    }
    default:
      break;
  }
  // Only the user-defined control codes 128 to 255 go on to the service; any other unhandled
  // control is refused.
  if (control < 128 || control > 255) return ERROR_CALL_NOT_IMPLEMENTED;
  if (p.shuttingDown) return ERROR_SUCCESS;
  // Only an answer of 1 counts as handled.
  return p.service && p.service->ExecuteControlCode(control) == 1 ? ERROR_SUCCESS : ERROR_CALL_NOT_IMPLEMENTED;
}

void ServiceMain(DWORD, LPWSTR*) {
  ServiceProcess& p = *g_process;
  p.statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ServiceControlHandlerEx, nullptr);
  if (!p.statusHandle) return;
  // The block is copied because SetServiceStatus takes a non-const pointer.
  p.status = std::make_unique<ServiceStatusReporter>([&p](const SERVICE_STATUS& s) {
    SERVICE_STATUS copy = s;
    SetServiceStatus(p.statusHandle, &copy);
  });
  p.status->SetAcceptedControls(GetWindowsVersionClass() > 2
                                    ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE
                                    : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  p.status->Report(SERVICE_START_PENDING, kPendingWaitHint);
  p.service = std::make_unique<Service>(p.programPath, p.status.get());
  // A failed start skips running and waiting; its error becomes the exit code of the stopped
  // report, for example 5 gives dwWin32ExitCode 5.
  DWORD started = p.service->Initialize(nullptr);
  if (started == ERROR_SUCCESS) {
    p.status->Report(SERVICE_RUNNING, 0);
    WaitForSingleObject(p.stopEvent, INFINITE);
    p.status->Report(SERVICE_STOP_PENDING, kPendingWaitHint);
    p.service->Finalize(nullptr);
  }
  p.status->Report(SERVICE_STOPPED, 0, started);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int AgentMain(int argc, char** argv) {
  ServiceProcess process;
  process.programPath = argc > 0 ? Utf8ToUtf16(argv[0]) : std::u16string();
  // Auto-reset and unsignalled; only the stop control sets it.
  process.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!process.stopEvent) ExitProcess(GetLastError());
  g_process = &process;
  // An own-process service's dispatcher entry needs no name, so the empty string serves.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u""), ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped, or fails at once, for example when the program was not
  // started by the service control manager.
  DWORD exitCode = StartServiceCtrlDispatcherW(table) ? ERROR_SUCCESS : GetLastError();
  // The service is destroyed while g_process still points at the process and before the stop event
  // is closed.
  process.service.reset();
  g_process = nullptr;
  CloseHandle(process.stopEvent);
  ExitProcess(exitCode);
}
