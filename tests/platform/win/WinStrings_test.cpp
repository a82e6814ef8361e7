/*
 * Tests the UTF-8, UTF-16 and code-page conversions and the ASCII-only case helpers: round trips
 * including a surrogate pair, broken input turned into U+FFFD, every code-page byte kept,
 * unmappable characters turned into '?', and case folding that leaves non-ASCII letters alone.
 */
#include <gtest/gtest.h>

#include "win/WinStrings.h"

TEST(WinStrings, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
  const std::string text = "Abc \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";  // é € 😀
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"Abc \u00E9 \u20AC \U0001F600");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(WinStrings, BrokenUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");          // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

// Each of the 256 bytes converts to exactly one UTF-16 unit; a byte with no character of its own,
// such as 0x81, maps to the code point of the same number, so converting back restores every byte.
TEST(WinStrings, EveryAnsiByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = AnsiToUtf16(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0x80], u'\u20AC');
  EXPECT_EQ(wide[0x81], u'\u0081');
  EXPECT_EQ(wide[0x9F], u'\u0178');
  EXPECT_EQ(wide[0xE9], u'\u00E9');
  EXPECT_EQ(Utf16ToAnsi(wide), all);
}

TEST(WinStrings, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC\u0100\U0001F600x"), "\x80???x");
}

TEST(WinStrings, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_TRUE(SameTextAZ(u"Preferences", u"pREFERENCES"));
  EXPECT_FALSE(SameTextAZ(u"\u00E9", u"\u00C9"));
  EXPECT_FALSE(SameTextAZ(u"ab", u"abc"));
  EXPECT_EQ(UpperCaseAZ(u"a\u00E9z"), u"A\u00E9Z");
}
