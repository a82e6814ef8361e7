// Waitable kernel objects: threads, events, mutexes (and, through the other
// stand-ins, processes and named events) behind Windows handles.
//
// A handle is a reference to an object; DuplicateHandle adds one and
// CloseHandle drops one. Every object can be waited for with
// WaitForSingleObject/WaitForMultipleObjects.
//
// Linux cannot end a thread from outside safely. TerminateThread therefore
// signals the thread's handle at once with the given exit code, abandons the
// mutexes it owns, and leaves the thread to end itself: its next wait, Sleep
// or critical section of this library unwinds it (a forced unwind, as
// pthread_exit does: destructors run, catch (...) must rethrow).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinTypes.h"

using HANDLE = void*;
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

struct SECURITY_ATTRIBUTES {
  DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
  void* lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in win/WinError.h.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// Access rights of waitable objects.
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1;
constexpr DWORD THREAD_TERMINATE = 0x0001;
constexpr DWORD THREAD_SUSPEND_RESUME = 0x0002;
constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040;
constexpr DWORD THREAD_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

BOOL CloseHandle(HANDLE object);

// Only the current process is known: the process handles must be
// GetCurrentProcess(). A pseudo handle as source gives a real handle.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// Pseudo handles of the caller; DuplicateHandle turns them into real ones.
// The current thread's real handle works for every thread, whoever made it,
// and is signalled when the thread ends.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// The Linux thread id of the caller, and of the thread behind a handle.
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentProcessId();

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// At most MAXIMUM_WAIT_OBJECTS handles (else ERROR_INVALID_PARAMETER).
// Wait-any answers the lowest signalled index; wait-all takes all objects at
// once. An abandoned mutex answers WAIT_ABANDONED_0 + its index.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Named events are files of the machine that every process of it sees:
// "Global\<name>" is objects/Global/<name> in the machine root, any other
// name (a "Local\" prefix dropped) objects/<name>; the file holds one byte,
// "0" or "1", mode 0644, owned by the creator. A name that exists opens the
// event (last error ERROR_ALREADY_EXISTS). Only the creator's account may set
// or reset it, and only through a handle with EVENT_MODIFY_STATE (else
// ERROR_ACCESS_DENIED). The creator's last close removes the file. Another
// process that opens the event waits on it as a manual-reset event.
// OpenEventW of a missing name answers ERROR_FILE_NOT_FOUND.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex is recursive for its owning thread. ReleaseMutex by another thread
// fails with ERROR_NOT_OWNER. When its owner ends (or is terminated) while
// holding it, the next wait takes it and answers WAIT_ABANDONED_0.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// *threadId (optional) receives the new thread's Linux thread id.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
// The previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);

// A critical section: a recursive lock for one process. Entering it is a
// point where a terminated thread ends, like a wait.
struct CRITICAL_SECTION {
  void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC), 32 bits wrapping.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
