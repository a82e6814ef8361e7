// Desktop mode: the thread that hosts COM and the server while the
// diagnostic window runs on the main thread.
#pragma once

#include <atomic>

#include "win/Handles.h"

enum TUIServerState : BYTE { ussStopped = 0, ussStarting = 1, ussRunning = 2, ussStopping = 3 };

class TUIServerThread {
 public:
  // Starts at once in state 1.
  TUIServerThread();
  ~TUIServerThread();
  TUIServerThread(const TUIServerThread&) = delete;
  TUIServerThread& operator=(const TUIServerThread&) = delete;

  BYTE State() const { return FState; }
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

 private:
  static DWORD ThreadProc(void* Param);
  void Execute();

  std::atomic<BYTE> FState{ussStarting};
  std::atomic<bool> FTerminated{false};
  HANDLE FHandle = nullptr;
};

// The program's desktop-mode server thread (none in service mode).
TUIServerThread* UIServerThread();
void SetUIServerThread(TUIServerThread* Thread);
