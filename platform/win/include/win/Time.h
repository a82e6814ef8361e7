// System times, file times and OLE dates.
//
// An OLE date counts days from 1899-12-30 00:00; its fraction is the time
// of day, also for negative values (-1.25 is 1899-12-29 06:00). Dates run
// from 0100-01-01 to 9999-12-31; conversions round to whole seconds.
#pragma once

#include "win/WinTypes.h"

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

void GetSystemTime(SYSTEMTIME* time);  // UTC
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
// FILETIME: 100-ns intervals since 1601-01-01 UTC.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// FALSE for a date outside the range above.
INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime);
INT VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime);
