/*
 * Keeps a locked list of progress monitors handed over by Add, and on a detached thread frees
 * those whose tree no view holds. Start allocates the collector and runs Execute on that thread.
 * Each round, FreeUnused copies the list, checks it without the lock, removes the unused monitors
 * under the lock and deletes them. Terminate sets a flag under the same lock and wakes the wait.
 * The loop ends, and deletes the collector, only once the flag is set and the list is empty.
 */
#include "TServerMonitorsGarbageCollector_Unit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "TServerProgressMonitor_Unit.h"

TServerMonitorsGarbageCollector* TServerMonitorsGarbageCollector::Start() {
  auto* collector = new TServerMonitorsGarbageCollector;
  // The thread is detached and Execute deletes the collector itself, so the returned pointer stays
  // usable only until the loop ends after Terminate.
  std::thread([collector] { collector->Execute(); }).detach();
  return collector;
}

void TServerMonitorsGarbageCollector::Add(TServerProgressMonitor* Monitor) {
  std::lock_guard lock(FLock);
  if (std::find(FMonitors.begin(), FMonitors.end(), Monitor) == FMonitors.end()) FMonitors.push_back(Monitor);
}

void TServerMonitorsGarbageCollector::Terminate() {
  {
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FWake.notify_all();
}

int TServerMonitorsGarbageCollector::PendingCount() {
  std::lock_guard lock(FLock);
  return static_cast<int>(FMonitors.size());
}

void TServerMonitorsGarbageCollector::FreeUnused() {
  std::vector<TServerProgressMonitor*> listed;
  {
    std::lock_guard lock(FLock);
    // The list is copied under the lock, so IsTreeInUse, which takes the monitors' progress lock,
    // runs without FLock held.
    listed = FMonitors;
  }
  std::vector<TServerProgressMonitor*> unused;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it)
    if (!(*it)->IsTreeInUse()) unused.push_back(*it);
  if (unused.empty()) return;
  {
    std::lock_guard lock(FLock);
    // Only the monitors found unused are removed, so a monitor added during the check stays listed
    // for the next round.
    std::erase_if(FMonitors, [&](TServerProgressMonitor* Monitor) {
      return std::find(unused.begin(), unused.end(), Monitor) != unused.end();
    });
  }
  for (TServerProgressMonitor* monitor : unused) delete monitor;
}

void TServerMonitorsGarbageCollector::Execute() {
  for (;;) {
    FreeUnused();
    std::unique_lock lock(FLock);
    if (FTerminated && FMonitors.empty()) break;
    // A termination wakes the pause early, so that the next round comes at once.
    const bool wasTerminated = FTerminated;
    // The wait lasts the whole SleepInterval unless FTerminated changes; a spurious wake-up with
    // the flag unchanged keeps waiting. With 3000, a round runs every 3 s until Terminate.
    FWake.wait_for(lock, std::chrono::milliseconds(SleepInterval.load()),
                   [&] { return FTerminated != wasTerminated; });
  }
  // No member is touched after this, because the loop has already ended.
  delete this;
}
