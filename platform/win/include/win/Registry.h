// The machine's registry: one SQLite file, registry.db in the machine root,
// that every process of the machine shares.
//
// Hives: HKEY_LOCAL_MACHINE and HKEY_USERS; HKEY_CLASSES_ROOT is
// HKLM\SOFTWARE\Classes; the other predefined keys answer
// ERROR_INVALID_HANDLE. Key and value names compare without regard to case
// and keep their case; sub-keys enumerate in the order of their upper-cased
// names, values in the order they were created. Values are typed raw bytes
// with the Windows buffer rules (ERROR_MORE_DATA and the needed size when
// the buffer is too small, ERROR_FILE_NOT_FOUND when missing). Each call is
// one transaction, so another process sees a call's effect whole and in
// order. A handle to a key that was deleted (by any process) answers
// ERROR_KEY_DELETED. KEY_WOW64_* flags are accepted and ignored: there is
// one view. Another computer's registry is reached through its machine host
// (see RegConnectRegistryW); every call on its keys travels there.
#pragma once

#include "win/Handles.h"
#include "win/Time.h"
#include "win/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000004u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000005u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* attributes, PHKEY result, DWORD* disposition);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCloseKey(HKEY key);

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// type, data and size may each be null; *size is in bytes.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// A key that has sub-keys is not deleted: ERROR_ACCESS_DENIED.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);
// The key with everything below it, in one transaction. A null subKey
// empties `key` (its sub-keys and values) and keeps it.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// *nameLength: in, the buffer in characters with its NUL; out, the name's
// length without it. ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD* reserved, LPWSTR keyClass,
                      DWORD* classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameLength, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataLength);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                         DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                         DWORD* maxValueLength, DWORD* securityDescriptorLength, FILETIME* lastWriteTime);
LSTATUS RegFlushKey(HKEY key);

// The security descriptor given when the key was created (in either form;
// kept and given back self-relative), ERROR_FILE_NOT_FOUND when none was
// given. *length in bytes.
LSTATUS RegGetKeySecurity(HKEY key, DWORD securityInformation, void* descriptor, DWORD* length);

// machineName null, empty or naming this machine ("\\NAME" or "NAME"): the
// predefined key itself. Any other machine: a key of its registry, through
// its host, logged on with the thread's token (win/Logon.h) or as this
// machine. ERROR_BAD_NETPATH when the machine is unknown or off, or its
// "RemoteRegistry" service is stopped; ERROR_ACCESS_DENIED for a refused
// logon or an account without the admin flag.
LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result);
