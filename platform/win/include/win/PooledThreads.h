// Threads of the process's pool (kept apart from win/Handles.h, which nearly
// everything includes).
#pragma once

#include "win/Handles.h"

// CreateThread on a thread of the process's pool: the routine may run on an
// idle thread that ran an earlier one, with that thread's id and whatever
// thread-local state it kept (its impersonation is reverted after each run).
// The handle is this run's own: signalled with the routine's exit code when
// the routine returns; a run that is terminated or calls ExitThread ends its
// thread for good. No stack size: pooled threads have the default one.
//
// With POOLED_RUN_FOLLOWS_CALLER, made on a thread of the pool during its
// run, the new run is that thread's next one: it starts as soon as the
// caller's routine has returned (once resumed), and no other thread is
// woken for it. A caller that is no pooled thread, or whose thread has a
// next run already, gets a run like any other.
constexpr DWORD POOLED_RUN_FOLLOWS_CALLER = 0x80000000;
HANDLE CreatePooledThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags, DWORD* threadId);
