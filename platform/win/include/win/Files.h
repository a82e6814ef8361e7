// File calls on Windows paths: "X:\..." of this machine (drives/X), absolute
// POSIX paths, and the administrative shares of other machines
// ("\\NAME\X$\..." is drives/X of NAME, reached through its host).
//
// A share path that leaves its drive answers ERROR_ACCESS_DENIED; another
// share name ERROR_BAD_NET_NAME. Share calls log on with the credentials of
// a WNetAddConnection2W to that machine, else with the thread's logon token,
// else as this machine; a wrong password answers ERROR_LOGON_FAILURE.
#pragma once

#include <string>

#include "win/Handles.h"
#include "win/Registry.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD MAX_PATH = 260;
constexpr DWORD ERROR_BAD_NET_NAME = 67;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  WCHAR cFileName[MAX_PATH] = {};
  WCHAR cAlternateFileName[14] = {};
};

// Keeps the source's permission bits, less write for group and others.
// Writing over a program that runs answers ERROR_SHARING_VIOLATION.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileW(LPCWSTR fileName);
// ERROR_DIR_NOT_EMPTY when the folder holds anything.
BOOL RemoveDirectoryW(LPCWSTR pathName);
DWORD GetFileAttributesW(LPCWSTR fileName);
// The pattern's last part may hold * and ? (without regard to the case of
// A to Z). Entries come in name order; "." and ".." are not listed. No match
// answers ERROR_FILE_NOT_FOUND; the end ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE find);

// Whether a path is a share path ("\\NAME\SHARE\..."), and its parts.
bool SplitSharePath(std::u16string_view path, std::u16string& machine, std::u16string& share,
                    std::u16string& rest);
