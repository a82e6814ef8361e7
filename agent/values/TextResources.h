// Message texts: string tables, message formatting and decimal text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/StringResources.h"

class Parameter;

// Where the texts of a component come from: the string table of a loaded
// library (looked up as LoadStringW does), or a table the component holds
// itself. A default TextSource has no table.
class TextSource {
 public:
  TextSource() = default;
  static TextSource Library(HMODULE library) { return TextSource(library, nullptr); }
  // A library that stays mapped while this source (or a copy) lives:
  // `mapping` is a reference whose last release may close it.
  static TextSource Library(HMODULE library, std::shared_ptr<void> mapping) {
    TextSource source(library, nullptr);
    source.mapping_ = std::move(mapping);
    return source;
  }
  static TextSource Table(const DUSKLANE_STRING_ENTRY* table) { return TextSource(nullptr, table); }

  // As LoadStringW: the number of characters copied, or 0 with the last
  // error (1814 missing id, 1813 no table).
  int Load(UINT id, LPWSTR buffer, int bufferMax) const;

  HMODULE library() const { return library_; }
  const DUSKLANE_STRING_ENTRY* table() const { return table_; }

 private:
  TextSource(HMODULE library, const DUSKLANE_STRING_ENTRY* table) : library_(library), table_(table) {}
  HMODULE library_ = nullptr;
  const DUSKLANE_STRING_ENTRY* table_ = nullptr;
  std::shared_ptr<void> mapping_;
};

// The text of a string id or of a message code (of which the table uses the
// low 16 bits), cut at 511 characters. 0, or the error of the lookup with an
// empty text.
DWORD LoadStringText(const TextSource& library, DWORD id, std::u16string& text);

// The pattern with %1, %2 ... replaced by the insertion strings. Without
// insertion strings the pattern comes back unchanged ("%1" and "%%" stay);
// a pattern that cannot be formatted (an insert beyond the list, say) gives
// an empty text. Inserted texts are never scanned again.
std::u16string FormatMessageText(const std::u16string& pattern, const std::vector<Parameter>& insertionStrings);

// Signed decimal text of a 32-bit number.
std::u16string IntToString(LONG number);
