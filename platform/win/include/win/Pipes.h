// Anonymous pipes: a read end and a write end, for a started program's
// standard handles (STARTF_USESTDHANDLES, win/Processes.h).
//
// Both ends are closed with CloseHandle; a process gets an end only through
// CreateProcessW's standard handles, never by inheritance. ReadFile on a
// pipe whose write ends are all closed answers ERROR_BROKEN_PIPE once the
// data is read; WriteFile with no read end left answers ERROR_NO_DATA (no
// signal is raised).
#pragma once

#include "win/Handles.h"

constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_NO_DATA = 232;

struct OVERLAPPED;

// size is a hint and may be 0.
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
// Blocking; overlapped must be null. A read may return fewer bytes than
// asked for.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
// Blocking until every byte is written.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped);
