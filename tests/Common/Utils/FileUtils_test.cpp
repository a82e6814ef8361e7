#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>

#include "FileUtils_Unit.h"
#include "TestFolders.h"
#include "win/KnownFolders.h"

namespace fs = std::filesystem;

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root / "drives/C/Data"); }
  void Touch(const fs::path& relative, const std::string& content = "x") { test::WriteFile(root / relative, content); }
  std::string Read(const fs::path& relative) { return test::ReadFile(root / relative); }

  // Declared before root because root binds to machine's path when the fixture is built, and
  // members are built in declaration order.
  test::ScopedMachineRoot machine;
  const fs::path& root = machine.path();
};

// Matching ignores case and covers the whole name: *.* also takes a name without a dot, *. takes
// only names without one, and ? needs exactly one character.
TEST_F(FileUtilsTest, MasksFollowWindowsWildcardRules) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"README", "*.*", true},        {"a.txt", "*.*", true},       {"CorvaneModule.dll", "*module.DLL", true},
      {"Module.dll.bak", "*Module.dll", false}, {"ab", "a?", true},   {"a", "a?", false},
      {"Makefile", "*.", true},      {"a.b", "*.", false},         {"log.txt", "LOG.*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(QString::fromLatin1(c.name), QString::fromLatin1(c.mask)), c.matches)
        << c.name << " / " << c.mask;
}

TEST_F(FileUtilsTest, ListFolderEntriesSortsFiltersAndReportsMissingFolders) {
  Touch("drives/C/Data/b.txt");
  Touch("drives/C/Data/A.log");
  Touch("drives/C/Data/c.txt");
  fs::create_directories(root / "drives/C/Data/Sub");
  // Removing the owner's write permission is what makes c.txt count as read-only for the attribute
  // filter below.
  fs::permissions(root / "drives/C/Data/c.txt", fs::perms::owner_write, fs::perm_options::remove);

  QStringList all;
  EXPECT_EQ(ListFolder(QStringLiteral("C:\\Data"), all, QStringLiteral("*.*")), 0u);
  // The order ignores case, so A.log comes before b.txt.
  EXPECT_EQ(all, (QStringList{"A.log", "b.txt", "c.txt", "Sub"}));

  // The archive filter takes both text files, the read-only one included; a mask that matches
  // nothing still succeeds with an empty list.
  const struct {
    std::uint32_t attributes;
    const char* mask;
    QStringList expected;
  } cases[] = {
      {FILE_ATTRIBUTE_DIRECTORY, "*", {"Sub"}},
      {FILE_ATTRIBUTE_READONLY, "*", {"c.txt"}},
      {FILE_ATTRIBUTE_ARCHIVE, "*.txt", {"b.txt", "c.txt"}},
      {faAnyFile, "*.none", {}},
  };
  for (const auto& c : cases) {
    QStringList list;
    EXPECT_EQ(ListFolderEntries(QStringLiteral("C:\\Data"), list, c.attributes, QString::fromLatin1(c.mask)), 0u);
    EXPECT_EQ(list, c.expected) << c.mask;
  }
  QStringList none;
  // A missing folder gives a non-zero result (3 here) and leaves the list empty.
  EXPECT_EQ(ListFolder(QStringLiteral("C:\\Missing"), none, QStringLiteral("*")), 3u);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(FileUtilsTest, DeleteFilesByMaskAndDeleteFolder) {
  Touch("drives/C/Data/Old/a.tmp");
  Touch("drives/C/Data/Old/b.tmp");
  Touch("drives/C/Data/Old/keep.txt");
  fs::permissions(root / "drives/C/Data/Old/b.tmp", fs::perms::owner_write, fs::perm_options::remove);
  // The count of 2 includes the read-only b.tmp, and keep.txt is left because it does not match
  // the mask.
  EXPECT_EQ(DeleteFilesByMask(QStringLiteral("C:\\Data\\Old"), QStringLiteral("*.tmp")), 2);
  EXPECT_TRUE(fs::exists(root / "drives/C/Data/Old/keep.txt"));

  fs::create_directories(root / "drives/C/Data/Old/Nested");
  // The call still removes the files first, as the next check shows.
  EXPECT_FALSE(DeleteFolder(QStringLiteral("C:\\Data\\Old")));  // a sub-folder remains
  EXPECT_FALSE(fs::exists(root / "drives/C/Data/Old/keep.txt"));
  fs::remove(root / "drives/C/Data/Old/Nested");
  EXPECT_TRUE(DeleteFolder(QStringLiteral("C:\\Data\\Old")));
}

TEST_F(FileUtilsTest, AppendTextWritesUtf16WithoutByteOrderMark) {
  ASSERT_TRUE(AppendTextToFile(QStringLiteral("C:\\Data\\log.txt"), QStringLiteral("A\u20AC")));
  ASSERT_TRUE(AppendStringsToFile(QStringLiteral("C:\\Data\\log.txt"), {QStringLiteral("b"), QStringLiteral("c")}));
  // The 16 expected bytes are A and the euro sign as two UTF-16LE units with no line end, then b
  // and c each followed by CR LF, with no byte order mark in front.
  EXPECT_EQ(Read("drives/C/Data/log.txt"), std::string("A\0\xAC\x20" "b\0\r\0\n\0c\0\r\0\n\0", 16));
  // An append into a folder that does not exist fails.
  EXPECT_FALSE(AppendTextToFile(QStringLiteral("C:\\Missing\\log.txt"), QStringLiteral("x")));
}

TEST_F(FileUtilsTest, CopyFolderOverwritesSameNamesAndKeepsOthers) {
  Touch("drives/C/Src/a.txt", "new");
  Touch("drives/C/Src/Sub/b.txt", "deep");
  Touch("drives/C/Dst/a.txt", "old");
  Touch("drives/C/Dst/other.txt", "kept");
  EXPECT_TRUE(CopyFolder(QStringLiteral("C:\\Src"), QStringLiteral("C:\\Dst")));
  EXPECT_EQ(Read("drives/C/Dst/a.txt"), "new");
  EXPECT_EQ(Read("drives/C/Dst/Sub/b.txt"), "deep");
  EXPECT_EQ(Read("drives/C/Dst/other.txt"), "kept");
  // A missing source fails and leaves no destination behind.
  EXPECT_FALSE(CopyFolder(QStringLiteral("C:\\Nothing"), QStringLiteral("C:\\Dst2")));
  EXPECT_FALSE(fs::exists(root / "drives/C/Dst2"));
}

TEST_F(FileUtilsTest, ForceDirectoriesAndSpecialFolders) {
  EXPECT_TRUE(ForceDirectories(QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5")));
  // Existence checks ignore case, and FileExists is false for a folder.
  EXPECT_TRUE(DirectoryExists(QStringLiteral("c:\\programdata\\QUORLIN")));
  EXPECT_FALSE(FileExists(QStringLiteral("C:\\ProgramData")));
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), "C:\\ProgramData");
  // An id with no folder gives an empty path.
  EXPECT_EQ(GetSpecialFolderPath(0x7F), "");
  EXPECT_TRUE(IsRealEntryName(QStringLiteral("a")));
  for (const char* name : {".", "..", " "}) EXPECT_FALSE(IsRealEntryName(QString::fromLatin1(name)));
}
