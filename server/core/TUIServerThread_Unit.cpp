/*
 * Runs the desktop-mode server on its own thread. It joins COM's multithreaded apartment, starts
 * the COM server and the initialization runnable, then polls FTerminated every 500 ms before
 * running the stop sequence. FState tells the main thread how far it got, and one global pointer
 * lets other code reach the thread.
 */
#include "TUIServerThread_Unit.h"

#include "ServerConsts_Unit.h"
#include "ServerEventLog_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComRuntime.h"

namespace {
TUIServerThread* g_thread = nullptr;
}

TUIServerThread* UIServerThread() { return g_thread; }
void SetUIServerThread(TUIServerThread* Thread) { g_thread = Thread; }

TUIServerThread::TUIServerThread() {
  FHandle = CreateThread(nullptr, 0, &TUIServerThread::ThreadProc, this, 0, nullptr);
  // Without a thread, Execute never runs, so the state is set to stopped here; otherwise a caller
  // waiting while the state is starting would wait forever.
  if (!FHandle) FState = ussStopped;
}

TUIServerThread::~TUIServerThread() {
  if (FHandle) CloseHandle(FHandle);
}

DWORD TUIServerThread::ThreadProc(void* Param) {
  static_cast<TUIServerThread*>(Param)->Execute();
  return 0;
}

void TUIServerThread::Execute() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    WriteEventLog(kServerEventSource, elkError,
                  FormatCOMError(QStringLiteral("Unable to initialize COM."), static_cast<unsigned>(hr)));
    FState = ussStopped;
    return;
  }
  TDusklaneServerApplication* app = GetServerApplication();
  if (!app->StartCOMServer()) {
    CoUninitialize();
    FState = ussStopped;
    return;
  }
  TThreadsManager::Instance()->Execute(TDusklaneServerApplication::CreateInitializationRunnable(), true);
  FState = ussRunning;
  while (!FTerminated) Sleep(500);
  FState = ussStopping;
  app->RunStopSequence(nullptr, [](TAbstractRunnable* Runnable) { TThreadsManager::Instance()->Execute(Runnable, true); });
  CoUninitialize();
  FState = ussStopped;
}
