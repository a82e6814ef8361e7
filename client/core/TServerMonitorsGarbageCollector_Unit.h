// Frees the proxies of server operations once no progress view holds them
// any more. Runs on a thread of its own: every pause it frees the listed
// monitors that are out of use; told to terminate, it ends (and frees
// itself) as soon as its list is empty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

class TServerProgressMonitor;

class TServerMonitorsGarbageCollector {
 public:
  // The pause between two rounds, in milliseconds.
  static inline std::atomic<int> SleepInterval{3000};

  // Starts the thread; the collector frees itself after Terminate.
  static TServerMonitorsGarbageCollector* Start();

  // Takes Monitor over (with its children); a monitor already listed stays
  // listed once.
  void Add(TServerProgressMonitor* Monitor);
  // The thread ends once every listed monitor is freed; the caller forgets
  // the collector.
  void Terminate();
  // How many monitors wait to be freed.
  int PendingCount();

 private:
  TServerMonitorsGarbageCollector() = default;
  ~TServerMonitorsGarbageCollector() = default;
  void Execute();
  // Frees every listed monitor no view holds, from the last to the first.
  // The checks and the frees run outside the list's lock.
  void FreeUnused();

  std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TServerProgressMonitor*> FMonitors;
  bool FTerminated = false;
};
