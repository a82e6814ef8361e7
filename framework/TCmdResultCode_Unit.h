// The outcome kind of a command, a task or a log entry.
#pragma once

#include <cstdint>

enum TCmdResultCode : std::uint8_t {
  crcSuccess = 0,
  crcWarning = 1,
  crcError = 2,
  crcCanceled = 3,
};

// The code of a whole made of parts with these counts of each code: Error
// when every part failed, Cancel when every part was cancelled, Warning when
// any part did not succeed, else Success (also for no parts).
inline TCmdResultCode SummaryResultCode(int Successes, int Warnings, int Errors, int Cancels) {
  const int Total = Successes + Warnings + Errors + Cancels;
  if (Total > 0 && Errors == Total) return crcError;
  if (Total > 0 && Cancels == Total) return crcCanceled;
  if (Warnings + Errors + Cancels > 0) return crcWarning;
  return crcSuccess;
}
