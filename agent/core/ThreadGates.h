// Threads that may run a module's code, counted per module until their OS
// threads end.
//
// A thread that TerminateThread ended is only abandoned: its handle is
// signalled at once, but the OS thread runs on until it returns or reaches
// its next wait. Whatever such a thread can still reach must live until then,
// and a module's library may be unloaded only when no thread can run its
// code any more. A gate stands for one such thread:
// - its owner opens it before the thread is created (the module's count goes
//   up) and hands the gate to the thread as its parameter;
// - the thread enters it first thing and leaves it when it ends (also by a
//   forced unwind); an abandoned gate turns the thread away unentered;
// - the owner releases it when it no longer needs the thread: a thread that
//   never entered is turned away should it still start (the count goes down
//   at once); a thread that is inside runs the owner's clean-up when it
//   leaves (the count goes down then).
#pragma once

#include <functional>
#include <string>

#include "win/Handles.h"

using ThreadGate = ULONGLONG;

// A new gate for a thread of the module; payload is what the thread gets.
// freePayload, when given, frees it once neither side needs the gate.
ThreadGate OpenThreadGate(const std::u16string& moduleId, void* payload, void (*freePayload)(void*) = nullptr);

// The thread's side. False: the gate was released before the thread came,
// and the thread must return at once.
bool EnterThreadGate(ThreadGate gate, void** payload);
void LeaveThreadGate(ThreadGate gate);

// The thread's side as one step: enters the gate, runs body(payload) and
// leaves the gate however body ends. 0 when the gate was released before the
// thread came.
template <typename Body>
DWORD PassThreadGate(ThreadGate gate, Body&& body) {
  void* payload = nullptr;
  if (!EnterThreadGate(gate, &payload)) return 0;
  struct Leave {
    ThreadGate gate;
    ~Leave() { LeaveThreadGate(gate); }
  } leave{gate};
  return body(payload);
}

// The owner's side (once per gate). True when the thread is inside: then
// cleanUp (if any) runs on that thread as it leaves. False when the thread
// never entered or has left: the caller cleans up itself.
bool ReleaseThreadGate(ThreadGate gate, std::function<void()> cleanUp = {});

// Threads that may still run the module's code.
DWORD ModuleThreadCount(const std::u16string& moduleId);
// Waits until the count is 0; false when the time ran out first.
bool WaitForModuleThreads(const std::u16string& moduleId, DWORD milliseconds);

// CreateThread for a start routine in a module: the thread is counted for
// the module from now until it ends (or, never started, until its handle is
// released through the gate). *gate receives the gate, to be released by
// the owner when the thread is no longer watched. Null with the last error
// when the thread cannot be created.
HANDLE CreateModuleThread(const std::u16string& moduleId, LPTHREAD_START_ROUTINE start, void* parameter,
                          DWORD creationFlags, ThreadGate* gate);
