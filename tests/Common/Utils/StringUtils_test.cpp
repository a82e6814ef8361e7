/*
 * Pins the behaviour of the string and text helpers with literal inputs and outputs: splitting
 * into lists and pairs, 1-based search and character counting, admin-share and UNC paths, GUID
 * text, error messages and trailing characters. The error-text cases include the platform's own
 * messages for the codes used, so those expectations follow the system's English texts.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "StringUtils_Unit.h"
#include "TextUtils_Unit.h"

// SplitString replaces the list's old contents and returns the part count. A maximum of 2 keeps
// the last two parts, so a=b=c gives b and c. Each character of the delimiter string separates on
// its own, so =; splits a=b;c into three.
TEST(StringUtils, SplitStringKeepsTheLastPartsUpToMaxParts) {
  QStringList list{QStringLiteral("stale")};
  EXPECT_EQ(SplitString(QStringLiteral("a=b=c"), QStringLiteral("="), list, 2), 2);
  EXPECT_EQ(list, (QStringList{"b", "c"}));
  EXPECT_EQ(SplitString(QStringLiteral("a=b;c"), QStringLiteral("=;"), list), 3);
  EXPECT_EQ(list, (QStringList{"a", "b", "c"}));
  EXPECT_EQ(SplitString(QStringLiteral("abc"), QStringLiteral("="), list, 2), 1);
  EXPECT_EQ(list, (QStringList{"abc"}));
}

// Without a delimiter the whole text goes to first and second keeps its old value. With two
// delimiters, the pair is the last two parts.
TEST(StringUtils, SplitInTwoLeavesAMissingPartUntouched) {
  QString first = QStringLiteral("x"), second = QStringLiteral("untouched");
  SplitInTwo(QStringLiteral("abc"), QStringLiteral("="), first, second);
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(second, "untouched");
  SplitInTwo(QStringLiteral("user=pass=word"), QStringLiteral("="), first, second);
  EXPECT_EQ(first, "pass");
  EXPECT_EQ(second, "word");
}

TEST(StringUtils, PosFromAndCountChar) {
  // Positions are 1-based, with 0 for not found: b is at 2 in abcb, and a start of 2 skips it so
  // that 4 is found.
  EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abcb"), 0), 2);
  EXPECT_EQ(PosFrom(QStringLiteral("b"), QStringLiteral("abcb"), 2), 4);
  EXPECT_EQ(PosFrom(QStringLiteral("x"), QStringLiteral("abcb"), 0), 0);
  EXPECT_EQ(CountChar(QStringLiteral("a.b.c."), QLatin1Char('.'), 0), 3);
  // Starting at 2 skips the first of the three dots in a.b.c., leaving 2.
  EXPECT_EQ(CountChar(QStringLiteral("a.b.c."), QLatin1Char('.'), 2), 2);
}

TEST(StringUtils, AdminSharePaths) {
  const struct {
    const char* machine;
    const char* path;
    const char* result;
  } cases[] = {
      {"PC12", "C:\\Program Files", "\\\\PC12\\C$\\Program Files"},
      {".", "C:\\Program Files", "C:\\Program Files"},
      {"", "D:\\x", "D:\\x"},
      {"PC12", "C:", "\\\\PC12\\C:"},
  };
  // On a remote machine the drive colon becomes a dollar share under a UNC prefix. A machine of
  // "." or an empty name leaves the path local. A bare drive with nothing after it gets the prefix
  // but keeps its colon.
  for (const auto& c : cases)
    EXPECT_EQ(MakeAdminSharePath(QString::fromLatin1(c.machine), QString::fromLatin1(c.path)),
              QString::fromLatin1(c.result));
  // The two backslashes are added only when missing, and an empty name stays empty.
  EXPECT_EQ(AddUNCPrefix(QStringLiteral("PC")), "\\\\PC");
  EXPECT_EQ(AddUNCPrefix(QStringLiteral("\\\\PC")), "\\\\PC");
  EXPECT_EQ(AddUNCPrefix(QString()), "");
  EXPECT_EQ(RemoveUNCPrefix(QStringLiteral("\\\\PC")), "PC");
}

TEST(StringUtils, GuidStringsAreBracedUpperCaseAndNew) {
  const QString guid = CreateGUIDString();
  // 38 characters are 32 hex digits, four hyphens and two braces; a second call must give a
  // different GUID.
  EXPECT_EQ(guid.size(), 38);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")).match(guid).hasMatch())
      << guid.toStdString();
  EXPECT_NE(guid, CreateGUIDString());
}

// Codes up to 65535 print in decimal and larger ones as 0x with upper-case hex. A period is added
// after the message unless it already ends in one. FormatSysError inserts the system text when
// there is one, and FormatSysErrorEx puts its hint after the code.
TEST(StringUtils, ErrorTexts) {
  const struct {
    QString result;
    const char* expected;
  } cases[] = {
      {FormatErrorCode(QStringLiteral("Access denied"), 5), "Access denied. Error Code: 5."},
      {FormatErrorCode(QString(), 65535), "Error Code: 65535."},
      {FormatErrorCode(QString(), 65536), "Error Code: 0x10000."},
      {FormatErrorCode(QString(), 0x80004005), "Error Code: 0x80004005."},
      {FormatErrorCode(QStringLiteral("Done."), 0xC00CE500), "Done. Error Code: 0xC00CE500."},
      {FormatSysError(QStringLiteral("Could not open the file"), 5),
       "Could not open the file. Access is denied. Error Code: 5."},
      {FormatSysError(QString(), 0x80004005), "Unspecified error. Error Code: 0x80004005."},
      {FormatSysError(QString(), 0xC00CE500), "Error Code: 0xC00CE500."},
      {FormatSysErrorEx(QStringLiteral("Copy failed"), QString(), 2),
       "Copy failed. The system cannot find the file specified. Error Code: 2."},
      {FormatSysErrorEx(QStringLiteral("Connect failed"), QStringLiteral("Check the server"), 10061),
       "Connect failed. No connection could be made because the target machine actively refused it. Error Code: "
       "10061. Check the server."},
      {SysErrorText(0x80070057), "The parameter is incorrect. Error Code: 0x80070057."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, QString::fromLatin1(c.expected));
}

TEST(StringUtils, EnsureTrailingChar) {
  // An empty string stays empty instead of becoming a lone dot, and an existing dot is not
  // doubled.
  EXPECT_EQ(EnsureTrailingDot(QString()), "");
  EXPECT_EQ(EnsureTrailingDot(QStringLiteral("a")), "a.");
  EXPECT_EQ(EnsureTrailingDot(QStringLiteral("a.")), "a.");
  EXPECT_EQ(EnsureTrailingChar(QStringLiteral("C:"), QLatin1Char('\\')), "C:\\");
}

TEST(TextUtils, SplitTextKeepsEmptyItemsButNoneAfterAFinalDelimiter) {
  // Unlike SplitString, SplitText appends to the list and returns its new size. The 4 counts kept
  // plus a, the empty item and b, and the final ; adds nothing.
  QStringList list{QStringLiteral("kept")};
  EXPECT_EQ(SplitText(QStringLiteral("a;;b;"), QStringLiteral(";"), list), 4);
  EXPECT_EQ(list, (QStringList{"kept", "a", "", "b"}));
  list.clear();
  // With the flag set, the delimiter matches AND regardless of case and the parts come back in
  // lower case.
  EXPECT_EQ(SplitText(QStringLiteral("OneANDTwo"), QStringLiteral("and"), list, true), 2);
  EXPECT_EQ(list, (QStringList{"one", "two"}));
}
