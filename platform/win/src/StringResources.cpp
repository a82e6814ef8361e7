/*
 * Serves LoadStringW and FormatMessageW from data built into the program. LoadStringW finds the
 * module's string table through FindOwnModuleSymbol and looks ids up in it. FormatMessageW takes
 * its pattern from the caller or from LookupSystemMessage, then Expand fills the inserts. Each
 * failure sets the last error and returns 0.
 */
#include "win/StringResources.h"

#include <string>

#include "ModuleTables.h"
#include "win/WinError.h"

namespace {

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Null when the module carries no string table; LoadStringW reports that as
// ERROR_RESOURCE_TYPE_NOT_FOUND.
const DUSKLANE_STRING_ENTRY* OwnTable(HINSTANCE instance) {
  return static_cast<const DUSKLANE_STRING_ENTRY*>(FindOwnModuleSymbol(instance, DUSKLANE_STRING_TABLE_SYMBOL));
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The pattern with its inserts replaced; false (and the last error) when
// it cannot be formatted.
bool Expand(const char16_t* pattern, bool ignoreInserts, const LPCWSTR* arguments, DWORD count,
            std::u16string& out) {
  out.clear();
  // An escape consumes the characters after '%' by moving p forward, and the loop's ++p then steps
  // past the last of them.
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    char16_t next = p[1];
    if (next == 0) {
      out += u'%';
      break;
    }
    // With inserts ignored, only the '%' is written here and the digits follow on the next passes,
    // so "%1" stays "%1".
    if (ignoreInserts && next >= u'1' && next <= u'9') {
      out += u'%';
      continue;
    }
    if (next >= u'1' && next <= u'9') {
      DWORD index = next - u'0';
      p += 1;
      // At most two digits are read, so "%12" is insert 12 and "%123" is insert 12 followed by a
      // literal 3.
      if (p[1] >= u'0' && p[1] <= u'9') {
        index = index * 10 + (p[1] - u'0');
        p += 1;
      }
      if (p[1] == u'!') {  // only the string format is known
        if (p[2] != u's' || p[3] != u'!') {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
        p += 3;
      }
      // Inserts count from 1: with count 2, "%2" takes arguments[1] and "%3" fails.
      if (index > count || !arguments || !arguments[index - 1]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      out += arguments[index - 1];
      continue;
    }
    p += 1;
    switch (next) {
      // "%0" ends the output at once, with no trailing line break.
      case u'0': return true;
      case u'n': out += u"\r\n"; break;
      default: out += next; break;  // %% %. %! and "% "
    }
  }
  return true;
}

}  // namespace

const WCHAR* FindTableString(const DUSKLANE_STRING_ENTRY* table, UINT id) {
  if (!table) return nullptr;
  // The table ends at the first entry whose Text is null; an entry with empty text counts as
  // absent.
  for (const DUSKLANE_STRING_ENTRY* entry = table; entry->Text; ++entry)
    if (entry->Id == id) return entry->Text[0] ? entry->Text : nullptr;
  return nullptr;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!instance) return static_cast<int>(Fail(ERROR_INVALID_HANDLE));
  if (!buffer) return static_cast<int>(Fail(ERROR_INVALID_PARAMETER));
  const DUSKLANE_STRING_ENTRY* table = OwnTable(instance);
  if (!table) return static_cast<int>(Fail(ERROR_RESOURCE_TYPE_NOT_FOUND));
  const WCHAR* text = FindTableString(table, id);
  if (!text) return static_cast<int>(Fail(ERROR_RESOURCE_NAME_NOT_FOUND));
  std::u16string_view view(text);
  // With bufferMax 0 the buffer receives a read-only pointer to the table text instead of a copy,
  // and the result is the full length.
  if (bufferMax == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return static_cast<int>(view.size());
  }
  if (bufferMax < 0) return static_cast<int>(Fail(ERROR_INVALID_PARAMETER));
  // One character is kept for the terminator: text "Hello" with bufferMax 4 copies "Hel" and
  // returns 3.
  std::size_t length = std::min<std::size_t>(view.size(), static_cast<std::size_t>(bufferMax) - 1);
  view.copy(buffer, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, const LPCWSTR* arguments, DWORD argumentCount) {
  std::u16string pattern;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return Fail(ERROR_INVALID_PARAMETER);
    pattern = static_cast<const char16_t*>(source);
  } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    // English is the only language; 0 is the default one.
    if (languageId != 0 && (languageId & 0x3FF) != 0x09) return Fail(ERROR_MR_MID_NOT_FOUND);
    if (!LookupSystemMessage(messageId, pattern)) return Fail(ERROR_MR_MID_NOT_FOUND);
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::u16string text;
  if (!Expand(pattern.c_str(), (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, arguments, argumentCount, text))
    return 0;
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
  // size counts characters including the terminator, while the result excludes it.
  if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}
