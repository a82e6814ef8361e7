// The threads that run incoming calls of objects without an apartment, and
// the hand-off of work between threads on one processor.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A thread that others hand work to and wake. Waking a thread that sleeps
// on an idle processor costs tens of microseconds on a virtual machine;
// when the waker is about to wait itself, the thread is first moved to the
// waker's processor and runs there once the waker sleeps, with no other
// processor woken. Back on its own, the thread takes all its processors
// again, so the scheduler may move it on as soon as it runs.
class ComWakeTarget {
 public:
  // On the thread itself, once: its id and processors.
  void Bind();
  // By the waker, just before it wakes the thread.
  void MoveHere();
  // On the thread, once woken: all its processors again.
  void Restore();

 private:
  pid_t FTid = 0;
  cpu_set_t FMask{};
  std::atomic<bool> FBound{false};
  std::atomic<bool> FMoved{false};
};

// A call goes to the thread that finished a call most recently, else to a
// new thread while fewer than MaxThreads run calls, else it waits its turn;
// a thread ends after Expiry without calls. The thread that hands over a
// call waits for the bus right after: when no other call runs, the call
// starts on its processor (see ComWakeTarget).
class ComCallPool {
 public:
  explicit ComCallPool(int MaxThreads = 4096, std::chrono::milliseconds Expiry = std::chrono::seconds(30));
  ComCallPool(const ComCallPool&) = delete;
  ComCallPool& operator=(const ComCallPool&) = delete;
  // Waits for the calls that run and those that wait, then ends the threads.
  ~ComCallPool();

  void Start(std::function<void()> Task);

  // The threads that exist now, and those of them waiting for a call.
  int ThreadCount();
  int IdleThreads();
  // Whether the calling thread is one of the pool's and runs its only call.
  bool RunsAlone();

 private:
  struct Worker;
  void Main(Worker* Self, std::function<void()> First);
  // The thread's last step, with the lock held.
  void End(std::unique_lock<std::mutex>& Held);

  const int FMaxThreads;
  const std::chrono::milliseconds FExpiry;
  std::mutex FLock;
  std::condition_variable FEnded;
  std::vector<Worker*> FIdle;  // the most recently idle last
  std::deque<std::function<void()>> FQueue;
  int FThreads = 0;
  int FBusy = 0;
  bool FStopping = false;
};
