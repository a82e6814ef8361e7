// The managers' interfaces for the server's own threads (never on the bus).
// Each part of the server that implements one adds its members. (The
// operations object's state listener is the framework's
// IOperationsStateListener.)
#pragma once

#include "TEventsExecuter_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "com/ComTypes.h"

struct IServerDatabaseNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xAA26141B, 0x3B7F, 0x4120, {0xB3, 0xF0, 0x86, 0x20, 0x3D, 0xB4, 0x7D, 0x5D}};
};

// The network manager's credential requests (declared with the network manager).
struct ICredentialsRequester;

// The schedule, results and tray notificators are declared with the task
// code that calls them.
