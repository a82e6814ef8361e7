/*
 * Checks the comma-decimal float conversions. Writing keeps at most 15 significant digits with a
 * comma as decimal mark and turns to E notation outside a plain range. The process locale changes
 * neither direction, and reading accepts only comma decimals, giving the default for anything
 * else.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "ConvertionUtils_Unit.h"

// 999999999999999 has 15 digits and stays plain, while 1e15 turns into 1E15; 0.00001 stays plain
// but 0.000001 turns into 1E-6.
TEST(ConvertionUtils, FloatsAreWrittenWithACommaAndAtMost15Digits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.30000000000000004, "0,3"},
      {0.6666666666666666, "0,666666666666667"},
      {1e15, "1E15"},
      {0.00001, "0,00001"},
      {0.000001, "1E-6"},
      {123456789012345678.0, "1,23456789012346E17"},
      {0, "0"},
      {-2.5, "-2,5"},
      {100, "100"},
      {999999999999999.0, "999999999999999"},
      {-1.5e-7, "-1,5E-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrComma(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(ConvertionUtils, TheLocaleDoesNotChangeTheText) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text setlocale returns may be overwritten by the next call, so it is copied before the
  // locale changes, and it is restored whether or not the checks ran.
  const std::string saved = old ? old : "C";
  // If the host has neither locale, the checks are skipped rather than failed.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "C.UTF-8")) {
    EXPECT_EQ(FloatToStrComma(0.5), "0,5");
    EXPECT_EQ(StrToFloatDefComma(QStringLiteral("0,5"), 9), 0.5);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ConvertionUtils, ReadingAcceptsOnlyCommaDecimals) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0,5", 0.5}, {"1E15", 1e15}, {"1,5e-3", 0.0015}, {"-2", -2}, {",5", 0.5}, {"0.5", 42}, {"abc", 42}, {"", 42},
      {"1,2,3", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloatDefComma(QString::fromLatin1(c.text), 42), c.value) << c.text;
}
