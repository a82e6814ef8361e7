// The managers' interfaces for the server's own threads (never on the bus).
// Each part of the server that implements one adds its members. (The
// operations object's state listener is the framework's
// IOperationsStateListener.)
#pragma once

#include "com/ComTypes.h"

struct IServerDatabaseNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xAA26141B, 0x3B7F, 0x4120, {0xB3, 0xF0, 0x86, 0x20, 0x3D, 0xB4, 0x7D, 0x5D}};
};

// The network manager's credential requests (declared with the network manager).
struct ICredentialsRequester;

struct IServerScheduleNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xA1125E68, 0xEA81, 0x4B53, {0xBF, 0xFC, 0x6B, 0x82, 0xB3, 0xF8, 0x7C, 0x56}};
  virtual void ReminderChanged(LONG TaskServerID, bool Active) = 0;
  virtual void AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) = 0;
};

struct IServerResultsNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xEAD43583, 0x2E54, 0x498D, {0x90, 0xEB, 0x16, 0x80, 0x78, 0x30, 0x85, 0xB2}};
  virtual void NewResults(LONG TaskServerID, const QVariant& Results, const QVariant& Details) = 0;
};

struct IServerTrayNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x82D1B1AA, 0x6D46, 0x4C81, {0x81, 0xA1, 0x56, 0x0B, 0x6E, 0x05, 0x44, 0x11}};
  virtual void ShowMessage(LONG Type, const QString& Title, const QString& Description) = 0;
};
