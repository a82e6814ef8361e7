// Structured-exception guard: runs a piece of work so that a fault inside it
// (a C++ exception, a bad memory access, a division by zero, an illegal
// instruction) ends the work with an exception code instead of ending the
// process, as __try/__except does on Windows.
//
// Faults are caught only inside a guarded call and only on the thread that
// runs it; each guarded thread gets an alternate signal stack, so a stack
// overflow is caught too. Outside a guard a fault keeps its default action
// (or the handler that was installed before the first guard).
//
// A forced unwind (a thread ended by TerminateThread, pthread_exit) is never
// caught: it passes through the guard.
//
// A caught fault leaves the work where it was: destructors of its frames do
// not run and locks it held stay held. Guard only work that the caller can
// abandon.
#pragma once

#include <type_traits>
#include <utility>

#include "win/WinTypes.h"

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
// The code of a C++ exception ("msc" in its low bytes).
constexpr DWORD EXCEPTION_CPP = 0xE06D7363u;

using GuardedProc = void (*)(void* context);

// Runs proc(context) inside a guard. Answers 0 when it returned, else the
// exception code of the fault that ended it. Guards may nest; the innermost
// one catches.
DWORD RunGuarded(GuardedProc proc, void* context);

template <class Work>
DWORD RunGuarded(Work&& work) {
  return RunGuarded([](void* context) { (*static_cast<std::remove_reference_t<Work>*>(context))(); },
                    static_cast<void*>(&work));
}
