/*
 * Hosts the server as a Windows service in its own process. Run starts the service control
 * dispatcher on a separate thread while the main thread runs the Qt event loop. The dispatcher
 * calls ServiceMain through the single global controller, which registers the control handler and,
 * in Main, starts a service thread and waits for it. Controls arrive on the handler, are posted to
 * the service thread's queue and are carried out there by HandleControl. Every status change goes
 * through SetStatus and ReportStatus.
 */
#include "TServiceApplication_Unit.h"

#include <QCoreApplication>

#include "Exception_Unit.h"
#include "win/Messages.h"
#include "win/WinError.h"

namespace {

TServiceController* g_controller = nullptr;

// The dispatcher and the control handler take plain functions, so these forward to the one
// controller made by CreateServiceController and do nothing before it exists.
void ServiceMainEntry(DWORD Argc, LPWSTR* Argv) {
  if (g_controller) g_controller->ServiceMain(Argc, Argv);
}

void ControlHandlerEntry(DWORD Code) {
  if (g_controller) g_controller->Controller(Code);
}

QString SystemMessage(DWORD Code) {
  std::u16string text;
  LookupSystemMessage(Code, text);
  // Trailing CR and LF are chopped so the text reads inside the one-line messages built from it.
  QString message = QString::fromStdU16String(text);
  while (message.endsWith(QLatin1Char('\n')) || message.endsWith(QLatin1Char('\r'))) message.chop(1);
  return message;
}

bool IsPending(BYTE Status) {
  return Status == csStartPending || Status == csStopPending || Status == csContinuePending ||
         Status == csPausePending;
}

QString ActionName(DWORD Code) {
  switch (Code) {
    case SERVICE_CONTROL_STOP: return QStringLiteral("Stop");
    case SERVICE_CONTROL_PAUSE: return QStringLiteral("Pause");
    case SERVICE_CONTROL_CONTINUE: return QStringLiteral("Continue");
    case SERVICE_CONTROL_INTERROGATE: return QStringLiteral("Interrogate");
    case SERVICE_CONTROL_SHUTDOWN: return QStringLiteral("Shutdown");
    default: return QStringLiteral("Control");
  }
}

}  // namespace

TServiceApplication* ServiceApplication() {
  static TServiceApplication application;
  return &application;
}

TServiceController* ServiceController() { return g_controller; }

// ---------------------------------------------------------------------------
// TServiceThread

TServiceThread::TServiceThread(TServiceController* Controller) : FController(Controller) {
  DWORD id = 0;
  // Created suspended so the object is complete before ThreadProc runs; Resume releases it.
  FHandle = CreateThread(nullptr, 0, &TServiceThread::ThreadProc, this, CREATE_SUSPENDED, &id);
  if (!FHandle) throw Exception(QStringLiteral("Service thread could not be created."));
}

TServiceThread::~TServiceThread() { CloseHandle(FHandle); }

void TServiceThread::Resume() {
  // The exchange lets only the first call resume the thread, whether it comes from Main or from
  // Controller.
  if (FSuspended.exchange(false)) ResumeThread(FHandle);
}

void TServiceThread::WaitFor() { WaitForSingleObject(FHandle, INFINITE); }

DWORD TServiceThread::ThreadProc(void* Param) {
  auto* self = static_cast<TServiceThread*>(Param);
  self->FThreadID = GetCurrentThreadId();
  self->Execute();
  return 0;
}

FORCED_UNWIND_PASSES void TServiceThread::Execute() {
  try {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
    FController->SetStatus(csStartPending);
    bool started = true;
    // DoStart may set started to false; then running is never reported, and DoFinish still runs
    // unless something raised first.
    FController->DoStart(started);
    if (started) {
      FController->SetStatus(csRunning);
      try {
        FController->DoExecute();
        // Once DoExecute returns, controls still queued are handled without waiting, up to an
        // empty queue or WM_QUIT.
        ProcessRequests(false);
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
        FController->LogMessage(QStringLiteral("Failed to execute service."), CurrentExceptionMessage());
      }
    }
    FController->DoFinish();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    FController->LogMessage(QStringLiteral("Failed to start service."), CurrentExceptionMessage());
  }
}

void TServiceThread::ProcessRequests(bool Wait) {
  for (;;) {
    MSG msg;
    if (Wait) {
      if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    } else if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) || msg.message == WM_QUIT) {
      break;
    }
    if (msg.message == CM_SERVICE_CONTROL_CODE) FController->HandleControl(static_cast<DWORD>(msg.wParam));
    // DoStop and DoShutdown call Terminate from inside HandleControl, so a waiting loop ends right
    // after the stop or shutdown it handled; a Terminate from elsewhere is noticed only with the
    // next message.
    if (Wait && Terminated()) break;
  }
}

// ---------------------------------------------------------------------------
// TServiceController

TServiceController::~TServiceController() {
  if (g_controller == this) g_controller = nullptr;
}

void TServiceController::ServiceMain(DWORD Argc, LPWSTR* Argv) {
  for (DWORD i = 0; i < Argc; ++i) Parameters << QString::fromUtf16(Argv[i]);
  // When registration fails, no status is reported and Main does not run; the failure is only
  // logged.
  StatusHandle = RegisterServiceCtrlHandlerW(u"", &ControlHandlerEntry);
  if (!StatusHandle) {
    const DWORD code = GetLastError();
    LogMessage(QStringLiteral("Failed to register service handler"),
               QStringLiteral("%1 (%2).").arg(SystemMessage(code)).arg(code));
    return;
  }
  Main();
}

