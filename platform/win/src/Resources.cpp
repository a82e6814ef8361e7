/*
 * Implements the resource calls over a table that each module carries as a named symbol, ending at
 * an entry whose name is null. FindResourceW returns a pointer to the matching entry as the HRSRC.
 * LoadResource and SizeofResource then read the data and size straight from that entry, so nothing
 * is allocated or loaded. Integer type ids match by value, while string types and names match
 * through SameTextAZ; integer names are never found. GetModuleHandleExW maps an address to the
 * handle that dlopen gives for the object containing it.
 */
#include "win/Resources.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

#include "ModuleTables.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

const DUSKLANE_RESOURCE_ENTRY* OwnTable(HMODULE module) {
  return static_cast<const DUSKLANE_RESOURCE_ENTRY*>(FindOwnModuleSymbol(module, DUSKLANE_RESOURCE_TABLE_SYMBOL));
}

bool SameType(LPCWSTR a, LPCWSTR b) {
  // An integer id never matches a string, and two ids match only when they are equal.
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return SameTextAZ(a, b);
}

bool HasType(const DUSKLANE_RESOURCE_ENTRY* table, LPCWSTR type) {
  for (const DUSKLANE_RESOURCE_ENTRY* entry = table; entry->Name; ++entry)
    if (SameType(entry->Type, type)) return true;
  return false;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type || IS_INTRESOURCE(name)) {
    SetLastError(!name || !type ? ERROR_INVALID_PARAMETER : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const DUSKLANE_RESOURCE_ENTRY* table = OwnTable(module);
  // A missing table and an unknown type give the same error, which differs from the error for a
  // known type that lacks the name.
  if (!table || !HasType(table, type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  for (const DUSKLANE_RESOURCE_ENTRY* entry = table; entry->Name; ++entry)
    if (SameType(entry->Type, type) && SameTextAZ(entry->Name, name)) return entry;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<const DUSKLANE_RESOURCE_ENTRY*>(resource)->Data;
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<const DUSKLANE_RESOURCE_ENTRY*>(resource)->Size;
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW callback, LONG_PTR param) {
  if (!type || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DUSKLANE_RESOURCE_ENTRY* table = OwnTable(module);
  if (!table || !HasType(table, type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  for (const DUSKLANE_RESOURCE_ENTRY* entry = table; entry->Name; ++entry) {
    if (!SameType(entry->Type, type)) continue;
    // The callback gets a name of its own to keep for the call.
    std::u16string name(entry->Name);
    // A FALSE from the callback stops the walk and fails with ERROR_RESOURCE_ENUM_USER_STOP.
    if (!callback(module, type, name.data(), param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  // Only the from-address form is supported, so name is an address inside the module rather than a
  // module name.
  if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !name) {
    if (module) *module = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  Dl_info info{};
  struct link_map* holder = nullptr;
  if (!dladdr1(name, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || !holder) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The handle dlopen gives is the object's link map; the program's name is
  // empty and its handle the one of dlopen(nullptr).
  void* handle = holder->l_name && *holder->l_name ? dlopen(holder->l_name, RTLD_NOW | RTLD_NOLOAD)
                                                   : dlopen(nullptr, RTLD_NOW);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Modules are never unloaded (FreeLibrary), so the reference is kept.
  *module = handle;
  return TRUE;
}
