// Binary resources of a module: pictures, skin data and other files built
// into a program or library.
//
// On ELF a module that has resources exports the symbol
// DusklaneResourceTable, an array of DUSKLANE_RESOURCE_ENTRY that ends with
// an entry whose Name is null. The CMake function dusklane_add_resources
// (cmake/Dusklane.cmake) builds it. The calls read only the given module's
// own table, never one of a library it depends on; module 0 is the running
// program. Names are stored in capitals and compare without regard to the
// case of A-Z; a type is a number (MAKEINTRESOURCEW) or a name.
#pragma once

#include <cstdint>

#include "win/StringResources.h"
#include "win/WinTypes.h"

extern "C" {
struct DUSKLANE_RESOURCE_ENTRY {
  const WCHAR* Type;  // MAKEINTRESOURCEW(n) or a type name
  const WCHAR* Name;  // in capitals
  const unsigned char* Data;
  DWORD Size;
};
}

// The name of the exported table.
constexpr const char* DUSKLANE_RESOURCE_TABLE_SYMBOL = "DusklaneResourceTable";

using HRSRC = const void*;
using HGLOBAL = const void*;
using LONG_PTR = std::intptr_t;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// The numbered types in use.
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_ENUM_USER_STOP = 15106;

// The resource of that name and type; null with the last error 1813 when
// the module has none of the type (or no table), 1814 when the name is
// missing, 6 for a handle that is no loaded module.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes (valid as long as the module is loaded); null with
// 87 without a resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
// The resource's size in bytes; 0 with 87 without a resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Called with each name of the type in table order; FALSE stops.
using ENUMRESNAMEPROCW = BOOL (*)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);
// TRUE when every name was handed on; FALSE with 1813 when the module has
// none of the type, 15106 when the callback stopped.
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW callback, LONG_PTR param);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the module that holds the
// address given as name (a library finds its own handle so); the program
// itself answers its dlopen(nullptr) handle. Other forms are not supported
// (87).
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
