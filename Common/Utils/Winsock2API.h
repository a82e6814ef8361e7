// Functions of "ws2_32.dll" bound at run time.
#pragma once

#include "win/NetworkApi.h"

namespace Winsock2API {

// A binding failure is the result (127 where the function is missing).
int getaddrinfo(const char* NodeName, const char* ServiceName, const addrinfo* Hints, addrinfo** Result);
// Does nothing when it cannot be bound.
void freeaddrinfo(addrinfo* List);

}  // namespace Winsock2API
