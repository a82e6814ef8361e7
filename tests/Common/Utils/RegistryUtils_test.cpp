/*
 * Checks the registry helpers on a fresh simulated machine. Each test starts with an open Test key
 * under HKEY_LOCAL_MACHINE, and SetRaw stores bytes under any type so that malformed data can be
 * read back. The tests cover multi-strings, strings and DWORDs, whether a write happened, text
 * buffers left as they were, and deleting key trees, also on a Windows version without
 * RegDeleteKeyExW.
 */
#include "RegistryUtils_Unit.h"

#include <gtest/gtest.h>

#include "../../platform/win/Peer.h"
#include "TestFolders.h"
#include "win/WinError.h"

namespace {

class RegistryUtils : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
  HKEY key = nullptr;
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorlin\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key); }
  void SetRaw(const char16_t* name, DWORD type, std::vector<BYTE> bytes) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
  }
};

TEST_F(RegistryUtils, MultiStringWrittenHereReadsInAnotherProcess) {
  ASSERT_EQ(RegWriteMultiString(key, "List", {"a", "b"}), ERROR_SUCCESS);
  // A separate process sees the ten bytes: a and b, each NUL-terminated in UTF-16, plus a final
  // NUL. With only 4 bytes of room, its read gets no data and a different first field.
  EXPECT_EQ(test::Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "List", "64"}),
            "0 7 10 61 00 00 00 62 00 00 00 00 00\n");
  EXPECT_EQ(test::Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "List", "4"}), "234 7 10\n");

  ASSERT_EQ(RegWriteMultiString(key, "Empty", {}), ERROR_SUCCESS);
  // An empty list is written as two UTF-16 NULs.
  EXPECT_EQ(test::Peer::Run({"reg-read", "SOFTWARE\\Quorlin\\Test", "Empty", "64"}), "0 7 4 00 00 00 00\n");
}

