/*
 * Converts among SYSTEMTIME, FILETIME, OLE variant dates and the Unix clock by counting days from
 * 1970-01-01 with DaysFromCivil and CivilFromDays. FromUnix is the one path into SYSTEMTIME, so
 * every conversion to it goes through seconds since 1970. Conversions out of SYSTEMTIME check the
 * fields with Valid first.
 */
#include "win/Time.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "win/WinError.h"

namespace {

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counts March as the first month so that the leap day ends the year. For 1970-01-01: y 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr long long kOleEpoch = -25569;  // 1899-12-30 in days from 1970-01-01
constexpr long long kFileTimeEpoch = -134774;  // 1601-01-01
constexpr double kMinOleDate = -657434.0;  // 0100-01-01
constexpr double kMaxOleDate = 2958465.99999;  // 9999-12-31 23:59:59

// A system time from seconds (and ms) since 1970-01-01.
void FromUnix(long long seconds, WORD ms, SYSTEMTIME* out) {
  // Rounds toward minus infinity so rest is never negative: seconds -1 gives days -1 and rest
  // 86399, which is 1969-12-31 23:59:59.
  long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  long long rest = seconds - days * 86400;
  long long y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  out->wYear = static_cast<WORD>(y);
  out->wMonth = static_cast<WORD>(m);
  out->wDay = static_cast<WORD>(d);
  // Sunday is 0. Days 0 gives 11 % 7 = 4, a Thursday, and days -1 gives 10 % 7 = 3, a Wednesday.
  out->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<WORD>(rest / 3600);
  out->wMinute = static_cast<WORD>(rest / 60 % 60);
  out->wSecond = static_cast<WORD>(rest % 60);
  out->wMilliseconds = ms;
}

bool Valid(const SYSTEMTIME* t) {
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kDays allows February 29 in every year; the leap test below then rejects it outside leap
  // years.
  if (!t || t->wYear < 100 || t->wYear > 9999 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 ||
      t->wDay > kDays[t->wMonth - 1] || t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59 ||
      t->wMilliseconds > 999)
    return false;
  bool leap = (t->wYear % 4 == 0 && t->wYear % 100 != 0) || t->wYear % 400 == 0;
  return !(t->wMonth == 2 && t->wDay == 29 && !leap);
}

}  // namespace

void GetSystemTime(SYSTEMTIME* time) {
  timeval now{};
  gettimeofday(&now, nullptr);
  FromUnix(now.tv_sec, static_cast<WORD>(now.tv_usec / 1000), time);
}

void GetLocalTime(SYSTEMTIME* time) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_gmtoff is the local offset east of UTC in seconds, so shifting the Unix time by it and
  // splitting as UTC gives local wall-clock fields.
  FromUnix(now.tv_sec + local.tm_gmtoff, static_cast<WORD>(now.tv_usec / 1000), time);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  timeval now{};
  gettimeofday(&now, nullptr);
  // FILETIME counts 100-nanosecond ticks since 1601-01-01; kFileTimeEpoch is negative, so
  // subtracting it adds the seconds from 1601 to 1970.
  unsigned long long ticks = (static_cast<unsigned long long>(now.tv_sec - kFileTimeEpoch * 86400) * 10000000ull) +
                             static_cast<unsigned long long>(now.tv_usec) * 10ull;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (!Valid(systemTime) || !fileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long days = DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) - kFileTimeEpoch;
  long long seconds = days * 86400 + systemTime->wHour * 3600 + systemTime->wMinute * 60 + systemTime->wSecond;
  unsigned long long ticks =
      static_cast<unsigned long long>(seconds) * 10000000ull + systemTime->wMilliseconds * 10000ull;
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long ticks = (static_cast<unsigned long long>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  long long seconds = static_cast<long long>(ticks / 10000000ull) + kFileTimeEpoch * 86400;
  FromUnix(seconds, static_cast<WORD>(ticks % 10000000ull / 10000ull), systemTime);
  return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime) {
  // Returns FALSE without setting the last error, unlike the FILETIME conversions.
  if (!Valid(systemTime) || !variantTime) return FALSE;
  double day = static_cast<double>(DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) - kOleEpoch);
  double time = (systemTime->wHour * 3600.0 + systemTime->wMinute * 60.0 + systemTime->wSecond) / 86400.0;
  *variantTime = day >= 0 ? day + time : day - time;
  return TRUE;
}

INT VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime) {
  if (!systemTime || !(variantTime >= kMinOleDate && variantTime <= kMaxOleDate)) return FALSE;
  // trunc and fabs undo the sign rule above: -1.25 gives day -1 and a fraction of 0.25, which is
  // 21600 seconds.
  double day = std::trunc(variantTime);
  long long seconds = std::llround(std::fabs(variantTime - day) * 86400.0);
  long long days = static_cast<long long>(day);
  if (seconds >= 86400) {  // rounded up to the next midnight
    seconds -= 86400;
    days += 1;
  }
  FromUnix((days + kOleEpoch) * 86400 + seconds, 0, systemTime);
  return TRUE;
}
