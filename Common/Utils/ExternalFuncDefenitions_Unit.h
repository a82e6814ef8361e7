// Binding of Windows functions at run time: the library is loaded, the
// function looked up, called and the library freed again within each call,
// so that a Windows version without the function fails only that call.
#pragma once

#include "win/Modules.h"
#include "win/WinTypes.h"

// 0, or the Windows error of LoadLibraryW or GetProcAddress (126 for a
// missing library, 127 for a missing function); on failure Module is freed
// again and both outputs are null.
DWORD LoadDllFunction(const WCHAR* LibraryName, const char* FunctionName, HMODULE& Module, FARPROC& Function);

// Frees the library and keeps the thread's last error as it was.
void FreeDllKeepError(HMODULE Module);

// Binds one function of a library by name and calls it with the arguments;
// Failed(Err) gives the result when binding fails with Err.
template <typename Fn, typename OnFailure, typename... Args>
auto CallDllFunction(const WCHAR* LibraryName, const char* FunctionName, OnFailure Failed, Args... args) {
  HMODULE Module = nullptr;
  FARPROC Function = nullptr;
  if (DWORD Err = LoadDllFunction(LibraryName, FunctionName, Module, Function)) return Failed(Err);
  auto Result = reinterpret_cast<Fn*>(Function)(args...);
  FreeDllKeepError(Module);
  return Result;
}

// Whether the computer runs a 64-bit Windows: GetSystemWow64DirectoryW
// answers a folder, or fails with anything but ERROR_CALL_NOT_IMPLEMENTED.
bool IsWindows64Bit();
