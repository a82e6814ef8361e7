// The Windows version class of the local computer and of a remote one, by
// which code paths for old and new Windows versions are chosen.
#pragma once

#include <QString>

#include "win/WinTypes.h"

// Classes compare by value: above 2 is Windows XP or later, below 5 is
// before Windows Vista.
enum TWindowsVersion : BYTE {
  wvUnknown = 0,
  wvWinNT4 = 1,
  wvWin2000 = 2,
  wvWinXP = 3,
  wvWin2003 = 4,
  wvWinVista = 5,
  wvWin2008 = 6,
  wvWin7 = 7,
  wvWin2008R2 = 8,
  wvWin8 = 9,
  wvWin2012 = 10,
  wvWin81 = 11,
  wvWin2012R2 = 12,
  wvWinNewer = 13,
};

TWindowsVersion ClassifyWindowsVersion(DWORD Major, DWORD Minor, bool IsServer);
// The local computer's class; wvUnknown when the version cannot be read.
TWindowsVersion GetWindowsVersion();
// 0 or a network-management error; Class is wvUnknown for a platform other
// than NT.
DWORD GetRemoteWindowsVersion(const QString& Machine, TWindowsVersion& Class);
// A domain controller, backup domain controller or NT server.
bool IsServerTypeFlags(DWORD Flags);
