/*
 * Loads a library, looks up one function and hands both back to the caller, and checks for a
 * 64-bit Windows. LoadDllFunction clears both outputs first, so every failure path leaves them
 * null, and the caller owns the module only on success.
 */
#include "ExternalFuncDefenitions_Unit.h"

#include "Kernel32API.h"
#include "win/WinError.h"

DWORD LoadDllFunction(const WCHAR* LibraryName, const char* FunctionName, HMODULE& Module, FARPROC& Function) {
  Module = nullptr;
  Function = nullptr;
  HMODULE Loaded = LoadLibraryW(LibraryName);
  if (!Loaded) return GetLastError();
  FARPROC Found = GetProcAddress(Loaded, FunctionName);
  if (!Found) {
    // The error is read before freeing, so the error of the lookup is what gets returned.
    DWORD Err = GetLastError();
    FreeDllKeepError(Loaded);
    return Err;
  }
  Module = Loaded;
  Function = Found;
  return ERROR_SUCCESS;
}

void FreeDllKeepError(HMODULE Module) {
  DWORD Err = GetLastError();
  FreeLibrary(Module);
  SetLastError(Err);
}

bool IsWindows64Bit() {
  WCHAR Buffer[260];
  if (Kernel32API::GetSystemWow64DirectoryW(Buffer, 260) != 0) return true;
  return GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}
