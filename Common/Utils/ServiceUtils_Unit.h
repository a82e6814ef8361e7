// Starting and stopping a service with a bounded wait for its state, and
// its description. Service is an open service handle; each answers 0 or a
// Windows error.
#pragma once

#include <QString>
#include <initializer_list>

#include "win/Services.h"

DWORD StartServiceAndWait(SC_HANDLE Service, bool Wait);
DWORD StopServiceAndWait(SC_HANDLE Service, bool Wait);
// Polls the status until it is one of States. A service whose checkpoint
// stops rising is given up (1061) at the latest eleven polls after its wait
// hint ran out.
DWORD WaitForServiceState(SC_HANDLE Service, std::initializer_list<DWORD> States, DWORD& State);
DWORD SetServiceDescription(SC_HANDLE Service, const QString& Text);
