// The program's version resource. Every program of this build carries the
// project's four-part version and product name, compiled in.
#pragma once

#include <string>

#include "win/WinTypes.h"

struct ProgramVersionInfo {
  WORD major = 0;
  WORD minor = 0;
  WORD release = 0;
  WORD build = 0;
  std::u16string productName;
};

// False when the build carries no version resource.
bool GetProgramVersionInfo(ProgramVersionInfo& info);
