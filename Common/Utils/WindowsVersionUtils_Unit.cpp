/*
 * Maps major and minor version numbers to TWindowsVersion classes: for the local system through
 * GetVersionExW, and for a remote one through NetServerGetInfo at level 101.
 */
#include "WindowsVersionUtils_Unit.h"

#include "NetAPI.h"
#include "win/SystemInfo.h"

TWindowsVersion ClassifyWindowsVersion(DWORD Major, DWORD Minor, bool IsServer) {
  auto pair = [IsServer](TWindowsVersion Workstation) {
    // The server class is the enumerator right after the workstation one, so version 6.1 on a
    // server yields wvWin7 + 1.
    return static_cast<TWindowsVersion>(Workstation + (IsServer ? 1 : 0));
  };
  if (Major == 3 || Major == 4) return wvWinNT4;
  if (Major == 5) {
    if (Minor == 0) return wvWin2000;
    if (Minor == 1) return wvWinXP;
    // Version 5.2 counts as wvWinXP unless it is a server.
    if (Minor == 2) return IsServer ? wvWin2003 : wvWinXP;
    return wvUnknown;
  }
  if (Major == 6) {
    switch (Minor) {
      case 0: return pair(wvWinVista);
      case 1: return pair(wvWin7);
      case 2: return pair(wvWin8);
      case 3: return pair(wvWin81);
      default: return wvWinNewer;
    }
  }
  return Major > 6 ? wvWinNewer : wvUnknown;
}

TWindowsVersion GetWindowsVersion() {
  OSVERSIONINFOEXW Info;
  if (!GetVersionExW(&Info)) return wvUnknown;
  return ClassifyWindowsVersion(Info.dwMajorVersion, Info.dwMinorVersion, Info.wProductType != VER_NT_WORKSTATION);
}

DWORD GetRemoteWindowsVersion(const QString& Machine, TWindowsVersion& Class) {
  Class = wvUnknown;
  std::u16string Name = Machine.toStdU16String();
  BYTE* Buffer = nullptr;
  if (NET_API_STATUS Error = NetAPI::NetServerGetInfo(Name.data(), 101, &Buffer)) return Error;
  const auto* Info = reinterpret_cast<const SERVER_INFO_101*>(Buffer);
  // Other platform IDs return success with Class left at wvUnknown. Only the low four bits of the
  // major field are taken as the version.
  if (Info->sv101_platform_id == 500)
    Class = ClassifyWindowsVersion(Info->sv101_version_major & 0x0F, Info->sv101_version_minor,
                                   IsServerTypeFlags(Info->sv101_type));
  NetAPI::NetApiBufferFree(Buffer);
  return 0;
}

bool IsServerTypeFlags(DWORD Flags) { return (Flags & (0x8 | 0x10 | 0x8000)) != 0; }
