/*
 * Wraps the wide Win32 registry calls, taking QString names and texts and passing them through W
 * temporaries. Reads query a value twice, first for its type and size and then for its bytes, and
 * reject a wrong type between the two queries. Multi-strings are split and built by hand, and
 * RegDeleteKeyTree removes subkeys by calling itself on each one.
 */
#include "RegistryUtils_Unit.h"

#include <string>
#include <vector>

#include "WinRegAPI.h"
#include "win/WinError.h"

namespace {

// A terminated copy that lives to the end of the call it is written in.
// Not utf16: that re-allocates a string holding static data in place, which
// races when several threads read one shared string.
class W {
 public:
  explicit W(const QString& Text) : FText(Text.toStdU16String()) {}
  operator const char16_t*() const { return FText.c_str(); }  // NOLINT(google-explicit-constructor)

 private:
  std::u16string FText;
};

// The value's type and size, then its bytes.
DWORD ReadValue(HKEY Key, const QString& ValueName, DWORD& Type, std::vector<BYTE>& Data) {
  DWORD Size = 0;
  if (LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, nullptr, &Size))
    return static_cast<DWORD>(Err);
  Data.assign(Size, 0);
  // A value with no bytes returns success with Data empty. Otherwise the resize keeps only the
  // bytes the second query reported.
  if (Size == 0) return ERROR_SUCCESS;
  LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, Data.data(), &Size);
  Data.resize(Size);
  return static_cast<DWORD>(Err);
}

QString FromUnits(const BYTE* Bytes, std::size_t Units) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(Bytes), static_cast<qsizetype>(Units));
}

}  // namespace

DWORD RegReadString(HKEY Key, const QString& ValueName, QString& Text) {
  DWORD Type = 0, Size = 0;
  if (LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, nullptr, &Size))
    return static_cast<DWORD>(Err);
  // The type is checked before anything is allocated, so a DWORD or binary value never reaches the
  // text conversion. E_FAIL comes back as its DWORD bit pattern.
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) return static_cast<DWORD>(E_FAIL);
  std::vector<BYTE> Data(Size);
  if (Size) {
    if (LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, Data.data(), &Size))
      return static_cast<DWORD>(Err);
  }
  // Size is in bytes, so half of it is the count of UTF-16 units and an odd last byte is dropped.
  // The cut at the first NUL then removes the stored terminator: 6 bytes holding "ab" and a NUL
  // give 3 units and the text "ab".
  QString Read = FromUnits(Data.data(), Size / 2);
  qsizetype Nul = Read.indexOf(QChar(u'\0'));
  Text = Nul < 0 ? Read : Read.left(Nul);
  return ERROR_SUCCESS;
}

DWORD RegReadWideString(HKEY Key, const QString& ValueName, QString& Text) {
  return RegReadString(Key, ValueName, Text);
}

DWORD RegReadStringFromKey(HKEY Root, const QString& SubKey, const QString& ValueName, QString& Text,
                           REGSAM Access) {
  HKEY Key = nullptr;
  if (LSTATUS Err = RegOpenKeyExW(Root, W(SubKey), 0, Access, &Key)) return static_cast<DWORD>(Err);
  DWORD Err = RegReadString(Key, ValueName, Text);
  RegCloseKey(Key);
  return Err;
}

DWORD RegReadWideStringFromKey(HKEY Root, const QString& SubKey, const QString& ValueName, QString& Text,
                               REGSAM Access) {
  return RegReadStringFromKey(Root, SubKey, ValueName, Text, Access);
}

DWORD RegReadDWORD(HKEY Key, const QString& ValueName, DWORD& Value) {
  DWORD Type = 0, Size = 0;
  if (LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, nullptr, &Size))
    return static_cast<DWORD>(Err);
  if (Type != REG_DWORD || Size < sizeof(DWORD)) return ERROR_INVALID_DATA;
  DWORD Read = 0;
  Size = sizeof Read;
  if (LSTATUS Err = RegQueryValueExW(Key, W(ValueName), nullptr, &Type, reinterpret_cast<BYTE*>(&Read), &Size))
    return static_cast<DWORD>(Err);
  // Value is written only after both queries succeed, so on any error the caller's variable keeps
  // its old content.
  Value = Read;
  return ERROR_SUCCESS;
}

DWORD RegWriteDWORD(HKEY Key, const QString& ValueName, DWORD Value) {
  return static_cast<DWORD>(
      RegSetValueExW(Key, W(ValueName), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof Value));
}

