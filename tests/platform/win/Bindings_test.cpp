#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "TestFolders.h"
#include "win/Modules.h"
#include "win/NetworkApi.h"
#include "win/Sessions.h"
#include "win/SystemInfo.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for every test, so each test gets its own machine root.
class Bindings : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
  // Writes the [Machine] section from machineSection and appends more after it, so more can carry
  // further sections such as [Adapter1]. Each call replaces the whole file.
  void Machine(const std::string& machineSection, const std::string& more = "") {
    test::WriteFile(root / "machine.ini", "[Machine]\n" + machineSection + more);
  }
  // Loads the library, looks the function up and frees the module again. It also checks that a
  // miss sets ERROR_PROC_NOT_FOUND, not some other error.
  static bool Has(const char16_t* library, const char* function) {
    HMODULE module = LoadLibraryW(library);
    EXPECT_NE(module, nullptr);
    bool found = GetProcAddress(module, function) != nullptr;
    if (!found) {
      EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    FreeLibrary(module);
    return found;
  }
};

TEST_F(Bindings, SystemLibrariesLackWhatTheirWindowsLacks) {
  struct Case {
    const char* machine;
    bool getaddrinfo, wow64, resolve, deleteKeyEx;
  };
  // For example, 5.2 described as 64-bit has RegDeleteKeyExW while 5.2 described as 32-bit lacks
  // it. The last case gives no Is64Bit at all.
  const Case cases[] = {
      {"Windows=5.0\nIs64Bit=0\n", false, false, false, false},
      {"Windows=5.1\nIs64Bit=0\n", true, true, false, false},
      {"Windows=5.2\nIs64Bit=0\n", true, true, false, false},
      {"Windows=5.2\nIs64Bit=1\n", true, true, false, true},
      {"Windows=6.0\nIs64Bit=0\n", true, true, true, true},
      {"Windows=10.0\n", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    Machine(c.machine);
    EXPECT_EQ(Has(u"ws2_32.dll", "getaddrinfo"), c.getaddrinfo);
    // The library name is given in a different case than on the previous line, and freeaddrinfo
    // must come and go together with getaddrinfo.
    EXPECT_EQ(Has(u"WS2_32.DLL", "freeaddrinfo"), c.getaddrinfo);
    EXPECT_EQ(Has(u"kernel32", "GetSystemWow64DirectoryW"), c.wow64);
    EXPECT_EQ(Has(u"Iphlpapi.dll", "ResolveIpNetEntry2"), c.resolve);
    EXPECT_EQ(Has(u"Advapi32.dll", "RegDeleteKeyExW"), c.deleteKeyEx);
    // These two must be present on every version in the table, and an unknown name must never be.
    EXPECT_TRUE(Has(u"Netapi32.dll", "NetRenameMachineInDomain"));
    EXPECT_TRUE(Has(u"secur32", "GetUserNameExW"));
    EXPECT_FALSE(Has(u"Netapi32.dll", "NoSuchFunction"));
  }
}

TEST_F(Bindings, OtherLibrariesAreFilesInKnownPlacesOnly) {
  // Found by its bare name because the file sits in the test program's own folder.
  HMODULE module = LoadLibraryW(u"TestModule.dll");  // beside the test program
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "TestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  char16_t name[1024];
  // The reported file name is the host path of the module file beside the executable, converted to
  // UTF-16; the returned length bounds the compared string.
  DWORD length = GetModuleFileNameW(module, name, 1024);
  fs::path expected = fs::read_symlink("/proc/self/exe").parent_path() / "TestModule.dll";
  EXPECT_EQ(std::u16string(name, length), Utf8ToUtf16(expected.string()));
  EXPECT_TRUE(FreeLibrary(module));

  EXPECT_EQ(LoadLibraryW(u"NoSuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The file under drives/C answers to the path C:\Libs. Because the file exists but is not a
  // library, the failure is ERROR_BAD_EXE_FORMAT and not ERROR_MOD_NOT_FOUND.
  test::WriteFile(root / "drives/C/Libs/Foreign.dll", "not a library");
  EXPECT_EQ(LoadLibraryW(u"C:\\Libs\\Foreign.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

  // Present in the current folder only: not found.
  fs::copy_file(expected, root / "Here.dll");
  fs::path cwd = fs::current_path();
  // Both loads below use EXPECT, not ASSERT, so the working folder is always restored for later
  // tests.
  fs::current_path(root.path());
  EXPECT_EQ(LoadLibraryW(u"Here.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(u".\\Here.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  fs::current_path(cwd);
}

TEST_F(Bindings, MachineDescriptionAnswers) {
  // Adapter1 lies in a /16 subnet and has a MAC address; Adapter2 lies in a /24 subnet and has
  // none.
  Machine("Name=PC1\nWindows=5.1\nProductType=workstation\nIs64Bit=0\nWorkgroup=LAB\n",
          "[Adapter1]\nGuid={A1}\nMac=00-11-22-aa-bb-cc\nAddress=10.1.0.5\nMask=255.255.0.0\n"
          "[Adapter2]\nGuid={A2}\nAddress=192.168.7.9\nMask=255.255.255.0\n");
  char16_t name[16];
  DWORD size = 16;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(std::u16string(name, size), u"PC1");
  // A buffer of 3 cannot hold three characters plus the terminator, so the call fails and reports
  // the 4 it needs.
  size = 3;
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 4u);

  OSVERSIONINFOEXW version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  EXPECT_EQ(version.wProductType, VER_NT_WORKSTATION);

  char16_t folder[64];
  // Version 5.1 exports this function per the table above, but a 32-bit description makes it fail
  // with ERROR_CALL_NOT_IMPLEMENTED.
  EXPECT_EQ(GetSystemWow64DirectoryW(folder, 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0), NERR_SetupNotJoined);

  DWORD index = 0;
  // The first two addresses fall inside adapter 1's /16 and adapter 2's /24 respectively. The
  // third lies in neither subnet and is still expected to get adapter 1.
  for (auto [address, adapter] : {std::pair{"10.1.200.1", 1u}, {"192.168.7.1", 2u}, {"8.8.8.8", 1u}}) {
    ASSERT_EQ(GetBestInterface(inet_addr(address), &index), ERROR_SUCCESS);
    EXPECT_EQ(index, adapter) << address;
  }

  BYTE* buffer = nullptr;
  DWORD read = 0, total = 0;
  // One transport per adapter. The address is the adapter's MAC with the dashes removed and the
  // letters in upper case, and the name is built from the adapter's Guid.
  ASSERT_EQ(NetWkstaTransportEnum(nullptr, 0, &buffer, 0xFFFFFFFF, &read, &total, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(read, 2u);
  auto* transports = reinterpret_cast<WKSTA_TRANSPORT_INFO_0*>(buffer);
  EXPECT_EQ(std::u16string(transports[0].wkti0_transport_address), u"001122AABBCC");
  EXPECT_EQ(std::u16string(transports[1].wkti0_transport_name), u"\\Device\\NetBT_Tcpip_{A2}");
  NetApiBufferFree(buffer);
  ASSERT_EQ(NetWkstaGetInfo(nullptr, 100, &buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup), u"LAB");
  NetApiBufferFree(buffer);
  // Only the local machine answers; any other server name gives ERROR_BAD_NETPATH.
  EXPECT_EQ(NetWkstaGetInfo(const_cast<LPWSTR>(u"\\\\OTHER"), 100, &buffer), ERROR_BAD_NETPATH);

  // A description with both Domain and Workgroup: the domain wins as the LAN group, and joining a
  // domain turns the rename answer into ERROR_INVALID_PARAMETER.
  Machine("Name=PC2\nWindows=6.1\nIs64Bit=1\nDomain=CORP\nWorkgroup=LAB\n");
  EXPECT_EQ(NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(NetWkstaGetInfo(nullptr, 100, &buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup), u"CORP");
  NetApiBufferFree(buffer);
  // 19 is the character count of C:\Windows\SysWOW64, without the terminator; a 64-bit description
  // now returns the folder.
  ASSERT_EQ(GetSystemWow64DirectoryW(folder, 64), 19u);
  EXPECT_EQ(std::u16string(folder), u"C:\\Windows\\SysWOW64");
  // This description lists no adapters, so no interface can be chosen.
  EXPECT_EQ(GetBestInterface(inet_addr("10.0.0.1"), &index), ERROR_NOT_FOUND);
}

// No machine.ini is written: the defaults are version 10.0 and a generated name of at most 15
// characters that is already upper case.
TEST_F(Bindings, DefaultsWithoutADescription) {
  OSVERSIONINFOEXW version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 10u);
  EXPECT_EQ(version.dwMinorVersion, 0u);
  char16_t name[16];
  DWORD size = 16;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_LE(size, 15u);
  EXPECT_EQ(UpperCaseAZ(std::u16string(name, size)), std::u16string(name, size));
  EXPECT_EQ(NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0), NERR_SetupNotJoined);
  // Neither a domain nor a workgroup: the LAN group is empty.
  BYTE* buffer = nullptr;
  ASSERT_EQ(NetWkstaGetInfo(nullptr, 100, &buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup), u"");
  NetApiBufferFree(buffer);
}

// Only literal addresses and entries in the hosts file resolve. A name found in neither, including
// localhost, fails with 11001.
TEST_F(Bindings, NamesResolveFromAddressesAndTheHostsFileOnly) {
  test::WriteFile(root / "drives/C/Windows/System32/drivers/etc/hosts",
                  "# machines of the lab\n127.0.0.5  pc5 pc5.lab  # fifth\n::1 six\n");
  struct Case {
    const char* node;
    int rc;
    const char* address;
  };
  for (const Case& c : {Case{"127.0.0.9", 0, "127.0.0.9"}, Case{"PC5", 0, "127.0.0.5"}, Case{"pc5.LAB", 0, "127.0.0.5"},
                        Case{"six", 0, "::1"}, Case{"localhost", 11001, ""}, Case{"example.com", 11001, ""}}) {
    SCOPED_TRACE(c.node);
    addrinfo* list = nullptr;
    // The ASSERT stops the whole test at the first case whose code differs, not only the current
    // case.
    ASSERT_EQ(WsGetAddrInfo(c.node, "445", nullptr, &list), c.rc);
    if (c.rc) continue;
    ASSERT_NE(list, nullptr);
    char text[64];
    if (list->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(list->ai_addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      // The service string is expected to become the port of the IPv4 address; IPv6 results are
      // checked by address only.
      EXPECT_EQ(ntohs(in->sin_port), 445);
    } else {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_addr, text, sizeof text);
    }
    EXPECT_EQ(std::string(text), c.address);
    WsFreeAddrInfo(list);
  }
}

}  // namespace
