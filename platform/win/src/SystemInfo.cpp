/*
 * Answers computer-name, version and system-folder queries from the configuration returned by
 * LoadMachineConfig. Folder paths are fixed strings, and build numbers come from a table keyed by
 * major and minor version.
 */
#include "win/SystemInfo.h"

#include <algorithm>
#include <string>

#include "win/Machine.h"
#include "win/WinError.h"

namespace {

// Returns 0 for a major and minor pair that is not in the table.
DWORD BuildNumber(const MachineConfig& m) {
  struct Build {
    DWORD major, minor, build;
  };
  constexpr Build kBuilds[] = {{5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790}, {6, 0, 6002},
                               {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
  for (const Build& b : kBuilds)
    if (b.major == m.majorVersion && b.minor == m.minorVersion) return b.build;
  return 0;
}

// Copies a folder name by the rules of GetSystemDirectoryW.
UINT CopyFolder(const std::u16string& folder, LPWSTR buffer, UINT size) {
  // For a null or too small buffer this returns the size needed including the terminator; on
  // success it returns the length without it. "C:\Windows" has 10 characters: size 10 returns 11,
  // and size 11 copies the text and returns 10.
  if (!buffer || size < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = u'\0';
  return static_cast<UINT>(folder.size());
}

}  // namespace

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = LoadMachineConfig().name;
  // On ERROR_BUFFER_OVERFLOW *size holds the characters needed including the terminator; on
  // success it holds the length without it.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  MachineConfig m = LoadMachineConfig();
  info->dwMajorVersion = m.majorVersion;
  info->dwMinorVersion = m.minorVersion;
  info->dwBuildNumber = BuildNumber(m);
  info->dwPlatformId = m.platformId;
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  // The extended fields are written only when the caller declared the larger structure, so a plain
  // OSVERSIONINFOW is not written past its end.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    // Any product type other than Workstation or Server is reported as a domain controller.
    ex->wProductType = m.productType == MachineProductType::Workstation ? VER_NT_WORKSTATION
                       : m.productType == MachineProductType::Server    ? VER_NT_SERVER
                                                                        : VER_NT_DOMAIN_CONTROLLER;
    ex->wReserved = 0;
  }
  return TRUE;
}

UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) {
  // A configuration that is not 64-bit has no WOW64 folder, so the call fails.
  if (!LoadMachineConfig().is64Bit) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return CopyFolder(u"C:\\Windows\\SysWOW64", buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyFolder(u"C:\\Windows\\System32", buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyFolder(u"C:\\Windows", buffer, size); }
