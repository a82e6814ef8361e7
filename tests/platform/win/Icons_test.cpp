/*
 * Checks the shell's stock-icon lookup and the token elevation query of the Windows layer. The
 * shield icon must come in both sizes, measured through the PNG header of its image, and bad sizes
 * and ids are refused. The lookup must be missing when machine.ini names an older Windows.
 * Elevation follows the effective user unless the machine file turns it off.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestFolders.h"
#include "win/Handles.h"
#include "win/Icons.h"
#include "win/Modules.h"
#include "win/Sessions.h"
#include "win/WinError.h"

namespace {

using StockIconInfo = HRESULT (*)(int, UINT, SHSTOCKICONINFO*);

// The width and height a PNG's header gives.
std::pair<int, int> PngSize(HICON icon) {
  // The PNG signature puts "PNG" at bytes 1 to 3, with width and height as big-endian 32-bit
  // values at offsets 16 and 20, so fewer than 24 bytes cannot hold both.
  DWORD size = 0;
  const unsigned char* png = GetIconPng(icon, &size);
  EXPECT_GE(size, 24u);
  if (size < 24) return {0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png + 1), 3), "PNG");
  auto big = [png](int at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
  return {big(16), big(20)};
}

class StockIcons : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
  // Looks the export up by name on each call, so a test that has just written machine.ini sees the
  // answer for that machine.
  StockIconInfo Bind() {
    HMODULE shell = LoadLibraryW(u"Shell32.dll");
    EXPECT_NE(shell, nullptr);
    return reinterpret_cast<StockIconInfo>(GetProcAddress(shell, "SHGetStockIconInfo"));
  }
};

TEST_F(StockIcons, TheShieldComesSmallAndLargeFromShell32) {
  StockIconInfo get = Bind();
  ASSERT_NE(get, nullptr);
  struct Case {
    UINT flags;
    int size;
  };
  for (const Case& c : {Case{SHGSI_ICON | SHGSI_SMALLICON, 16}, Case{SHGSI_ICON, 32}}) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(get(SIID_SHIELD, c.flags, &info), S_OK);
    ASSERT_NE(info.hIcon, nullptr);
    EXPECT_EQ(PngSize(info.hIcon), std::make_pair(c.size, c.size));
    EXPECT_TRUE(DestroyIcon(info.hIcon));
  }
  SHSTOCKICONINFO info{};
  // A cbSize eight bytes short of the structure is refused with E_INVALIDARG, and so is an id past
  // the shield's.
  info.cbSize = sizeof info - 8;
  EXPECT_EQ(get(SIID_SHIELD, SHGSI_ICON, &info), E_INVALIDARG);
  info.cbSize = sizeof info;
  EXPECT_EQ(get(SIID_SHIELD + 1, SHGSI_ICON, &info), E_INVALIDARG);
}

TEST_F(StockIcons, WindowsBeforeVistaHasNoStockIcons) {
  test::WriteFile(root / "machine.ini", "[Machine]\nWindows=5.1\n");
  EXPECT_EQ(Bind(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST(TokenElevation, RootIsElevatedUnlessTheMachineSaysOtherwise) {
  struct Case {
    const char* machine;
    DWORD elevated;
  };
  // The expected value follows the effective user id: 1 only when running as root.
  const DWORD root = ::geteuid() == 0 ? 1 : 0;
  // Elevated=no forces 0 even for root, while Elevated=yes does not lift a non-root user above 0.
  for (const Case& c : {Case{"[Machine]\n", root}, Case{"[Machine]\n[Test]\nElevated=no\n", 0},
                        Case{"[Machine]\n[Test]\nElevated=yes\n", root}}) {
    SCOPED_TRACE(c.machine);
    test::ScopedMachineRoot machine;
    test::WriteFile(machine / "machine.ini", c.machine);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Starts at 7 so the check can tell that the field was written.
    TOKEN_ELEVATION elevation{7};
    DWORD length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length));
    EXPECT_EQ(length, sizeof elevation);
    EXPECT_EQ(elevation.TokenIsElevated, c.elevated);
    CloseHandle(token);
  }
}

}  // namespace
