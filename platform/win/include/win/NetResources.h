// Connections to other machines' shares and the network browse list
// (network.ini of the simulated network).
#pragma once

#include "win/Handles.h"

constexpr DWORD ERROR_EXTENDED_ERROR = 1208;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;
constexpr DWORD ERROR_NO_BROWSER_SERVERS_FOUND = 6118;

// Network resources.
constexpr DWORD RESOURCE_CONNECTED = 1;
constexpr DWORD RESOURCE_GLOBALNET = 2;
constexpr DWORD RESOURCETYPE_ANY = 0;
constexpr DWORD RESOURCETYPE_DISK = 1;
constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 1;
constexpr DWORD RESOURCEUSAGE_CONTAINER = 2;
constexpr DWORD RESOURCEDISPLAYTYPE_GENERIC = 0;
constexpr DWORD RESOURCEDISPLAYTYPE_DOMAIN = 1;
constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 2;
constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 3;
constexpr DWORD RESOURCEDISPLAYTYPE_NETWORK = 6;
constexpr DWORD CONNECT_UPDATE_PROFILE = 1;

struct NETRESOURCEW {
  DWORD dwScope = 0;
  DWORD dwType = 0;
  DWORD dwDisplayType = 0;
  DWORD dwUsage = 0;
  LPWSTR lpLocalName = nullptr;
  LPWSTR lpRemoteName = nullptr;
  LPWSTR lpComment = nullptr;
  LPWSTR lpProvider = nullptr;
};

// Connects to "\\NAME\X$" or to "\\NAME" itself with the given account
// ("user", ".\user", "DOMAIN\user" or "user@domain"; null user: the
// thread's token), which later share calls to NAME use, and every other
// call to NAME from a thread without a logon token. The connection is kept
// per process and machine until WNetCancelConnection2W. ERROR_LOGON_FAILURE,
// ERROR_ACCESS_DENIED, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME as Windows
// answers.
DWORD WNetAddConnection2W(NETRESOURCEW* resource, LPCWSTR password, LPCWSTR userName, DWORD flags);
DWORD WNetCancelConnection2W(LPCWSTR name, DWORD flags, BOOL force);

// The browse list of network.ini: the network (display type 6) holds the
// domains and workgroups (1), each of them its machines that are on (2) as
// "\\NAME". A machine.ini entry [Fail] WNetOpenEnumW = <code> makes every
// call fail with that code.
DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, NETRESOURCEW* container, HANDLE* enumHandle);
// *count: in, the most entries wanted (0xFFFFFFFF all); out, those given.
// ERROR_MORE_DATA with the needed *bufferSize when not one entry fits;
// ERROR_NO_MORE_ITEMS at the end.
DWORD WNetEnumResourceW(HANDLE enumHandle, DWORD* count, void* buffer, DWORD* bufferSize);
DWORD WNetCloseEnum(HANDLE enumHandle);
// The provider's own error of the last ERROR_EXTENDED_ERROR (never given
// here: answers 0 with empty texts).
DWORD WNetGetLastErrorW(DWORD* error, LPWSTR errorBuffer, DWORD errorBufferSize, LPWSTR nameBuffer,
                        DWORD nameBufferSize);
