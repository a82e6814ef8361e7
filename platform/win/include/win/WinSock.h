// The datagram side of Windows Sockets that the system uses: a socket, its
// broadcast option, sendto and the protocol table. The names carry "Ws" where
// the Windows name is also a C library function here.
//
// Sending to the limited broadcast 255.255.255.255 would put a datagram on
// the real network. WsSendTo sends it instead to the directed broadcast of
// each adapter of this machine's machine.ini (127.0.0.255 for an adapter
// 127.0.0.10/24), where the simulated segment listens; a machine without
// adapters answers WSAENETUNREACH and sends nothing. Any other destination
// goes as given.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "win/WinTypes.h"

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr DWORD WSAEBADF = 10009;
constexpr DWORD WSAEACCES = 10013;
constexpr DWORD WSAEFAULT = 10014;
constexpr DWORD WSAEINVAL = 10022;
constexpr DWORD WSAEMFILE = 10024;
constexpr DWORD WSAENOTSOCK = 10038;
constexpr DWORD WSAEMSGSIZE = 10040;
constexpr DWORD WSAEPROTONOSUPPORT = 10043;
constexpr DWORD WSAEAFNOSUPPORT = 10047;
constexpr DWORD WSAEADDRNOTAVAIL = 10049;
constexpr DWORD WSAENETDOWN = 10050;
constexpr DWORD WSAENETUNREACH = 10051;
constexpr DWORD WSAENOBUFS = 10055;

// The calling thread's last socket error (the same slot as GetLastError).
int WSAGetLastError();
void WSASetLastError(int error);

// The protocol entry of a name ("udp", "tcp", ...). The system's protocol
// table when it has the name; without one, the standard numbers of ip, icmp,
// tcp and udp. Null with WSANO_DATA for an unknown name. The entry belongs
// to the calling thread until its next call.
protoent* WsGetProtoByName(const char* name);

SOCKET WsSocket(int family, int type, int protocol);
int WsSetSockOpt(SOCKET s, int level, int name, const char* value, int length);
// The number of bytes sent, or SOCKET_ERROR with the last error set.
int WsSendTo(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
int WsCloseSocket(SOCKET s);

// A blocking TCP connect that gives up with WSAETIMEDOUT once this machine's
// "[Host] TcpConnectTimeout" (machine.ini, milliseconds, default 21000: the
// time the retries of Windows take) has passed without an answer.
int WsConnect(SOCKET s, const sockaddr* address, int length);
DWORD TcpConnectTimeout();
