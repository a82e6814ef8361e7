/*
 * Checks that reported events end up as rows in the eventlog.db SQLite file under a scoped machine
 * root, both when a peer process reports them and when this process does. It also checks that the
 * registry decides which log a source is written to. Query reads the file back read-only, so each
 * test compares the stored columns as plain text.
 */
#include "win/EventLog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Peer.h"
#include "TestFolders.h"
#include "win/Registry.h"
#include "win/WinError.h"

namespace {

// The rows of a query as "a|b|c" lines.
std::string Query(const std::string& file, const char* sql) {
  // Each row becomes its columns joined by '|' and ended by a newline, with a null column shown as
  // empty. If the file can't be opened the result is empty. sqlite3_close is still called because
  // open may set a handle even when it fails, and closing a null handle does nothing.
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql,
        [](void* text, int columns, char** values, char**) {
          auto* result = static_cast<std::string*>(text);
          for (int i = 0; i < columns; ++i) *result += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
          *result += "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

TEST(EventLog, ReportOfAnotherProcessReadsBack) {
  test::ScopedMachineRoot root;
  EXPECT_EQ(test::Peer::Run({"report-event", "Quorlin Dusklane 5", "2", "3", "0x80001002", "text", "0xD2001007"}),
            "1 0\n");
  // The event id given in hex, 0x80001002, is stored as its unsigned decimal value 2147487746. The
  // two insert strings are kept as a JSON array.
  EXPECT_EQ(Query((root / "eventlog.db").string(), "select source,type,category,event_id,strings from events"),
            "Quorlin Dusklane 5|2|3|2147487746|[\"text\",\"0xD2001007\"]\n");
  // No registry key lists this source under any log, so the event goes to the Application log.
  EXPECT_EQ(Query((root / "eventlog.db").string(), "select log from events"), "Application\n");
}

TEST(EventLog, SourceGoesToTheLogThatListsIt) {
  test::ScopedMachineRoot root;
  HKEY key;
  // The key is created with a capitalised name, but the source is registered in lower case.
  // Finding it under the System log therefore needs a match that ignores case.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\Wendral", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HANDLE source = RegisterEventSourceW(nullptr, u"wendral");
  ASSERT_NE(source, nullptr);
  LPCWSTR texts[] = {u"quote \" and\nline"};
  const BYTE data[] = {1, 2};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 1, 2, texts, const_cast<BYTE*>(data)));
  EXPECT_TRUE(DeregisterEventSource(source));
  // Strings are stored as JSON, so the quote and the newline come back escaped. The two raw data
  // bytes read back through hex() as 0102.
  EXPECT_EQ(Query((root / "eventlog.db").string(), "select log,source,strings,hex(data) from events"),
            "System|wendral|[\"quote \\\" and\\nline\"]|0102\n");

  // A UNC server name is refused with ERROR_BAD_NETPATH, so only the local machine is served.
  EXPECT_EQ(RegisterEventSourceW(u"\\\\ELSEWHERE", u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

}  // namespace
