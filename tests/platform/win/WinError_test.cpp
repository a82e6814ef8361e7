/*
 * Tests the error helpers: LookupSystemMessage text for Win32, HRESULT and socket codes and its
 * failure on unknown codes, the mapping of errno and resolver codes to Win32 and WinSock codes,
 * and that the last error is kept per thread.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <thread>

#include "win/WinError.h"

namespace {

std::u16string Message(DWORD code) {
  std::u16string text;
  // The result is ignored, so an unknown code shows as an empty string.
  LookupSystemMessage(code, text);
  return text;
}

}  // namespace

TEST(WinError, MessagesEndWithALineBreakAsFormatMessageGivesThem) {
  EXPECT_EQ(Message(5), u"Access is denied.\r\n");
  EXPECT_EQ(Message(0x80004005), u"Unspecified error\r\n");
  EXPECT_EQ(Message(10061), u"No connection could be made because the target machine actively refused it.\r\n");
}

TEST(WinError, Win32HresultsFindTheirWin32Text) {
  // An HRESULT of the 0x8007 form wraps a Win32 code in its low 16 bits: 0x80070057 carries 0x57,
  // which is 87, and gets the same text.
  EXPECT_EQ(Message(0x80070057), Message(87));
  EXPECT_EQ(Message(0x80070005), u"Access is denied.\r\n");
}

TEST(WinError, UnknownCodesHaveNoText) {
  std::u16string text = u"stale";
  EXPECT_FALSE(LookupSystemMessage(0xC00CE500, text));
  // A failed lookup clears the text rather than leaving its previous value.
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(LookupSystemMessage(0x8007FFFF, text));
}

TEST(WinError, ErrnoMapsToWindowsCodes) {
  const struct {
    int err;
    DWORD win32;
    DWORD socket;
  } cases[] = {
      {ENOENT, 2, 2},          {ENOTDIR, 3, 3},          {EACCES, 5, 5},        {EPERM, 5, 5},
      {EEXIST, 183, 183},      {ENOSPC, 112, 112},       {EINVAL, 87, 87},      {ECONNREFUSED, 31, 10061},
      {ECONNRESET, 31, 10054}, {EHOSTUNREACH, 31, 10065}, {ETIMEDOUT, 258, 10060},
  };
  // Connection errors share the Win32 code 31 but get distinct WinSock codes, so each mapping is
  // checked separately.
  for (const auto& c : cases) {
    EXPECT_EQ(Win32ErrorFromErrno(c.err), c.win32) << c.err;
    EXPECT_EQ(WsaErrorFromErrno(c.err), c.socket) << c.err;
  }
}

TEST(WinError, ResolverCodesMapToWinSockCodes) {
  EXPECT_EQ(WsaErrorFromEai(EAI_NONAME), 11001u);
  EXPECT_EQ(WsaErrorFromEai(EAI_AGAIN), 11002u);
  EXPECT_EQ(WsaErrorFromEai(EAI_FAIL), 11003u);
  EXPECT_EQ(WsaErrorFromEai(EAI_NODATA), 11004u);
}

TEST(WinError, LastErrorIsPerThread) {
  SetLastError(5);
  // A new thread starts with last error 0, and its reads do not disturb the 5 set here.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();
  EXPECT_EQ(GetLastError(), 5u);
}
