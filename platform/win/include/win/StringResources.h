// String resources and message formatting.
//
// String tables on ELF: a library that has texts exports the symbol
// DusklaneStringTable, an array of DUSKLANE_STRING_ENTRY that ends with an
// entry whose Text is null. LoadStringW finds it with dlsym on the library's
// handle (the handle dlopen gave, as LoadLibraryW gives it); only the
// library's own symbol counts, never one of a library it depends on.
#pragma once

#include "win/WinTypes.h"

using HMODULE = void*;
using HINSTANCE = HMODULE;

extern "C" {
struct DUSKLANE_STRING_ENTRY {
  UINT Id;
  const WCHAR* Text;
};
}

// The name of the exported table.
constexpr const char* DUSKLANE_STRING_TABLE_SYMBOL = "DusklaneStringTable";

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Copies the text of string id into buffer (at most bufferMax - 1
// characters and a NUL) and answers the number of characters copied. With
// bufferMax 0, buffer receives a read-only pointer to the text itself.
// 0 with the last error: 1814 for a missing (or empty) id, 1813 for a
// library without a table (a built-in system library has none), 6 without
// a library, 87 without a buffer.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// The text of id in a table (null when it is not there or empty); the
// lookup LoadStringW makes once it has found the table.
const WCHAR* FindTableString(const DUSKLANE_STRING_ENTRY* table, UINT id);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// FormatMessageW over a pattern (FORMAT_MESSAGE_FROM_STRING, source is the
// pattern) or the English system message table (FORMAT_MESSAGE_FROM_SYSTEM,
// messageId is the code; languageId 0 or English).
//
// The arguments are always an array of argumentCount texts: "%1" to "%99"
// take them (a "!s!" format after the number is allowed; no other format
// is). Unlike Windows, the count is given: an insert beyond it fails with
// ERROR_INVALID_PARAMETER instead of reading past the array. "%%" gives
// "%", "%n" a line break (CR LF), "%0" ends the text, "%." "%!" and "% "
// give the character; FORMAT_MESSAGE_IGNORE_INSERTS keeps every insert as
// written.
//
// Answers the number of characters written to buffer (without the NUL), or
// 0 with the last error: 317 (ERROR_MR_MID_NOT_FOUND) for a code without a
// text, 122 when the text and its NUL do not fit in size characters, 87 for
// a bad pattern or insert.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, const LPCWSTR* arguments, DWORD argumentCount);
