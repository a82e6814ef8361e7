/*
 * Keeps every gate in one process-wide table under one mutex, together with a per-module count of
 * gates whose thread has not left. Open adds and counts a gate, and Enter moves it from Waiting to
 * Inside. Leave and Release together decide which side erases the entry and frees the payload.
 * Each drop in a count notifies the condition variable that WaitForModuleThreads sleeps on.
 * CreateModuleThread opens the gate before CreateThread and passes the gate's number to the thread
 * as its parameter.
 */
#include "core/ThreadGates.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "win/WinError.h"

namespace {

enum class Phase { Waiting, Inside, Left };

struct Gate {
  std::u16string moduleId;
  void* payload = nullptr;
  void (*freePayload)(void*) = nullptr;
  Phase phase = Phase::Waiting;
  bool released = false;
  std::function<void()> cleanUp;
};

struct Gates {
  std::mutex lock;
  std::condition_variable changed;
  ThreadGate next = 0;
  std::unordered_map<ThreadGate, Gate> gates;
  std::unordered_map<std::u16string, DWORD> counts;
};

Gates& G() {
  static Gates* gates = new Gates;  // outlives every thread's exit
  return *gates;
}

void Uncount(Gates& g, const std::u16string& moduleId) {
  auto it = g.counts.find(moduleId);
  // A module's entry is erased when its count reaches 0, so an absent entry means no counted
  // threads; the idle test in WaitForModuleThreads depends on that.
  if (it != g.counts.end() && --it->second == 0) g.counts.erase(it);
  g.changed.notify_all();
}

struct ModuleThreadStart {
  LPTHREAD_START_ROUTINE start;
  void* parameter;
};

DWORD ModuleThreadProc(void* raw) {
  return PassThreadGate(reinterpret_cast<ThreadGate>(raw), [](void* payload) -> DWORD {
    ModuleThreadStart start = *static_cast<ModuleThreadStart*>(payload);
    return start.start(start.parameter);
  });
}

}  // namespace

ThreadGate OpenThreadGate(const std::u16string& moduleId, void* payload, void (*freePayload)(void*)) {
  Gates& g = G();
  std::lock_guard lock(g.lock);
  // Pre-increment starts numbering at 1, so 0 is never a gate.
  ThreadGate gate = ++g.next;
  Gate& entry = g.gates[gate];
  entry.moduleId = moduleId;
  entry.payload = payload;
  entry.freePayload = freePayload;
  ++g.counts[moduleId];
  return gate;
}

bool EnterThreadGate(ThreadGate gate, void** payload) {
  Gates& g = G();
  std::lock_guard lock(g.lock);
  auto it = g.gates.find(gate);
  if (it == g.gates.end() || it->second.phase != Phase::Waiting) return false;
  it->second.phase = Phase::Inside;
  *payload = it->second.payload;
  return true;
}

void LeaveThreadGate(ThreadGate gate) {
  Gates& g = G();
  std::function<void()> cleanUp;
  void (*freePayload)(void*) = nullptr;
  void* payload = nullptr;
  {
    std::lock_guard lock(g.lock);
    auto it = g.gates.find(gate);
    // The gate was already erased by a release, so there is nothing left to count or free.
    if (it == g.gates.end()) return;
    it->second.phase = Phase::Left;
    Uncount(g, it->second.moduleId);
    // A gate released while inside is now finished, so its thread takes the clean-up and payload
    // out and runs them after dropping the non-recursive mutex; clean-up may then call gate
    // functions without deadlocking.
    if (it->second.released) {
      cleanUp = std::move(it->second.cleanUp);
      freePayload = it->second.freePayload;
      payload = it->second.payload;
      g.gates.erase(it);
    }
  }
  if (cleanUp) cleanUp();
  if (freePayload) freePayload(payload);
}

bool ReleaseThreadGate(ThreadGate gate, std::function<void()> cleanUp) {
  Gates& g = G();
  void (*freePayload)(void*) = nullptr;
  void* payload = nullptr;
  {
    std::lock_guard lock(g.lock);
    auto it = g.gates.find(gate);
    if (it == g.gates.end()) return false;
    Gate& entry = it->second;
    // The thread is running, so the entry stays and the thread's Leave uncounts, erases and frees
    // it.
    if (entry.phase == Phase::Inside) {
      entry.released = true;
      entry.cleanUp = std::move(cleanUp);
      return true;
    }
    // A waiting thread is uncounted here, and erasing the entry makes its later Enter fail so it
    // returns 0; a thread that has left was already uncounted.
    if (entry.phase == Phase::Waiting) Uncount(g, entry.moduleId);
    freePayload = entry.freePayload;
    payload = entry.payload;
    g.gates.erase(it);
  }
  if (freePayload) freePayload(payload);
  return false;
}

DWORD ModuleThreadCount(const std::u16string& moduleId) {
  Gates& g = G();
  std::lock_guard lock(g.lock);
  auto it = g.counts.find(moduleId);
  return it == g.counts.end() ? 0 : it->second;
}

bool WaitForModuleThreads(const std::u16string& moduleId, DWORD milliseconds) {
  Gates& g = G();
  std::unique_lock lock(g.lock);
  auto idle = [&] { return g.counts.find(moduleId) == g.counts.end(); };
  // INFINITE takes the untimed wait rather than a timed wait of that many milliseconds.
  if (milliseconds == INFINITE) {
    g.changed.wait(lock, idle);
    return true;
  }
  return g.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}

HANDLE CreateModuleThread(const std::u16string& moduleId, LPTHREAD_START_ROUTINE start, void* parameter,
                          DWORD creationFlags, ThreadGate* gate) {
  auto* startInfo = new ModuleThreadStart{start, parameter};
  // The gate owns startInfo, which freePayload deletes whichever side erases the gate.
  ThreadGate opened = OpenThreadGate(moduleId, startInfo, [](void* p) { delete static_cast<ModuleThreadStart*>(p); });
  HANDLE thread = CreateThread(nullptr, 0, ModuleThreadProc, reinterpret_cast<void*>(opened), creationFlags, nullptr);
  if (!thread) {
    DWORD error = GetLastError();
    // The gate is still Waiting, so the release uncounts it and deletes startInfo; the saved error
    // is restored so the caller sees CreateThread's failure.
    ReleaseThreadGate(opened);
    SetLastError(error);
    return nullptr;
  }
  *gate = opened;
  return thread;
}