FORCED_UNWIND_PASSES void TServiceController::Main() {
  try {
    SetStatus(csStartPending);
    TServiceThread thread(this);
    ServiceThread = &thread;
    thread.Resume();
    thread.WaitFor();
    ServiceThread = nullptr;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    ServiceThread = nullptr;
    LogMessage(QStringLiteral("Failed to execute service."), CurrentExceptionMessage());
  }
  // Stopped is reported on every way out of Main, including a failure to create the thread.
  SetStatus(csStopped);
}

void TServiceController::Controller(DWORD Code) {
  // Runs on the dispatcher's handler thread; a control that comes while no service thread is
  // published is dropped.
  TServiceThread* thread = ServiceThread;
  if (!thread) return;
  PostThreadMessageW(thread->ThreadID(), CM_SERVICE_CONTROL_CODE, Code, 0);
  if (thread->Suspended()) thread->Resume();
}

void TServiceController::SetStatus(BYTE Value) {
  Status = Value;
  ReportStatus();
}

void TServiceController::ReportStatus() {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // The status values are one below the Windows states, so csRunning (3) is reported as 4,
  // SERVICE_RUNNING.
  status.dwCurrentState = static_cast<DWORD>(Status) + 1;
  status.dwControlsAccepted = Status == csStartPending ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  // The checkpoint grows only across repeated reports of the same pending status. Example:
  // LastReportedStatus starts as start pending, so Main's report gives checkpoint 1, the thread's
  // own start-pending report 2, and running resets it to 0.
  if (IsPending(Status) && Status == LastReportedStatus) ++CheckPoint;
  else CheckPoint = 0;
  status.dwCheckPoint = CheckPoint;
  LastReportedStatus = Status;
  status.dwWin32ExitCode = Win32ErrorCode;
  status.dwServiceSpecificExitCode = ServiceSpecificErrorCode;
  // A nonzero service-specific code replaces the Win32 code with ERROR_SERVICE_SPECIFIC_ERROR, so
  // the host reads the specific code.
  if (ServiceSpecificErrorCode != 0) status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwWaitHint = WaitHint;
  // StatusSink, when set, takes the report instead of SetServiceStatus; a zero answer is logged
  // with the last system error.
  const BOOL sent = StatusSink ? StatusSink(status) : SetServiceStatus(StatusHandle, &status);
  if (!sent) {
    const DWORD code = GetLastError();
    LogMessage(QStringLiteral("Failed to set service status"),
               QStringLiteral("%1 (%2).").arg(SystemMessage(code)).arg(code));
  }
}

FORCED_UNWIND_PASSES void TServiceController::HandleControl(DWORD Code) {
  // Kept so a control the handler declines, or one that raises, leaves Status as it was; only the
  // field is restored.
  const BYTE remembered = Status;
  try {
    bool done = true;
    switch (Code) {
      case SERVICE_CONTROL_STOP: done = DoStop(); break;
      case SERVICE_CONTROL_PAUSE: done = DoPause(); break;
      case SERVICE_CONTROL_CONTINUE: done = DoContinue(); break;
      case SERVICE_CONTROL_INTERROGATE: DoInterrogate(); break;
      case SERVICE_CONTROL_SHUTDOWN: DoShutdown(); break;
      default: done = DoCustomControl(Code); break;
    }
    if (!done) Status = remembered;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    if (Code != SERVICE_CONTROL_SHUTDOWN) Status = remembered;
    LogMessage(QStringLiteral("Failed to %1 service.").arg(ActionName(Code)), CurrentExceptionMessage());
  }
}

bool TServiceController::DoStop() {
  SetStatus(csStopPending);
  bool stopped = true;
  // DoStopQuery may refuse the stop; then HandleControl puts the previous status back, though the
  // stop-pending report already went out.
  DoStopQuery(stopped);
  if (stopped && ServiceThread) ServiceThread->Terminate();
  return stopped;
}

// Pause and continue are never offered (see ReportStatus), so the host
// refuses them before they reach the service.
bool TServiceController::DoPause() {
  SetStatus(csPausePending);
  SetStatus(csPaused);
  return true;
}

bool TServiceController::DoContinue() {
  SetStatus(csContinuePending);
  SetStatus(csRunning);
  return true;
}

void TServiceController::DoInterrogate() { ReportStatus(); }

void TServiceController::DoShutdown() {
  SetStatus(csStopPending);
  if (ServiceThread) ServiceThread->Terminate();
}

bool TServiceController::DoCustomControl(DWORD) { return true; }

// ---------------------------------------------------------------------------
// TServiceApplication

TServiceApplication::~TServiceApplication() = default;

void TServiceApplication::CreateServiceController(const TServiceControllerClass& Class) {
  if (g_controller) throw Exception(QStringLiteral("Service controller already created."));
  g_controller = Class();
}

DWORD TServiceApplication::Run() {
  static char16_t emptyName[] = u"";
  const SERVICE_TABLE_ENTRYW table[] = {{emptyName, &ServiceMainEntry}, {nullptr, nullptr}};
  struct TStart {
    const SERVICE_TABLE_ENTRYW* Table;
    std::atomic<DWORD> Result{0};
  } start{table};
  // The dispatcher blocks until the service stops, so it runs on its own thread and leaves the
  // main thread to the Qt loop.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* Param) -> DWORD {
        auto* s = static_cast<TStart*>(Param);
        s->Result = StartServiceCtrlDispatcherW(s->Table) ? 0 : GetLastError();
        // Its return, after success or failure, ends the main loop through a queued quit.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return 0;
      },
      &start, 0, nullptr);
  if (!thread) return GetLastError();
  QCoreApplication::exec();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  const DWORD result = start.Result;
  // A failure is logged only when a controller exists to log it; the code is returned either way.
  if (result != 0 && g_controller)
    g_controller->LogMessage(QStringLiteral("Unable to start service module."),
                             QStringLiteral("StartServiceCtrlDispatcher call failed. Error code: %1.").arg(result));
  return result;
}
