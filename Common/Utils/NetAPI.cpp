/*
 * Wrappers for Netapi32.dll, bound at run time. Each one loads the library, calls the named export
 * with its arguments unchanged and frees the library again. Binding failures come back through
 * ReturnError as the status result, so a caller checks one value for both kinds of failure.
 */
#include "NetAPI.h"

#include "ExternalFuncDefenitions_Unit.h"

namespace NetAPI {

namespace {
constexpr const WCHAR* kLibrary = u"Netapi32.dll";
auto ReturnError = [](DWORD Err) { return Err; };
}  // namespace

NET_API_STATUS NetServerGetInfo(LPWSTR ServerName, DWORD Level, BYTE** Buffer) {
  return CallDllFunction<NET_API_STATUS(LPWSTR, DWORD, BYTE**)>(kLibrary, "NetServerGetInfo", ReturnError, ServerName,
                                                                 Level, Buffer);
}

NET_API_STATUS NetWkstaGetInfo(LPWSTR ServerName, DWORD Level, BYTE** Buffer) {
  return CallDllFunction<NET_API_STATUS(LPWSTR, DWORD, BYTE**)>(kLibrary, "NetWkstaGetInfo", ReturnError, ServerName,
                                                                 Level, Buffer);
}

// ResumeHandle lets repeated calls continue one enumeration. PrefMaxLen limits how much the
// function allocates for Buffer.
NET_API_STATUS NetWkstaTransportEnum(LPWSTR ServerName, DWORD Level, BYTE** Buffer, DWORD PrefMaxLen,
                                     DWORD* EntriesRead, DWORD* TotalEntries, DWORD* ResumeHandle) {
  return CallDllFunction<NET_API_STATUS(LPWSTR, DWORD, BYTE**, DWORD, DWORD*, DWORD*, DWORD*)>(
      kLibrary, "NetWkstaTransportEnum", ReturnError, ServerName, Level, Buffer, PrefMaxLen, EntriesRead,
      TotalEntries, ResumeHandle);
}

// Account and Password are passed through exactly as given; nothing here copies or clears them.
NET_API_STATUS NetRenameMachineInDomain(LPCWSTR ServerName, LPCWSTR NewMachineName, LPCWSTR Account,
                                        LPCWSTR Password, DWORD Options) {
  return CallDllFunction<NET_API_STATUS(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD)>(
      kLibrary, "NetRenameMachineInDomain", ReturnError, ServerName, NewMachineName, Account, Password, Options);
}

// This returns a Win32 error code as DWORD rather than NET_API_STATUS, although it sits in the
// same namespace.
DWORD DsGetDcNameW(LPCWSTR ComputerName, LPCWSTR DomainName, void* DomainGuid, LPCWSTR SiteName, ULONG Flags,
                   DOMAIN_CONTROLLER_INFOW** Info) {
  return CallDllFunction<DWORD(LPCWSTR, LPCWSTR, void*, LPCWSTR, ULONG, DOMAIN_CONTROLLER_INFOW**)>(
      kLibrary, "DsGetDcNameW", ReturnError, ComputerName, DomainName, DomainGuid, SiteName, Flags, Info);
}

// Binds the library anew, like the other wrappers, to free a buffer the calls above returned.
NET_API_STATUS NetApiBufferFree(void* Buffer) {
  return CallDllFunction<NET_API_STATUS(void*)>(kLibrary, "NetApiBufferFree", ReturnError, Buffer);
}

}  // namespace NetAPI
