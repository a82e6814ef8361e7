/*
 * Drives the service's life cycle. DoStart initializes COM for the multithreaded apartment, starts
 * the COM server and runs its initialization runnable. DoExecute serves service requests until
 * termination and then runs the stop sequence; DoFinish releases COM. Runnables are waited for in
 * one-second steps, with a status report after each step that times out.
 */
#include "TCOMServiceController_Unit.h"

#include "ServerConsts_Unit.h"
#include "ServerEventLog_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComRuntime.h"

void TCOMServiceController::DoStart(bool& Started) {
  // Assumed started; each failure below clears it.
  Started = true;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    // The failure is logged with its HRESULT's system text.
    WriteEventLog(kServerEventSource, elkError,
                  FormatCOMError(QStringLiteral("Unable to initialize COM."), static_cast<unsigned>(hr)));
    Started = false;
    return;
  }
  TDusklaneServerApplication* app = GetServerApplication();
  // If StartError holds no failure code, E_FAIL is stored instead, so a failed start never reports
  // 0.
  if (!app->StartCOMServer()) {
    Started = false;
    // The failing step's code, so that the stop reports the failure.
    ServiceSpecificErrorCode = static_cast<DWORD>(FAILED(app->StartError) ? app->StartError : E_FAIL);
    return;
  }
  RunAndReport(TDusklaneServerApplication::CreateInitializationRunnable());
}

void TCOMServiceController::DoExecute() {
  while (!Terminated()) ServiceThread->ProcessRequests(true);
  GetServerApplication()->RunStopSequence([this] { ReportStatus(); },
                                          [this](TAbstractRunnable* Runnable) { RunAndReport(Runnable); });
}

// Every custom control code is accepted and does nothing.
bool TCOMServiceController::DoCustomControl(DWORD) { return true; }

void TCOMServiceController::DoFinish() { CoUninitialize(); }

void TCOMServiceController::LogMessage(const QString& Text, const QString& Detail) {
  WriteEventLog(kServerEventSource, elkError, FormatCOMErrorText(Text, Detail));
}

void TCOMServiceController::RunAndReport(TAbstractRunnable* Runnable) {
  HANDLE done = CreateManualEvent(false);
  // The done event is handed over before the runnable starts, so it exists before the runnable can
  // finish. If Execute throws, the event is closed here and the exception propagates.
  Runnable->SetDoneEvent(done);
  try {
    TThreadsManager::Instance()->Execute(Runnable, false);
  } catch (...) {
    CloseHandle(done);
    throw;
  }
  while (WaitForSingleObject(done, 1000) == WAIT_TIMEOUT) ReportStatus();
  CloseHandle(done);
}
