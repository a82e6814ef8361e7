// Local copies: any size arrives whole, with the source's mode less group
// and other write; an existing target is replaced or, when asked, kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestFolders.h"
#include "win/Files.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& Path) { return Utf8ToUtf16(Path.string()); }

// Each byte depends on its position as (i*131)>>7, so a piece written at the wrong offset changes
// the content. For example, index 1 gives 1 and index 128 gives 16768>>7 = 131.
std::string Pattern(std::size_t Size) {
  std::string Bytes(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<char>((i * 131) >> 7);
  return Bytes;
}

class FileCopy : public ::testing::TestWithParam<std::size_t> {
 protected:
  test::TempFolder Folder{"dusklane-copy"};
};

TEST_P(FileCopy, ArrivesWholeAndReplacesALongerFile) {
  const std::string Bytes = Pattern(GetParam());
  const fs::path Source = Folder.path() / "source.bin", Target = Folder.path() / "target.bin";
  test::WriteFile(Source, Bytes);
  fs::permissions(Source, fs::perms(0775));
  // The target is 4096 bytes longer than the source, so a copy that only overwrites it, without
  // truncating, fails the content check.
  test::WriteFile(Target, Pattern(GetParam() + 4096));  // longer: must not keep its tail
  // FALSE lets the copy replace an existing target. On failure, the streamed GetLastError value
  // shows up in the test message.
  ASSERT_TRUE(CopyFileW(W(Source).c_str(), W(Target).c_str(), FALSE)) << GetLastError();
  EXPECT_TRUE(test::ReadFile(Target) == Bytes);
  // Source mode 0775 loses its group write bit, which gives 0755; other had no write bit to lose.
  EXPECT_EQ(fs::status(Target).permissions() & fs::perms::all, fs::perms(0755));
}

// Empty, one byte, around the size of a piece, and several pieces.
INSTANTIATE_TEST_SUITE_P(Sizes, FileCopy,
                         ::testing::Values(0u, 1u, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, (5u << 20) / 2));

TEST(FileCopyEdges, FailIfExistsKeepsTheTargetAndMissingOrFolderSourcesFail) {
  test::TempFolder Folder{"dusklane-copy"};
  const fs::path Source = Folder.path() / "a", Target = Folder.path() / "b";
  test::WriteFile(Source, "new");
  test::WriteFile(Target, "old");
  // With fail-if-exists set, the call fails with ERROR_FILE_EXISTS before the target is touched.
  EXPECT_FALSE(CopyFileW(W(Source).c_str(), W(Target).c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(test::ReadFile(Target), "old");

  EXPECT_FALSE(CopyFileW(W(Folder.path() / "missing").c_str(), W(Target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder given as the source fails with ERROR_ACCESS_DENIED, not not-found, and the target
  // still holds "old" afterwards.
  EXPECT_FALSE(CopyFileW(W(Folder.path()).c_str(), W(Target).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::ReadFile(Target), "old");
}

TEST(FileCopyEdges, AFileCopiedOntoItselfKeepsItsContent) {
  test::TempFolder Folder{"dusklane-copy"};
  // 3 MiB is three pieces of 1 MiB, so the copy has to read past the first piece of a file that is
  // also its own target.
  const std::string Bytes = Pattern(3u << 20);
  const fs::path Source = Folder.path() / "self.bin";
  test::WriteFile(Source, Bytes);
  ASSERT_TRUE(CopyFileW(W(Source).c_str(), W(Source).c_str(), FALSE)) << GetLastError();
  EXPECT_TRUE(test::ReadFile(Source) == Bytes);
  // With fail-if-exists set, the source itself counts as an existing target.
  EXPECT_FALSE(CopyFileW(W(Source).c_str(), W(Source).c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

}  // namespace
