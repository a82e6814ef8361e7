// Ping of one IPv4 address, the domain-membership test and the local
// computer's name.
#pragma once

#include <QString>

#include "win/WinTypes.h"

// One ICMP echo with 32 bytes of "X" and the given time-out (ms); true only
// when exactly one reply came back with success. Address in network byte
// order.
bool PingHost(DWORD Address, DWORD Timeout);
// False only when the computer is in a workgroup (NetRenameMachineInDomain
// answers NERR_SetupNotJoined); true otherwise, also when the function
// cannot be bound.
bool IsComputerInDomain();
// The computer's name, empty on failure.
QString GetLocalComputerName();
