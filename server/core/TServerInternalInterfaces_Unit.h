// The managers' interfaces for the server's own threads (never on the bus).
// Each part of the server that implements one adds its members. (The
// operations object's state listener is the framework's
// IOperationsStateListener.)
#pragma once

#include "TEventsExecuter_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "com/ComTypes.h"

// The database steps' notificator (IServerDatabaseNotificator) is declared
// with those steps.
#include "TSrvDBCommands_Unit.h"

// The network manager's credential requests (declared with the network manager).
struct ICredentialsRequester;

// The schedule, results and tray notificators are declared with the task
// code that calls them.
