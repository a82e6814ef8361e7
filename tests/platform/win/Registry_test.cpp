/*
 * Tests for the registry API, kept in registry.db under a fresh machine root from the fixture.
 * Small helpers create keys, write and read string values and list sub-keys. Cross-process cases
 * run win_peer commands through Peer: some one-shot with Run, others held open and driven line by
 * line. These tests check case-insensitive names, enumeration order, buffer-size rules,
 * deleted-key handles, visibility of other processes' writes, hives and predefined keys, access
 * rights, security descriptors and seeding from machine.ini.
 */
#include "win/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "Peer.h"
#include "TestFolders.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

using test::Peer;

class Registry : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;

  // Uses EXPECT, not ASSERT: on failure the test goes on with a null key.
  static HKEY Create(HKEY parent, const std::u16string& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  static LSTATUS SetString(HKEY key, const std::u16string& name, const std::u16string& text, DWORD type = REG_SZ) {
    // The size is in bytes and includes the terminator; for "abc" that is (3 + 1) * 2 = 8.
    return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }
  static std::u16string GetString(HKEY key, const std::u16string& name) {
    char16_t buffer[256] = {};
    // Two bytes of the 512-byte buffer are held back, so the result always ends with a zero
    // character even if the stored data has none.
    DWORD size = sizeof buffer - 2;
    // Any failure, such as a missing value, becomes "?" so tests can compare it as text.
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size)) return u"?";
    return buffer;
  }
  static std::vector<std::u16string> SubKeys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // length goes in as the room in characters and comes back as the name's length without its
      // terminator.
      DWORD length = 256;
      LSTATUS rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      // Indexes are read from 0 up until ERROR_NO_MORE_ITEMS. Any other error is reported and ends
      // the list.
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc) break;
      names.emplace_back(name, length);
    }
    return names;
  }
};

TEST_F(Registry, MultiStringWrittenByOneProcessReadsInAnother) {
  EXPECT_EQ(Peer::Run({"reg-write-multi", "SOFTWARE\\Quorlin\\Test", "List", "a", "b"}), "0\n");
  EXPECT_EQ(Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "List", "64"}),
            "0 7 10 61 00 00 00 62 00 00 00 00 00\n");
  // A 4-byte buffer is too small for this value. The status changes, while the type and the needed
  // size are still reported.
  EXPECT_EQ(Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "List", "4"}), "234 7 10\n");
  EXPECT_EQ(Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "Missing", "64"}), "2 0 64\n");
  // For a missing key only a status is printed.
  EXPECT_EQ(Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Nothing", "List", "64"}), "2\n");
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirCase) {
  EXPECT_EQ(Peer::Run({"reg-create", "Software\\Quorlin\\Farcourt"}), "0\n");
  HKEY key = nullptr;
  // The key is found under another spelling of each part.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\quorlin\\FARCOURT", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Enumeration gives the spelling the peer created, not the one used to look it up.
  EXPECT_EQ(Peer::Run({"reg-enum", "SOFTWARE\\QUORLIN"}), "Farcourt\n");

  // Values too: one value, whatever the spelling, keeping its first spelling and its place.
  key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorlin");
  EXPECT_EQ(SetString(key, u"Value", u"1"), ERROR_SUCCESS);
  EXPECT_EQ(SetString(key, u"Other", u"2"), ERROR_SUCCESS);
  EXPECT_EQ(SetString(key, u"VALUE", u"3"), ERROR_SUCCESS);
  // "VALUE" overwrote "Value", since names compare without case, so reading "value" finds the
  // newest text.
  EXPECT_EQ(GetString(key, u"value"), u"3");
  char16_t name[32];
  DWORD length = 32;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The value keeps its first spelling and its index 0 even though "VALUE" was written last.
  EXPECT_EQ(std::u16string(name, length), u"Value");
  RegCloseKey(key);
}

