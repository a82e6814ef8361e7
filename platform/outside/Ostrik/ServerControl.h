// Installing, removing, starting, stopping and restarting the control
// server's service through this machine's service control manager. Each
// call answers 0 or a Win32 error code.
#pragma once

#include "win/Handles.h"

namespace ostrik {

extern const char16_t* const kServiceName;  // "QuorlinDusklaneControlServer5"

// Installs exePath as the service, started automatically, under user (with
// its password checked first) or, for a null or empty user, Local System.
// The password is never stored.
DWORD Install(const char16_t* exePath, const char16_t* user, const char16_t* password);
// Stops the service when it runs, then deletes it.
DWORD Uninstall();
// Starts and waits until it runs; ERROR_SERVICE_ALREADY_RUNNING when it
// does already. A service that stops on the way answers its exit code.
DWORD Start();
// Stops and waits until it has stopped; ERROR_SERVICE_NOT_ACTIVE when it
// is stopped already.
DWORD Stop();
// Stops it when it runs, then starts it.
DWORD Restart();

}  // namespace ostrik