TEST_F(RegistryUtils, MultiStringReadsEveryShapeOfData) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    QStringList expected;
  };
  // Reading tolerates odd shapes: a missing final NUL keeps the last string, an odd trailing byte
  // is dropped, data under 4 bytes gives an empty list, and four zero bytes give one empty string.
  const Case cases[] = {
      {"two", {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}, {"a", "b"}},
      {"empty list", {0, 0, 0, 0}, {""}},
      {"no final NUL", {0x61, 0, 0x62, 0, 0x63, 0}, {"abc"}},
      {"odd last byte", {0x61, 0, 0x62, 0, 0x63}, {"ab"}},
      {"under 4 bytes", {0x61, 0}, {}},
      {"nothing", {}, {}},
      {"one string, one NUL", {0x61, 0, 0, 0}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw(u"M", REG_MULTI_SZ, c.bytes);
    QStringList list;
    EXPECT_EQ(RegReadMultiString(key, "M", list), ERROR_SUCCESS);
    EXPECT_EQ(list, c.expected);
  }
  SetRaw(u"S", REG_SZ, {0x61, 0, 0, 0});
  QStringList list;
  // Data of another type fails with E_FAIL instead of being read as a list.
  EXPECT_EQ(RegReadMultiString(key, "S", list), static_cast<DWORD>(E_FAIL));
  EXPECT_EQ(RegReadMultiString(key, "Missing", list), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryUtils, StringsAndDWORDs) {
  // The string ends at its first NUL, so only x is read.
  SetRaw(u"Sz", REG_SZ, {0x78, 0, 0, 0, 0x79, 0, 0, 0});
  SetRaw(u"Expand", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0});
  SetRaw(u"Multi", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0});
  SetRaw(u"Short", REG_DWORD, {1, 2});
  QString text;
  EXPECT_EQ(RegReadString(key, "Sz", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(RegReadString(key, "Expand", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "%X%");
  EXPECT_EQ(RegReadString(key, "Multi", text), static_cast<DWORD>(E_FAIL));
  EXPECT_EQ(RegReadStringFromKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\Test", "Sz", text), ERROR_SUCCESS);
  EXPECT_EQ(RegReadStringFromKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "Sz", text), ERROR_FILE_NOT_FOUND);

  DWORD value = 7;
  // A DWORD read rejects a string type and a 2-byte value alike, and value is still 7 after each
  // failure.
  EXPECT_EQ(RegReadDWORD(key, "Sz", value), ERROR_INVALID_DATA);
  EXPECT_EQ(RegReadDWORD(key, "Missing", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegReadDWORD(key, "Short", value), ERROR_INVALID_DATA);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(RegWriteDWORD(key, "D", 0xD2001007u), ERROR_SUCCESS);
  EXPECT_EQ(RegReadDWORD(key, "D", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 0xD2001007u);
}

TEST_F(RegistryUtils, WriteStringValueAnswersWhetherItWrote) {
  // The write creates the missing keys along the path.
  EXPECT_TRUE(RegWriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\New\\Key", "Name", "value"));
  EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\New\\Key", "name"));
  EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\New\\Key", "Other"));
  EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\Nothing", "Name"));
  // The key opens but the value cannot be written (a name too long).
  EXPECT_FALSE(RegWriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorlin\\New\\Key", QString(20000, 'n'), "x"));
  // The key does not open: a predefined key that is not there.
  EXPECT_FALSE(RegWriteStringValue(HKEY_CURRENT_USER, "Software", "Name", "x"));
}

// Names and values shared between threads are read, not re-allocated, and
// the value is written whole without the text being terminated in place.
TEST_F(RegistryUtils, WritingLeavesTheSharedTextsAsTheyWere) {
  static const char16_t kTexts[] = u"SOFTWARE\\Quorlin\\Shared|Name|value";
  auto Raw = [](int From, int Length) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(kTexts) + From, Length);
  };
  // Offsets into kTexts: path is 0 to 22, name 24 to 27 and value 29 to 33, so path and name are
  // followed by a | and not a NUL.
  const QString path = Raw(0, 23), name = Raw(24, 4), value = Raw(29, 5);
  ASSERT_EQ(path, "SOFTWARE\\Quorlin\\Shared");
  EXPECT_TRUE(RegWriteStringValue(HKEY_LOCAL_MACHINE, path, name, value));
  EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, path, name));
  QString read;
  EXPECT_EQ(RegReadStringFromKey(HKEY_LOCAL_MACHINE, path, name, read), ERROR_SUCCESS);
  // Reading back under the same name shows that the name was taken by its length of 4, not up to
  // the next NUL.
  EXPECT_EQ(read, "value");
  // Unchanged data pointers show that none of the three strings was copied.
  EXPECT_EQ(path.constData(), Raw(0, 23).constData());
  EXPECT_EQ(name.constData(), Raw(24, 4).constData());
  EXPECT_EQ(value.constData(), Raw(29, 5).constData());
}

TEST_F(RegistryUtils, DeleteKeyTree) {
  // Deleting a key that does not exist succeeds with either setting of the third argument.
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", true, false), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", false, false), ERROR_SUCCESS);

  ASSERT_TRUE(RegWriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\One\\Two\\Three", "V", "x"));
  ASSERT_TRUE(RegWriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\One\\Side", "V", "x"));
  // With both flags false, a key that has sub-keys is refused with ERROR_ACCESS_DENIED and left
  // whole.
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", false, false), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\One\\Two\\Three", "V"));
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", true, true), ERROR_SUCCESS);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

  // A Windows without RegDeleteKeyExW: the View64 deletion falls back.
  test::WriteFile(root / "machine.ini", "[Machine]\nWindows=5.1\nIs64Bit=0\n");
  ASSERT_TRUE(RegWriteStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old\\Child", "V", "x"));
  // The rewritten machine description applies to the calls that follow, and on 5.1 the tree is
  // still removed.
  EXPECT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old", true, true), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Old", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

}  // namespace