TEST_F(Registry, SubKeysEnumerateInUpperCaseOrderValuesInCreationOrder) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Order");
  for (const char16_t* name : {u"b", u"A", u"C"}) RegCloseKey(Create(parent, name));
  // Created as b, A, C. Sorting by upper case gives A, b, C; plain code-unit order would put b
  // after C.
  EXPECT_EQ(SubKeys(parent), (std::vector<std::u16string>{u"A", u"b", u"C"}));

  for (const char16_t* name : {u"z", u"y", u"x"}) SetString(parent, name, u"");
  std::vector<std::u16string> values;
  for (DWORD i = 0;; ++i) {
    char16_t name[32];
    DWORD length = 32;
    if (RegEnumValueW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    values.emplace_back(name, length);
  }
  // Values come back in creation order: z, y, x, not sorted.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"y", u"x"}));
  RegCloseKey(parent);
}

TEST_F(Registry, BufferRules) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Buffers");
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(RegSetValueExW(key, u"Bin", 0, REG_BINARY, bytes, 5), ERROR_SUCCESS);
  struct Case {
    bool withData;
    DWORD room;
    LSTATUS rc;
  };
  // With no data buffer the call only reports the size. A 4-byte buffer gets ERROR_MORE_DATA. A
  // 9-byte buffer succeeds. Each time, size comes back as the value's 5 bytes.
  for (Case c : {Case{false, 0, ERROR_SUCCESS}, Case{true, 4, ERROR_MORE_DATA}, Case{true, 5, ERROR_SUCCESS},
                 Case{true, 9, ERROR_SUCCESS}}) {
    BYTE buffer[9] = {};
    DWORD size = c.room, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Bin", nullptr, &type, c.withData ? buffer : nullptr, &size), c.rc);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, REG_BINARY);
  }
  // An empty value and the default (unnamed) value.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  DWORD size = 7;
  // An empty name reads the same default value; size 7 shrinks to 0.
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(RegDeleteValueW(key, u"Bin"), ERROR_SUCCESS);
  // A second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(key, u"Bin"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, ReaderNeverSeesARecordsStateWithoutTheRest) {
  constexpr int kRecords = 150;
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Records");
  // The peer writes kRecords sub-keys. A record is complete when its State is "pending" and its
  // other two values are present.
  Peer writer({"reg-records", "SOFTWARE\\Records", std::to_string(kRecords)});
  writer.CloseInput();
  int complete = 0;
  // The scan repeats until all records are seen with no timeout, so it relies on the writer
  // finishing.
  while (complete < kRecords) {
    complete = 0;
    for (const std::u16string& name : SubKeys(parent)) {
      HKEY record;
      // A record may not be openable yet; it is skipped until the next scan.
      if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &record)) continue;
      // Whenever State already reads "pending", the other values must be there too, or the reader
      // saw half a record.
      if (GetString(record, u"State") == u"pending") {
        EXPECT_EQ(GetString(record, u"Command"), u"shutdown");
        EXPECT_EQ(GetString(record, u"Parameters"), u"force");
        ++complete;
      }
      RegCloseKey(record);
    }
  }
  EXPECT_EQ(writer.Wait(), 0);
  RegCloseKey(parent);
}

TEST_F(Registry, HandleOfAKeyDeletedByAnotherProcessAnswersKeyDeleted) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed"));
  Peer holder({"reg-hold", "SOFTWARE\\Doomed", "Missing"});
  ASSERT_EQ(holder.ReadLine(), "open");
  holder.WriteLine("query");
  // Before the delete, the peer's query through its open handle fails only because the value is
  // missing.
  EXPECT_EQ(holder.ReadLine(), "2");
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed"), ERROR_SUCCESS);
  holder.WriteLine("query");
  // After another process deletes the key, the same query on the old handle gives a different
  // status.
  EXPECT_EQ(holder.ReadLine(), "1018");
  // Even when a key of the same name is made again.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed"));
  holder.WriteLine("query");
  // A new key with the same name does not revive the old handle.
  EXPECT_EQ(holder.ReadLine(), "1018");
}

