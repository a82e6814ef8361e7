// Thread message queues and top-level window lookup.
//
// A thread gets its message queue with its first PeekMessageW (or
// GetMessageW); posting to a thread without one fails with
// ERROR_INVALID_THREAD_ID. Only thread messages exist: there are no windows
// to dispatch to, so hwnd is always null. A waiting GetMessageW is a wait of
// this library (a terminated thread ends there).
//
// Windows of this system's programs are Qt windows; a shown top-level window
// that other programs must find leaves a marker run/windows/<class>.<pid> in
// the machine root (CreateWindowMarker), which FindWindowW looks for. A
// marker of a process that no longer runs does not count.
#pragma once

#include <cstdint>

#include "win/Handles.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
};

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for the next message in [filterMin, filterMax] (0, 0: any); FALSE
// for WM_QUIT, else TRUE.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);

// className compares without regard to case; windowName must be null.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The marker of a shown top-level window of this process; FALSE with the
// error when it cannot be written.
BOOL CreateWindowMarker(LPCWSTR className);
void RemoveWindowMarker(LPCWSTR className);
