// Functions of "Netapi32.dll" bound at run time; a binding failure is the
// call's result.
#pragma once

#include "win/NetworkApi.h"

namespace NetAPI {

// Level selects the structure written to *Buffer, which is released with NetApiBufferFree
// afterwards.
NET_API_STATUS NetServerGetInfo(LPWSTR ServerName, DWORD Level, BYTE** Buffer);
NET_API_STATUS NetWkstaGetInfo(LPWSTR ServerName, DWORD Level, BYTE** Buffer);
NET_API_STATUS NetWkstaTransportEnum(LPWSTR ServerName, DWORD Level, BYTE** Buffer, DWORD PrefMaxLen,
                                     DWORD* EntriesRead, DWORD* TotalEntries, DWORD* ResumeHandle);
// Options and the credentials go to the function unchanged.
NET_API_STATUS NetRenameMachineInDomain(LPCWSTR ServerName, LPCWSTR NewMachineName, LPCWSTR Account,
                                        LPCWSTR Password, DWORD Options);
// Returns a Win32 error code; *Info is released with NetApiBufferFree as well.
DWORD DsGetDcNameW(LPCWSTR ComputerName, LPCWSTR DomainName, void* DomainGuid, LPCWSTR SiteName, ULONG Flags,
                   DOMAIN_CONTROLLER_INFOW** Info);
NET_API_STATUS NetApiBufferFree(void* Buffer);

}  // namespace NetAPI
