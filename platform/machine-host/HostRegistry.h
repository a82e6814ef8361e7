// Small readers and writers of the machine's registry for the host.
#pragma once

#include <optional>
#include <string>

#include "win/Registry.h"

namespace machinehost {

std::optional<DWORD> ReadDword(HKEY root, std::u16string_view path, std::u16string_view name);
// REG_SZ or REG_EXPAND_SZ, unexpanded.
std::optional<std::u16string> ReadString(HKEY root, std::u16string_view path, std::u16string_view name);
DWORD WriteDword(HKEY key, std::u16string_view name, DWORD value);
DWORD WriteString(HKEY key, std::u16string_view name, std::u16string_view value, DWORD type = REG_SZ);

}  // namespace machinehost
