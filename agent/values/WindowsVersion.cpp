/*
 * Maps the NT version numbers and product type to one class number and reads them from the running
 * system; unlisted 5.x minors give 0, and 6.2 or any higher version falls through to 9.
 */
#include "values/WindowsVersion.h"

DWORD WindowsVersionClass(DWORD platformId, DWORD major, DWORD minor, BYTE productType) {
  if (platformId != VER_PLATFORM_WIN32_NT) return 0;
  const bool workstation = productType == VER_NT_WORKSTATION;
  if (major <= 4) return 1;
  if (major == 5) {
    if (minor == 0) return 2;
    if (minor == 1) return 3;
    if (minor == 2) return workstation ? 3 : 4;
    return 0;
  }
  if (major == 6) {
    if (minor == 0) return workstation ? 5 : 6;
    if (minor == 1) return workstation ? 7 : 8;
  }
  return 9;
}

DWORD GetWindowsVersionClass() {
  OSVERSIONINFOEXW info;
  if (!GetVersionExW(&info)) return 0;
  return WindowsVersionClass(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.wProductType);
}
