// String tables of libraries and message formatting.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "AgentTestSupport.h"
#include "values/Messages.h"
#include "values/TextResources.h"
#include "win/Modules.h"
#include "win/StringResources.h"
#include "win/WinError.h"

namespace {

using test::Library;

TEST(LoadStringW, FindsOnlyTheLibrarysOwnTable) {
  Library strings(STRING_TABLE_FIXTURE);
  Library noStrings(NO_STRING_TABLE_FIXTURE);
  ASSERT_TRUE(strings.get());
  ASSERT_TRUE(noStrings.get());

  WCHAR buffer[64];
  // The result, 35, is the length of the text in UTF-16 units.
  EXPECT_EQ(LoadStringW(strings.get(), 8192, buffer, 64), 35);
  EXPECT_EQ(std::u16string(buffer), u"Test module message with %1 and %2.");
  // A buffer of 5 holds 4 units plus the NUL, so the text is cut to "Test".
  EXPECT_EQ(LoadStringW(strings.get(), 8192, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Test");

  struct Case {
    HMODULE library;
    UINT id;
    DWORD error;
  };
  // Each row must return 0 and set exactly this last error.
  const Case failures[] = {
      {strings.get(), 4711, ERROR_RESOURCE_NAME_NOT_FOUND},
      {strings.get(), 8195, ERROR_RESOURCE_NAME_NOT_FOUND},  // an empty text counts as missing
      {noStrings.get(), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},   // the dependency's table does not count
      {nullptr, 0, ERROR_INVALID_HANDLE},
      {LoadLibraryW(u"Netapi32.dll"), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},  // a built-in system library
      {GetModuleHandleW(nullptr), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},     // this program has no table
  };
  for (const Case& c : failures) {
    // Clearing the last error first keeps a stale value from passing the check.
    SetLastError(0);
    EXPECT_EQ(LoadStringW(c.library, c.id, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), c.error) << c.id;
  }
}

TEST(LoadStringText, CutsAt511AndFormatsFromModuleTables) {
  Library strings(STRING_TABLE_FIXTURE);
  ASSERT_TRUE(strings.get());
  TextSource module = TextSource::Library(strings.get());
  std::u16string text = u"stale";
  // Id 8194 holds a longer text, and LoadStringText cuts it to 511 units.
  EXPECT_EQ(LoadStringText(module, 8194, text), 0u);
  EXPECT_EQ(text, std::u16string(511, u'x'));
  // A missing id also clears the output to an empty text.
  EXPECT_EQ(LoadStringText(module, 4711, text), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(text, u"");
  // The table uses the low 16 bits of a message code.
  EXPECT_EQ(LoadStringText(module, 0xD1002000, text), 0u);
  // 0xD1002000 & 0xFFFF is 0x2000 = 8192, the same entry LoadStringW read above.
  EXPECT_EQ(text, u"Test module message with %1 and %2.");

  // A module's system-error texts come from its own ids 0 and 1.
  Status status;
  // The system text for 193 begins with %1 (see the FORMAT_MESSAGE_FROM_SYSTEM check below). The
  // module's id-0 text fills that %1, and its id-1 pattern adds "[193]".
  status.SetMessage(0xD1002001, SEVERITY_ERROR, {u"%SYSTEM_ERROR%"}, 193);
  EXPECT_EQ(status.FormatText(module), u"Test module failed: The test module is not a valid Win32 application [193].");
  // An empty TextSource has no table at all.
  EXPECT_EQ(LoadStringText(TextSource(), 1, text), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(FormatMessageW, Inserts) {
  struct Case {
    const char16_t* pattern;
    std::vector<const char16_t*> arguments;
    const char16_t* text;  // null: fails
  };
  // A null text means the call fails: an insert beyond the list, an unsupported !d! format, or %12
  // read as a two-digit insert.
  const Case cases[] = {
      {u"%1 (%2).", {u"a", u"b"}, u"a (b)."},
      {u"%2%1", {u"a", u"b"}, u"ba"},
      {u"100%% %1!s!", {u"x"}, u"100% x"},
      {u"line%nnext", {}, u"line\r\nnext"},
      {u"cut%0 here", {}, u"cut"},
      {u"%1 stays %1", {u"%2"}, u"%2 stays %2"},  // inserts are not scanned again
      {u"%3", {u"a", u"b"}, nullptr},
      {u"%1!d!", {u"a"}, nullptr},
      {u"%12", {u"a"}, nullptr},
  };
  for (const Case& c : cases) {
    WCHAR buffer[64];
    // The arguments are passed as an array of string pointers together with their count.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.pattern, 0, 0,
                                  buffer, 64, c.arguments.data(), static_cast<DWORD>(c.arguments.size()));
    if (c.text) {
      EXPECT_EQ(std::u16string(buffer, length), c.text) ;
    } else {
      EXPECT_EQ(length, 0u);
      // Every failing pattern reports ERROR_INVALID_PARAMETER.
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  WCHAR small[4];
  LPCWSTR a[] = {u"abcdef"};
  // "abcdef" needs 7 units with its NUL, and only 4 are available.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, small, 4, a, 1), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  WCHAR buffer[128];
  // With FORMAT_MESSAGE_IGNORE_INSERTS the %1 stays in place, and the system text ends with CRLF.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 193, 0, buffer,
                                128, nullptr, 0);
  EXPECT_EQ(std::u16string(buffer, length), u"%1 is not a valid Win32 application.\r\n");
  // A code without a system text returns 0, with 317 as the last error.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x20001234, 0, buffer, 128, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), 317u);
}

}  // namespace
