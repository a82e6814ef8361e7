// Icons: a handle to the bytes of a PNG picture, and the stock icons of the
// built-in "Shell32.dll".
#pragma once

#include <vector>

#include "win/WinTypes.h"

struct DUSKLANE_ICON {
  std::vector<unsigned char> Png;
};
using HICON = DUSKLANE_ICON*;

// A new icon holding a copy of the PNG bytes; null without bytes.
HICON CreateIconFromPng(const void* data, DWORD size);
// The icon's PNG bytes (null for no icon); size receives their count.
const unsigned char* GetIconPng(HICON icon, DWORD* size);
BOOL DestroyIcon(HICON icon);

constexpr int SIID_SHIELD = 77;
constexpr UINT SHGSI_ICON = 0x000000100;
constexpr UINT SHGSI_SMALLICON = 0x000000001;
constexpr UINT SHGSI_LARGEICON = 0x000000000;

struct SHSTOCKICONINFO {
  DWORD cbSize;
  HICON hIcon;
  int iSysImageIndex;
  int iIcon;
  WCHAR szPath[260];
};

// The stock icon (only SIID_SHIELD is known): with SHGSI_ICON, a new icon
// the caller destroys, 16 pixels with SHGSI_SMALLICON and 32 without.
// E_INVALIDARG (0x80070057) when cbSize is not the block's size or the id
// is unknown; S_OK otherwise. Reached through LoadLibraryW("Shell32.dll").
HRESULT SHGetStockIconInfo(int siid, UINT flags, SHSTOCKICONINFO* info);
