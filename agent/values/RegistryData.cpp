/*
 * Stores each typed registry value as its raw bytes, encoding on Set and decoding on Get, so Data
 * and Size give the bytes as the registry holds them. Text is UTF-16 little-endian, written and
 * read one unit at a time through AppendText and UnitAt, and integers are four little-endian
 * bytes. Each Clone rebuilds the same kind from a byte copy, and MultiStringData::Split also
 * decodes bytes read straight from the registry.
 */
#include "values/RegistryData.h"

#include <cstring>

namespace {

// The copy's type comes from Kind's default constructor; only the bytes are carried over, and
// empty bytes stay empty.
template <class Kind>
std::unique_ptr<IRegistryData> CloneBytes(const Kind& source) {
  auto copy = std::make_unique<Kind>();
  copy->SetBytes(source.Data(), source.Size());
  return copy;
}

// Each UTF-16 unit goes low byte first, then a two-byte NUL ends the string: u"ab" becomes 61 00
// 62 00 00 00.
void AppendText(std::vector<BYTE>& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

char16_t UnitAt(const BYTE* data, std::size_t index) {
  return static_cast<char16_t>(data[index * 2] | (data[index * 2 + 1] << 8));
}

}  // namespace

std::unique_ptr<IRegistryData> IntegerData::Clone() const { return CloneBytes(*this); }

void IntegerData::Set(const DWORD& value) {
  // Little-endian: 0x12345678 is stored as 78 56 34 12.
  bytes_ = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

DWORD IntegerData::Get() const {
  // Only the first four bytes are read; the cast keeps the top byte's shift in unsigned
  // arithmetic.
  if (bytes_.size() < 4) return 0;
  return bytes_[0] | (bytes_[1] << 8) | (bytes_[2] << 16) | (static_cast<DWORD>(bytes_[3]) << 24);
}

std::unique_ptr<IRegistryData> StringData::Clone() const { return CloneBytes(*this); }

void StringData::Set(const std::u16string& text) {
  bytes_.clear();
  AppendText(bytes_, text);
}

std::u16string StringData::Get() const {
  std::u16string text;
  // An odd trailing byte is ignored, since only whole two-byte units are counted.
  std::size_t units = bytes_.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char16_t c = UnitAt(bytes_.data(), i);
    if (!c) break;
    text += c;
  }
  return text;
}

std::unique_ptr<IRegistryData> BinaryData::Clone() const { return CloneBytes(*this); }

std::unique_ptr<IRegistryData> MultiStringData::Clone() const { return CloneBytes(*this); }

void MultiStringData::SetStrings(const std::vector<std::u16string>& strings) {
  bytes_.clear();
  // Without this return, an empty list would be written as a lone 00 00 pair.
  if (strings.empty()) return;
  for (const auto& s : strings) AppendText(bytes_, s);
  bytes_.push_back(0);
  bytes_.push_back(0);
}

std::vector<std::u16string> MultiStringData::GetStrings() const {
  return Split(bytes_.data(), static_cast<DWORD>(bytes_.size()));
}

std::vector<std::u16string> MultiStringData::Split(const BYTE* data, DWORD size) {
  std::vector<std::u16string> strings;
  if (!data) return strings;
  std::size_t position = 0;  // in bytes
  while (position < size) {
    // Characters that may be looked at from here: one more must follow the
    // string's NUL within the data.
    std::size_t considered = (size - position - 1) / 2;
    const BYTE* start = data + position;
    std::size_t length = 0;
    while (length < considered && UnitAt(start, length) != 0) ++length;
    // A string with no NUL before the last considered unit ends the split, and the rest is
    // dropped: for ["a"] stored as 61 00 00 00 00 00, the pass at byte 4 considers (6-4-1)/2 = 0
    // units and stops, giving just "a".
    if (length >= considered) break;
    std::u16string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) text += UnitAt(start, i);
    strings.push_back(std::move(text));
    position += (length + 1) * 2;
  }
  return strings;
}
