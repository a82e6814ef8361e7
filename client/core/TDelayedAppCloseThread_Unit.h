// The close of the client on a thread of its own: it waits for running
// operations (showing "Exiting Application" while they run), lets the
// application disconnect, stops the operations, cancels what still runs
// and ends with the main window closed, or the program restarted. It
// touches windows only through steps run on the main thread.
#pragma once

#include <atomic>
#include <future>
#include <thread>

class TBaseUIApplication;
class TCloseAppBlockForm;

class TDelayedAppCloseThread {
 public:
  // Starts at once.
  explicit TDelayedAppCloseThread(TBaseUIApplication* Application);
  ~TDelayedAppCloseThread();
  TDelayedAppCloseThread(const TDelayedAppCloseThread&) = delete;
  TDelayedAppCloseThread& operator=(const TDelayedAppCloseThread&) = delete;

  // Set once: the close-block window, when open, forces at once.
  void RequestForce(bool Flag);
  void RequestRestart(bool Flag);
  bool Finished() const { return FFinished.load(); }
  bool ForceRequested() const { return FForceRequested.load(); }
  bool RestartRequested() const { return FRestartRequested.load(); }

 private:
  void Execute();
  void ShowBlockWindow();

  TBaseUIApplication* FApplication;
  std::atomic<bool> FForceRequested{false};
  std::atomic<bool> FRestartRequested{false};
  std::atomic<bool> FFinished{false};
  // The close-block window's answer: go on with the close or not.
  std::promise<bool> FBlockAnswer;
  // Touched only on the main thread.
  TCloseAppBlockForm* FBlockWindow = nullptr;
  std::thread FThread;
};
