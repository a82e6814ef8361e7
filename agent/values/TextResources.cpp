/*
 * Loads texts by id from a library's string table or from a held table, and formats message
 * patterns with insertion strings through FormatMessageW. LoadStringText and FormatMessageText
 * build on TextSource::Load, each with a fixed buffer, the formatter with one larger retry.
 */
#include "values/TextResources.h"

#include <memory>

#include "values/Messages.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

int TextSource::Load(UINT id, LPWSTR buffer, int bufferMax) const {
  if (library_) return LoadStringW(library_, id, buffer, bufferMax);
  if (!table_) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  const WCHAR* text = FindTableString(table_, id);
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::u16string_view view(text);
  // Checked only after the lookup, so a missing id reports its own error even with a zero-sized
  // buffer.
  if (bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One place is kept for the NUL: a 10-character text with bufferMax 4 copies 3 characters and
  // returns 3.
  std::size_t length = std::min<std::size_t>(view.size(), static_cast<std::size_t>(bufferMax) - 1);
  view.copy(buffer, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

DWORD LoadStringText(const TextSource& library, DWORD id, std::u16string& text) {
  WCHAR buffer[512];
  int length = library.Load(id & 0xFFFFu, buffer, 512);
  if (length <= 0) {
    text.clear();
    DWORD error = GetLastError();
    // A zero length with no last error set still reports the id as not found.
    return error ? error : ERROR_RESOURCE_NAME_NOT_FOUND;
  }
  text.assign(buffer, static_cast<std::size_t>(length));
  return ERROR_SUCCESS;
}

std::u16string FormatMessageText(const std::u16string& pattern, const std::vector<Parameter>& insertionStrings) {
  if (insertionStrings.empty()) return pattern;
  std::vector<LPCWSTR> arguments;
  arguments.reserve(insertionStrings.size());
  for (const Parameter& p : insertionStrings) arguments.push_back(p.Text().c_str());
  const DWORD flags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  WCHAR small[1024];
  DWORD length = FormatMessageW(flags, pattern.c_str(), 0, 0, small, 1024, arguments.data(),
                                static_cast<DWORD>(arguments.size()));
  if (length) return std::u16string(small, length);
  // Only a too-small buffer earns the 64K retry; any other error gives an empty text, and a failed
  // retry returns length 0, an empty text too.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  constexpr DWORD kLargest = 64 * 1024;
  auto large = std::make_unique<WCHAR[]>(kLargest);
  length = FormatMessageW(flags, pattern.c_str(), 0, 0, large.get(), kLargest, arguments.data(),
                          static_cast<DWORD>(arguments.size()));
  return std::u16string(large.get(), length);
}

std::u16string IntToString(LONG number) { return Utf8ToUtf16(std::to_string(number)); }
