// The control server's own service host: the service application that owns
// the main thread's loop and starts the service control dispatcher on a
// thread of its own, the service controller that reports the status and
// receives controls, and the service thread that does the work and takes
// the controls from its message queue.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "win/Handles.h"
#include "win/Services.h"

// Service status values; reported as the Windows state + 1.
enum TServiceStatus : BYTE {
  csStopped = 0,
  csStartPending = 1,
  csStopPending = 2,
  csRunning = 3,
  csContinuePending = 4,
  csPausePending = 5,
  csPaused = 6,
};

// The thread message that carries a control code (wParam).
constexpr UINT CM_SERVICE_CONTROL_CODE = 0x0400 + 1;

class TServiceController;

class TServiceThread {
 public:
  explicit TServiceThread(TServiceController* Controller);
  ~TServiceThread();
  TServiceThread(const TServiceThread&) = delete;
  TServiceThread& operator=(const TServiceThread&) = delete;

  void Resume();
  void WaitFor();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  DWORD ThreadID() const { return FThreadID; }
  bool Suspended() const { return FSuspended; }

  // Takes the queued messages; with Wait blocks until the thread is
  // terminated, else stops when the queue is empty.
  void ProcessRequests(bool Wait);

 private:
  static DWORD ThreadProc(void* Param);
  void Execute();

  TServiceController* FController;
  HANDLE FHandle = nullptr;
  std::atomic<DWORD> FThreadID{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSuspended{true};
};

class TServiceController {
 public:
  TServiceController() = default;
  virtual ~TServiceController();
  TServiceController(const TServiceController&) = delete;
  TServiceController& operator=(const TServiceController&) = delete;

  void ServiceMain(DWORD Argc, LPWSTR* Argv);
  // The control handler: posts the code to the service thread.
  void Controller(DWORD Code);
  void SetStatus(BYTE Value);
  void ReportStatus();
  bool Terminated() const { return ServiceThread && ServiceThread->Terminated(); }

  TServiceThread* ServiceThread = nullptr;
  QStringList Parameters;
  SERVICE_STATUS_HANDLE StatusHandle = nullptr;
  BYTE Status = csStopped;
  DWORD CheckPoint = 0;
  DWORD WaitHint = 5000;
  DWORD ServiceSpecificErrorCode = 0;
  DWORD Win32ErrorCode = 0;
  // The last reported status (start pending before the first report).
  BYTE LastReportedStatus = csStartPending;
  // Where reports go (SetServiceStatus with the status handle by default).
  std::function<BOOL(SERVICE_STATUS& Status)> StatusSink;

  virtual void Main();
  virtual bool DoStop();
  virtual bool DoPause();
  virtual bool DoContinue();
  virtual void DoInterrogate();
  virtual void DoShutdown();
  virtual bool DoCustomControl(DWORD Code);
  virtual void DoExecute() {}
  virtual void DoStart(bool& Started) { Started = true; }
  virtual void DoStopQuery(bool& Stopped) { Stopped = true; }
  virtual void DoFinish() {}
  virtual void LogMessage(const QString& Text, const QString& Detail) { (void)Text, (void)Detail; }

 private:
  friend class TServiceThread;
  void HandleControl(DWORD Code);
};

using TServiceControllerClass = std::function<TServiceController*()>;

class TServiceApplication {
 public:
  TServiceApplication() = default;
  ~TServiceApplication();

  void Initialize() { FInitialized = true; }
  // Raises "Service controller already created." for a second controller.
  void CreateServiceController(const TServiceControllerClass& Class);
  template <typename T>
  void CreateServiceController() {
    CreateServiceController([] { return new T; });
  }
  // Runs the dispatcher on a thread of its own and the main thread's event
  // loop until the dispatcher returns; the dispatcher's failure (0 when it
  // ran) is logged and answered.
  DWORD Run();

 private:
  bool FInitialized = false;
};

// The process-wide service application and controller.
TServiceApplication* ServiceApplication();
TServiceController* ServiceController();