TEST_F(Registry, ReadsAgainSeeEachChangeAnotherProcessMade) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched");
  ASSERT_EQ(SetString(key, u"V", u"first"), ERROR_SUCCESS);
  Peer reader({"reg-watch", "SOFTWARE\\Watched", "V"});
  ASSERT_EQ(reader.ReadLine(), "open");
  auto twice = [&reader] {
    reader.WriteLine("query");
    std::string first = reader.ReadLine();
    reader.WriteLine("query");
    std::string second = reader.ReadLine();
    // If the two reads differ, both are returned, so a stale first read shows in the failure
    // message.
    return first == second ? first : first + " then " + second;
  };
  EXPECT_EQ(twice(), "0 first");
  // Each change, by this process or through another handle, is seen by the
  // reader's next read of a value it has just read.
  for (int i = 0; i < 50; ++i) {
    const std::u16string text = u"value " + Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(SetString(key, u"V", text), ERROR_SUCCESS);
    // Each of 50 writes must be seen by the peer's next two reads.
    ASSERT_EQ(twice(), "0 " + Utf16ToUtf8(text));
  }
  // So is a change of another value of the key, and of another key.
  ASSERT_EQ(SetString(key, u"Other", u"o"), ERROR_SUCCESS);
  // Writing another value leaves V at its last text.
  EXPECT_EQ(twice(), "0 value 49");
  ASSERT_EQ(RegDeleteValueW(key, u"V"), ERROR_SUCCESS);
  // A deleted value gives a not-found status with empty text.
  EXPECT_EQ(twice(), "2 ");
  ASSERT_EQ(SetString(key, u"v", u"back"), ERROR_SUCCESS);
  // Writing "v" in lower case makes V readable again under the peer's spelling.
  EXPECT_EQ(twice(), "0 back");
  // A write through another handle of the key, opened by another spelling.
  HKEY again;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WATCHED", 0, KEY_SET_VALUE, &again), ERROR_SUCCESS);
  ASSERT_EQ(SetString(again, u"V", u"through another handle"), ERROR_SUCCESS);
  EXPECT_EQ(twice(), "0 through another handle");
  RegCloseKey(again);
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched"), ERROR_SUCCESS);
  // Once the whole key is gone, the peer's handle answers with a status and no text.
  EXPECT_EQ(twice(), "1018 ");
  RegCloseKey(key);
}

