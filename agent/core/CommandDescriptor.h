// A control code, as the service passes it around.
#pragma once

#include "values/ServiceObject.h"
#include "win/WinTypes.h"

class CommandDescriptor : public ServiceObject {
 public:
  explicit CommandDescriptor(DWORD code = 0) : ServiceObject("CommandDescriptor"), Code(code) {}

  DWORD Code;
};

// Control codes the agent itself uses.
constexpr DWORD CONTROL_START_SERVICE = 0;
constexpr DWORD CONTROL_STOP_SERVICE = 1;
constexpr DWORD CONTROL_SESSION_CHANGE = 14;
constexpr DWORD CONTROL_START_MODULES = 247;
constexpr DWORD CONTROL_STOP_MODULES = 248;
