// The management queries the system runs against the network adapters of a
// machine (this one, or another through its host with an account).
//
// Known queries (blanks and the case of A to Z aside):
//   SELECT IPAddress, IPSubnet FROM Win32_NetworkAdapterConfiguration
//     WHERE IPEnabled=true [AND InterfaceIndex=<n>]
//   Select MACAddress, IPAddress from Win32_NetworkAdapterConfiguration
//     where IPEnabled=true
// Any other query answers WBEM_E_INVALID_QUERY. The adapters are those of
// machine.ini; InterfaceIndex is the adapter's number, MACAddress has ":"
// separators.
#pragma once

#include <string>
#include <vector>

#include "win/WinTypes.h"

constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);

struct AdapterConfiguration {
  DWORD InterfaceIndex = 0;
  std::u16string MACAddress;
  std::vector<std::u16string> IPAddress;
  std::vector<std::u16string> IPSubnet;
};

// machine null or empty: this machine. user null: the thread's logon token
// (or this machine's own logon). A machine that does not answer gives
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE); a refused logon
// E_ACCESSDENIED.
HRESULT WmiExecQuery(LPCWSTR machine, LPCWSTR user, LPCWSTR password, std::u16string_view query,
                     std::vector<AdapterConfiguration>& rows);