DWORD RegReadMultiString(HKEY Key, const QString& ValueName, QStringList& List) {
  DWORD Type = 0;
  std::vector<BYTE> Data;
  // Only the vector allocation in ReadValue can throw here. It becomes E_OUTOFMEMORY, so no
  // exception leaves the function.
  try {
    if (DWORD Err = ReadValue(Key, ValueName, Type, Data)) return Err;
  } catch (const std::bad_alloc&) {
    return static_cast<DWORD>(E_OUTOFMEMORY);
  }
  if (Type != REG_MULTI_SZ) return static_cast<DWORD>(E_FAIL);
  if (Data.size() < 4) return ERROR_SUCCESS;
  const std::size_t Units = Data.size() / 2;  // an odd last byte is no character
  const auto* Text = reinterpret_cast<const char16_t*>(Data.data());
  std::size_t Pos = 0;
  // Pos + 1 < Units needs at least two units left, so the list's closing NUL is not read as one
  // more empty string. For example, "a\0b\0\0" has 5 units; it gives "a" at 0 and "b" at 2, then
  // stops at Pos 4. An empty string between two others is still appended.
  while (Pos + 1 < Units) {
    std::size_t End = Pos;
    while (End < Units && Text[End] != u'\0') ++End;
    List.append(FromUnits(Data.data() + Pos * 2, End - Pos));
    Pos = End + 1;
  }
  return ERROR_SUCCESS;
}

DWORD RegWriteMultiString(HKEY Key, const QString& ValueName, const QStringList& List) {
  QString Data;
  for (const QString& Item : List) {
    Data += Item;
    Data += QChar(u'\0');
  }
  Data += QChar(u'\0');
  if (List.isEmpty()) Data += QChar(u'\0');
  // Data.size() counts UTF-16 units and is doubled for bytes: ["a","b"] becomes "a\0b\0\0", which
  // is 5 units or 10 bytes.
  return static_cast<DWORD>(RegSetValueExW(Key, W(ValueName), 0, REG_MULTI_SZ,
                                           reinterpret_cast<const BYTE*>(Data.constData()),
                                           static_cast<DWORD>(Data.size() * 2)));
}

bool RegWriteStringValue(HKEY Root, const QString& KeyPath, const QString& ValueName, const QString& Text) {
  HKEY Key = nullptr;
  if (RegCreateKeyExW(Root, W(KeyPath), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &Key, nullptr))
    return false;
  const std::u16string Value = Text.toStdU16String();
  // The size includes the terminator that c_str provides, so "ab" is stored as 6 bytes.
  LSTATUS Err = RegSetValueExW(Key, W(ValueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                               static_cast<DWORD>((Value.size() + 1) * 2));
  RegCloseKey(Key);
  return Err == ERROR_SUCCESS;
}

bool RegValueExists(HKEY Root, const QString& KeyPath, const QString& ValueName) {
  HKEY Key = nullptr;
  if (RegOpenKeyExW(Root, W(KeyPath), 0, KEY_READ, &Key)) return false;
  bool Exists = RegQueryValueExW(Key, W(ValueName), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(Key);
  return Exists;
}

DWORD RegDeleteKeyTree(HKEY Root, const QString& SubKey, bool Recursive, bool View64) {
  if (Recursive) {
    HKEY Key = nullptr;
    LSTATUS Err = RegOpenKeyExW(Root, W(SubKey), 0, KEY_ALL_ACCESS | (View64 ? KEY_WOW64_64KEY : 0), &Key);
    if (Err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (Err) return static_cast<DWORD>(Err);
    // Index 0 is always enumerated, because deleting a child moves the next one to the front. The
    // loop ends when enumeration fails, which normally happens once no child is left, or when a
    // child cannot be deleted.
    for (;;) {
      WCHAR Name[261];
      DWORD Length = 261;
      if (RegEnumKeyExW(Key, 0, Name, &Length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      QString Child = QString::fromUtf16(Name, Length);
      // The child's name is relative to the opened Key, which serves as its root. View64 is passed
      // down so every level uses the same view.
      if (RegDeleteKeyTree(Key, Child, true, View64) != ERROR_SUCCESS) break;
    }
    RegCloseKey(Key);
  }
  DWORD Result;
  if (View64) {
    Result = static_cast<DWORD>(WinRegAPI::RegDeleteKeyExW(Root, W(SubKey), KEY_WOW64_64KEY, 0));
    // ERROR_PROC_NOT_FOUND from the run-time binding of RegDeleteKeyExW leads to the plain
    // RegDeleteKeyW.
    if (Result == ERROR_PROC_NOT_FOUND) Result = static_cast<DWORD>(RegDeleteKeyW(Root, W(SubKey)));
  } else {
    Result = static_cast<DWORD>(RegDeleteKeyW(Root, W(SubKey)));
  }
  // A key already missing at the delete counts as success, just as a missing key does at the open.
  return Result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : Result;
}
