/*
 * Checks how Windows paths map to files under the machine root and back. Drive letters become
 * folders under drives, dots are resolved, existing entries match regardless of case, and other
 * paths stay as given. Known folders and the machine root itself are found from the environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "TestFolders.h"
#include "win/KnownFolders.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

class KnownFoldersTest : public ::testing::Test {
 protected:
  test::ScopedMachineRoot machine;
  // Declared after machine so that machine is built first; moving it above would bind the
  // reference to an object not yet constructed.
  const fs::path& root = machine.path();
};

TEST_F(KnownFoldersTest, DrivePathsMapIntoTheMachineRoot) {
  const struct {
    std::u16string win;
    fs::path host;
  } cases[] = {
      {u"C:\\ProgramData\\Quorlin", "drives/C/ProgramData/Quorlin"},
      {u"c:/ProgramData/x.xml", "drives/C/ProgramData/x.xml"},
      {u"D:", "drives/D"},
      {u"C:\\a\\.\\b\\..\\c\\", "drives/C/a/c"},
      {u"C:\\..\\..\\etc\\passwd", "drives/C/etc/passwd"},
  };
  // Drive letters come out upper case and both slash kinds separate parts. "." and ".." are
  // resolved, and ".." stops at the drive's folder, so the last case stays inside drives/C.
  for (const auto& c : cases) EXPECT_EQ(WinPathToHost(c.win), root / c.host) << Utf16ToUtf8(c.win);
}

TEST_F(KnownFoldersTest, ExistingEntriesMatchWithoutRegardToCase) {
  fs::create_directories(root / "drives/C/Users/Admin/AppData");
  // Only the parts that already exist take their stored case; the new last part keeps the case it
  // was given.
  EXPECT_EQ(WinPathToHost(u"C:\\users\\ADMIN\\appdata\\New"), root / "drives/C/Users/Admin/AppData/New");
}

TEST_F(KnownFoldersTest, PosixAndRelativePathsStayAsGiven) {
  EXPECT_EQ(WinPathToHost(u"/var/tmp/x"), fs::path("/var/tmp/x"));
  // Backslashes in a relative path still become slashes.
  EXPECT_EQ(WinPathToHost(u"sub\\file.txt"), fs::path("sub/file.txt"));
}

TEST_F(KnownFoldersTest, DriveFilesHaveAWindowsForm) {
  EXPECT_EQ(HostPathToWin(root / "drives/c/Program Files/x.exe"), u"C:\\Program Files\\x.exe");
  EXPECT_EQ(HostPathToWin(root / "drives/C"), u"C:\\");
  // Only paths under drives have a Windows form; for any other path, HostPathToDisplay falls back
  // to the host path.
  EXPECT_EQ(HostPathToWin(root / "registry.db"), std::nullopt);
  EXPECT_EQ(HostPathToWin("/usr/bin/env"), std::nullopt);
  EXPECT_EQ(HostPathToDisplay("/usr/bin/env"), u"/usr/bin/env");
}

TEST_F(KnownFoldersTest, KnownFoldersAreWindowsPaths) {
  std::u16string path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(path, u"C:\\ProgramData");
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(path, u"C:\\Users\\" + CurrentUserName() + u"\\AppData\\Roaming");
  // A folder id that the helper does not map is refused with E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
}

TEST_F(KnownFoldersTest, RelativeMachineRootIsMadeAbsolute) {
  ::setenv("DUSKLANE_MACHINE_ROOT", "some/where", 1);
  EXPECT_TRUE(MachineRoot().is_absolute());
  // A relative DUSKLANE_MACHINE_ROOT is taken against the current folder and then normalized.
  EXPECT_EQ(MachineRoot(), (fs::current_path() / "some/where").lexically_normal());
}

TEST_F(KnownFoldersTest, WithoutARootTheUsersDataFolderIsUsedAndCreated) {
  ::unsetenv("DUSKLANE_MACHINE_ROOT");  // the fixture restores it
  const char* oldXdg = ::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may not survive the setenv below.
  const std::string saved = oldXdg ? oldXdg : "";
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  // With no machine root set, the root is XDG_DATA_HOME/dusklane/machine, created if missing.
  EXPECT_EQ(MachineRoot(), root / "dusklane/machine");
  EXPECT_TRUE(fs::is_directory(root / "dusklane/machine"));
  if (oldXdg) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}
