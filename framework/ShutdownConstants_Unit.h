// The actions a task carries out, with their display names, the agent
// control codes that carry them and their label colours, and the display
// names of result codes.
#pragma once

#include <cstdint>

#include "Constants_Unit.h"

enum TActionType : std::int32_t {
  atShutdown = 0,
  atReboot = 1,
  atLogOff = 2,
  atLockDevices = 3,
  atUnlockDevices = 4,
  atAbort = 5,
  atWakeOnLAN = 6,
  atHibernate = 7,
  atSleep = 8,
  atLockWorkstation = 9,
  atSendMessage = 10,
};
constexpr int ActionTypeCount = 11;

inline bool IsValidActionType(std::int32_t Value) { return Value >= 0 && Value < ActionTypeCount; }

extern const char16_t* const ActionTypeNames[ActionTypeCount];

// The user-defined service control code that carries the action to the
// agent; -1 where the action has none of its own (Unlock Devices and Abort
// travel as cancels, Wake On LAN needs no agent).
constexpr std::int32_t ActionTypeControlCodes[ActionTypeCount] = {128, 129, 130, 131, -1, -1,
                                                                    -1,  132, 133, 134, 135};

// Label colours of the schedule views: red in the low byte, then green,
// then blue.
constexpr std::int32_t ActionTypeColors[ActionTypeCount] = {10998783, 10616536, 16777166, 16769251,
                                                            8650488,  12634272, 16710561, 13557247,
                                                            13500065, 10352547, 16766894};

// "Success", "Warning", "Error", "Cancel", by result code.
inline const auto& TCmdResultCodeNames = ResultCodeDisplayNames;