TEST_F(Registry, ReadsOfThisProcessSeeEachWriteOfAnotherProcess) {
  // The peer adds as many increments to N as the number sent to it, and answers each request with
  // the new total.
  Peer writer({"reg-count", "SOFTWARE\\Counted", "N"});
  ASSERT_EQ(writer.ReadLine(), "open");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Counted", 0, KEY_READ, &key), ERROR_SUCCESS);
  auto read = [key] {
    DWORD value = 0, size = sizeof value;
    LSTATUS rc = RegQueryValueExW(key, u"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    // Errors come back negated, so a status can never look like a count: a missing value reads as
    // -ERROR_FILE_NOT_FOUND.
    return rc ? -static_cast<long>(rc) : static_cast<long>(value);
  };
  constexpr long kMissing = -static_cast<long>(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(), kMissing);
  // Each acknowledged write is seen at once by a read that follows a read
  // of the value before it.
  for (int i = 1; i <= 50; ++i) {
    // Before the first write N is missing; after that it holds the previous total.
    ASSERT_EQ(read(), i > 1 ? i - 1 : kMissing);
    writer.WriteLine("1");
    ASSERT_EQ(writer.ReadLine(), std::to_string(i));
    // The read after the peer's answer must already see the new total.
    ASSERT_EQ(read(), i);
  }
  // Reads that run while the other process writes: each sees a value no
  // older than the one before, and once the writes are acknowledged, the
  // last one.
  long last = 50;
  // 100 rounds of 20 writes each take N from 50 to 2050.
  for (int round = 0; round < 100; ++round) {
    std::atomic<bool> done{false};
    long seen = last, backwards = 0;
    std::thread reading([&] {
      while (!done) {
        long now = read();
        // Counts each time a read goes back to an older total while the peer is writing.
        if (now < seen) ++backwards;
        seen = now;
      }
    });
    writer.WriteLine("20");
    const std::string acknowledged = writer.ReadLine();
    // The reading thread stops only after the acknowledgment, so its reads overlap the writes.
    done = true;
    reading.join();
    last += 20;
    ASSERT_EQ(acknowledged, std::to_string(last));
    ASSERT_EQ(backwards, 0);
    ASSERT_EQ(read(), last) << "round " << round;
  }
  writer.CloseInput();
  EXPECT_EQ(writer.Wait(), 0);
  RegCloseKey(key);
}

TEST_F(Registry, ValueCallsOnAHandleOfADeletedKeyAnswerKeyDeleted) {
  HKEY full = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone");
  HKEY readOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  ASSERT_EQ(SetString(full, u"V", u"x"), ERROR_SUCCESS);
  // A read-only handle may not write, even before the key is deleted.
  EXPECT_EQ(SetString(readOnly, u"V", u"y"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Peer::Run({"reg-delete", "SOFTWARE\\Gone"}), "0\n");
  // Writes and reads fail alike, whatever the rights of the handle.
  EXPECT_EQ(SetString(full, u"V", u"y"), ERROR_KEY_DELETED);
  EXPECT_EQ(SetString(full, u"New", u"y"), ERROR_KEY_DELETED);
  EXPECT_EQ(SetString(readOnly, u"V", u"y"), ERROR_KEY_DELETED);
  // Queries fail the same way as writes on a deleted key.
  EXPECT_EQ(RegQueryValueExW(full, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(full);
  RegCloseKey(readOnly);
  // A key made again under the name starts empty.
  HKEY again = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone");
  // The new key keeps no values of the deleted one.
  EXPECT_EQ(RegQueryValueExW(again, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  // The hive's own handle holds values too.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"OnTheHive", u"h"), ERROR_SUCCESS);
  // An empty path makes the peer read from the hive handle itself; only the status and the type,
  // the first four characters, are compared.
  EXPECT_EQ(Peer::Run({"reg-read", "", "OnTheHive", "64"}).substr(0, 4), "0 1 ");
}

TEST_F(Registry, DeleteKeyRefusesAKeyWithSubKeysDeleteTreeTakesAll) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Mid\\Leaf"));
  HKEY mid = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Mid");
  SetString(mid, u"V", u"x");
  // Deleting a key that has a sub-key fails, and its value is kept.
  EXPECT_EQ(Peer::Run({"reg-delete", "SOFTWARE\\Tree\\Mid"}), "5\n");
  EXPECT_EQ(GetString(mid, u"V"), u"x");
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Nothing"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"), ERROR_SUCCESS);
  // The handle opened before RegDeleteTreeW now answers ERROR_KEY_DELETED.
  EXPECT_EQ(RegQueryValueExW(mid, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Mid\\Leaf", 0, KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(mid);

  // A null sub-key empties the key and keeps it.
  HKEY top = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Emptied");
  RegCloseKey(Create(top, u"Child"));
  SetString(top, u"V", u"x");
  // A null sub-key removes the key's children and values but keeps the key.
  EXPECT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);
  // Both counts start at 9, so reading 0 proves the call wrote them.
  DWORD subKeys = 9, values = 9;
  EXPECT_EQ(RegQueryInfoKeyW(top, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(top);
}

TEST_F(Registry, HivesAndPredefinedKeys) {
  HKEY clsid = Create(HKEY_CLASSES_ROOT, u"AppID\\{684FC04C-F862-4AEA-87FD-91285B83171E}");
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(clsid, u"Flag", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(clsid);
  HKEY viaMachine;
  // A key made under HKEY_CLASSES_ROOT is found under SOFTWARE\Classes of the machine hive;
  // KEY_WOW64_64KEY is accepted.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\AppID\\{684FC04C-F862-4AEA-87FD-91285B83171E}",
                          0, KEY_READ | KEY_WOW64_64KEY, &viaMachine),
            ERROR_SUCCESS);
  DWORD value = 0, size = 4, type = 0;
  EXPECT_EQ(RegQueryValueExW(viaMachine, u"Flag", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  RegCloseKey(viaMachine);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"AppID\\{684FC04C-F862-4AEA-87FD-91285B83171E}"), ERROR_SUCCESS);

  // HKEY_USERS accepts keys.
  RegCloseKey(Create(HKEY_USERS, u".DEFAULT\\Software"));
  HKEY key;
  // These three predefined handles are refused with ERROR_INVALID_HANDLE.
  for (HKEY other : {HKEY_CURRENT_USER, HKEY_CURRENT_CONFIG, HKEY_PERFORMANCE_DATA})
    EXPECT_EQ(RegOpenKeyExW(other, u"Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
  // Connecting to the local machine returns the predefined handle itself.
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
  // Any other machine name fails with ERROR_BAD_NETPATH.
  EXPECT_EQ(RegConnectRegistryW(u"\\\\SOMEWHERE-ELSE", HKEY_LOCAL_MACHINE, &key), ERROR_BAD_NETPATH);
}

TEST_F(Registry, AccessRightsOfAHandleAreKept) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights"));
  HKEY readOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetString(readOnly, u"V", u"x"), ERROR_ACCESS_DENIED);
  HKEY child;
  // A read-only handle may not create a sub-key either.
  EXPECT_EQ(RegCreateKeyExW(readOnly, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);
  // A handle that has been closed is no longer valid.
  EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, SecurityDescriptorGivenAtCreationIsKept) {
  // Self-relative, no owner, group or lists: the 20-byte header alone.
  const BYTE descriptor[20] = {1, 0, 0x04, 0x80};
  SECURITY_ATTRIBUTES attributes;
  attributes.lpSecurityDescriptor = const_cast<BYTE*>(descriptor);
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Guarded", 0, nullptr, 0, KEY_ALL_ACCESS, &attributes,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  BYTE back[64];
  DWORD length = sizeof back;
  ASSERT_EQ(RegGetKeySecurity(key, 4, back, &length), ERROR_SUCCESS);
  // The descriptor comes back byte for byte as the 20 bytes given.
  EXPECT_EQ(std::vector<BYTE>(back, back + length), std::vector<BYTE>(descriptor, descriptor + 20));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Guarded", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  // Creating the key again without attributes opens the existing key.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
}

TEST_F(Registry, FreshMachineIsSeededFromItsDescription) {
  // The description is written before the first registry call in this test, so the fresh registry
  // is built from it.
  test::WriteFile(root / "machine.ini",
                  "[Machine]\nName=PC1\nWindows=5.1\nIs64Bit=0\n"
                  "[Adapter1]\nGuid={11111111-2222-3333-4444-555555555555}\nAddress=10.1.2.3\nMask=255.255.0.0\n"
                  "[Adapter2]\nGuid={AAAAAAAA-2222-3333-4444-555555555555}\nAddress=10.9.9.9\nMask=255.0.0.0\n"
                  "Dhcp=1\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, u"ProgramFilesDir"), u"C:\\Program Files");
  // With Is64Bit=0 there is no x86 Program Files value, so GetString gives "?".
  EXPECT_EQ(GetString(key, u"ProgramFilesDir (x86)"), u"?");  // a 32-bit machine
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, u"WaitToKillServiceTimeout"), u"20000");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\"
                          u"{11111111-2222-3333-4444-555555555555}",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  char16_t multi[32] = {};
  DWORD size = sizeof multi, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"IPAddress", nullptr, &type, reinterpret_cast<BYTE*>(multi), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // size / 2 = 10 characters: the 8 of the address, its terminator and the list's final
  // terminator.
  EXPECT_EQ(std::u16string(multi, size / 2), std::u16string(u"10.1.2.3\0\0", 10));
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\"
                          u"{AAAAAAAA-2222-3333-4444-555555555555}",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Dhcp=1 on the second adapter gives a DhcpIPAddress value.
  EXPECT_EQ(GetString(key, u"DhcpIPAddress"), u"10.9.9.9");
  RegCloseKey(key);

  struct stat info {};
  ASSERT_EQ(stat((root / "registry.db").c_str(), &info), 0);
  // registry.db is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Registry, ThreadsOfOneProcessShareIt) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Four threads each create their own key, then write and close it 50 times. Any failure is added
  // to the atomic counter.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 50; ++i) {
        HKEY key;
        std::u16string path = u"SOFTWARE\\Threads\\" + Utf8ToUtf16(std::to_string(t));
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr)) {
          ++failures;
          continue;
        }
        DWORD value = static_cast<DWORD>(i);
        if (RegSetValueExW(key, u"N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4)) ++failures;
        RegCloseKey(key);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
