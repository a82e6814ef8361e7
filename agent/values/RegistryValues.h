// Reading typed values and sub-key names from the registry.
#pragma once

#include <string>
#include <vector>

#include "win/Registry.h"
#include "win/WinError.h"

// REG_SZ or REG_EXPAND_SZ (taken as it is, not expanded). 0, the registry's
// error, ERROR_FUNCTION_FAILED for another type, ERROR_NOT_ENOUGH_MEMORY;
// the text is untouched on failure.
DWORD ReadStringValue(HKEY key, LPCWSTR name, std::u16string& text);
// REG_MULTI_SZ, split as MultiStringData splits it; errors as above.
DWORD ReadMultiStringValue(HKEY key, LPCWSTR name, std::vector<std::u16string>& strings);
// The names of the key's sub-keys in enumeration order. 0, or the first
// error other than ERROR_NO_MORE_ITEMS (the names read so far stay).
DWORD EnumSubkeys(HKEY key, std::vector<std::u16string>& names);
