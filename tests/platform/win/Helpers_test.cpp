/*
 * Checks the date, time and text helpers of the Windows layer against values worked out by hand.
 * It covers OLE dates both ways, with their range ends and rounding, and file times counted from
 * 1601. It also covers conversions through the ANSI code page and the two tick counters.
 */
#include <gtest/gtest.h>

#include "win/Handles.h"
#include "win/Time.h"
#include "win/WinStrings.h"

namespace {

// Fills only the calendar and clock fields that the checks compare; a test that needs milliseconds
// sets them itself.
SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME t;
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

TEST(OleDates, BothWays) {
  struct Case {
    double ole;
    SYSTEMTIME time;
  };
  // OLE dates count days from 1899-12-30, and the fraction is the time of day, counted forward
  // even for negative values: -1.25 is the day before, 1899-12-29, plus a quarter day, so 06:00.
  const Case cases[] = {
      {0.0, Date(1899, 12, 30)},
      {-1.25, Date(1899, 12, 29, 6)},
      {1.5, Date(1899, 12, 31, 12)},
      {767010.0, Date(3999, 12, 31)},
      {36526.0, Date(2000, 1, 1)},
      {-657434.0, Date(100, 1, 1)},
      {2958465.0, Date(9999, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ole);
    SYSTEMTIME back;
    ASSERT_TRUE(VariantTimeToSystemTime(c.ole, &back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
    // Starts from 99 so that a conversion which writes nothing fails the comparison.
    double ole = 99;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &ole));
    EXPECT_DOUBLE_EQ(ole, c.ole);
  }
  // Between -1 and 0 the day is 1899-12-30 too: -0.5 and 0.5 are both its noon.
  SYSTEMTIME t;
  ASSERT_TRUE(VariantTimeToSystemTime(-0.5, &t));
  EXPECT_EQ(t.wDay, 30);
  EXPECT_EQ(t.wHour, 12);
  // Day 2000 after 1899-12-30 is 1905-06-22; wDayOfWeek counts from Sunday as 0.
  EXPECT_TRUE(VariantTimeToSystemTime(2000.0, &t));
  EXPECT_EQ(t.wDayOfWeek, 4);  // 1905-06-22, a Thursday
  // One day past 9999-12-31 and one day before 100-01-01 lie outside the range, so both
  // conversions fail.
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &t));
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &t));
  // 2001 is not a leap year, so this date does not exist and the conversion refuses it.
  SYSTEMTIME february = Date(2001, 2, 29);
  double ole;
  EXPECT_FALSE(SystemTimeToVariantTime(&february, &ole));
  // Rounding to the second may carry into the next day.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 1e-9, &t));
  EXPECT_EQ(t.wDay, 31);
  EXPECT_EQ(t.wHour, 0);
}

TEST(FileTimes, RoundTrip) {
  SYSTEMTIME t = Date(2026, 12, 13, 8, 30, 15);
  t.wMilliseconds = 250;
  FILETIME f;
  ASSERT_TRUE(SystemTimeToFileTime(&t, &f));
  unsigned long long ticks = (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  // File times count 100-nanosecond ticks, so one second is 10,000,000 ticks and the 250 ms leave
  // 2,500,000 past the whole second.
  EXPECT_EQ(ticks % 10000000ull, 2500000ull);
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
  EXPECT_EQ(back.wYear, 2026);
  EXPECT_EQ(back.wDay, 13);
  EXPECT_EQ(back.wSecond, 15);
  EXPECT_EQ(back.wMilliseconds, 250);
  EXPECT_EQ(back.wDayOfWeek, 0);  // a Sunday
  FILETIME epoch{0, 0};
  ASSERT_TRUE(FileTimeToSystemTime(&epoch, &back));
  EXPECT_EQ(back.wYear, 1601);
  EXPECT_EQ(back.wMonth, 1);
  EXPECT_EQ(back.wDay, 1);
}

TEST(CodePage, CharactersOutsideItBecomeAQuestionMark) {
  EXPECT_EQ(Utf16ToAnsi(u"\u4E2D"), "\x3F");
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC"), "\x80");
  EXPECT_EQ(AnsiToUtf16("\x81"), u"\u0081");
}

TEST(TickCount, IsTheMonotonicClockInMilliseconds) {
  ULONGLONG before = GetTickCount64();
  Sleep(20);
  ULONGLONG after = GetTickCount64();
  EXPECT_GE(after - before, 20u);
  // The subtraction in DWORD wraps modulo 2^32, so the difference holds even if the 32-bit count
  // rolled over during the sleep.
  EXPECT_GE(GetTickCount() - static_cast<DWORD>(before), 20u);  // the low 32 bits, wrapping
}

}  // namespace
