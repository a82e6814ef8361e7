// The one road from worker threads to the main thread: requests queue up and
// a 50 ms timer of the main thread serves one per tick, in arrival order.
#pragma once

#include <QObject>

#include <deque>
#include <exception>
#include <memory>

#include "TAbstractRunnable_Unit.h"
#include "win/Handles.h"

class QTimer;

class TServerSynchronizer {
 public:
  // Raises "Server Synchronizer must be created in main thread" elsewhere.
  TServerSynchronizer();
  ~TServerSynchronizer();
  TServerSynchronizer(const TServerSynchronizer&) = delete;
  TServerSynchronizer& operator=(const TServerSynchronizer&) = delete;

  // Runs Proc(Arg) on the main thread and waits for it; what it raised is
  // raised again here. On the main thread Proc runs directly.
  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg);

  // The requests waiting to be served.
  int PendingCount();

  static constexpr int Interval = 50;

 private:
  struct TRequest {
    const TSynchronizeProc* Proc = nullptr;
    void* Arg = nullptr;
    DWORD Result = 0;
    HANDLE Done = nullptr;
    std::exception_ptr Failure;
  };
  void Tick();

  std::deque<TRequest*> Pending;
  HANDLE ListLock;
  std::unique_ptr<QTimer> Timer;
};

TServerSynchronizer* GetServerSynchronizer();
void SetServerSynchronizer(TServerSynchronizer* Synchronizer);
