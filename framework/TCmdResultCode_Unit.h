// The outcome kind of a command, a task or a log entry.
#pragma once

#include <cstdint>

enum TCmdResultCode : std::uint8_t {
  crcSuccess = 0,
  crcWarning = 1,
  crcError = 2,
  crcCanceled = 3,
};
