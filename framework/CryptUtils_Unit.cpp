/*
 * Scrambles text reversibly with a key, and converts text to and from four hex digits per UTF-16
 * unit. Scrambling works on ANSI bytes: each byte is XORed with a rolling one-byte state and with
 * a key byte, and the bytes are then turned back into UTF-16.
 */
#include "CryptUtils_Unit.h"

#include <cstdint>
#include <string>

#include "win/WinStrings.h"

namespace {

std::string ToAnsi(const QString& Text) { return Utf16ToAnsi(Text.toStdU16String()); }

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}

}  // namespace

void ScrambleString(QString& Text, const QString& Key) {
  std::string bytes = ToAnsi(Text);
  const std::string key = ToAnsi(Key);
  if (bytes.empty() || key.empty()) return;
  const int last = static_cast<int>(key.size()) - 1;
  // The state starts from the key's last index and changes before every byte whatever the data, so
  // the same key yields the same XOR stream and a second pass undoes the first.
  auto state = static_cast<std::uint8_t>(last);
  int j = last;
  for (char& b : bytes) {
    if ((state & 0x08) == 0) state ^= 0x01;
    state = static_cast<std::uint8_t>(~state);
    state = static_cast<std::uint8_t>((state >> 1) | (state << 7));
    b = static_cast<char>(static_cast<std::uint8_t>(b) ^ state ^ static_cast<std::uint8_t>(key[j]));
    // The key is walked backwards and wraps: key "abc" supplies c, b, a, c, and so on.
    if (--j < 0) j = last;
  }
  Text = QString::fromStdU16String(AnsiToUtf16(bytes));
}

QString ScrambleStringCopy(const QString& Text, const QString& Key) {
  QString copy = Text;
  ScrambleString(copy, Key);
  return copy;
}

QString StrToHexCodes(const QString& Text) {
  QString codes;
  codes.reserve(Text.size() * 4);
  // 'A' (0x41) becomes "0041".
  for (const QChar c : Text) codes += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
  return codes;
}

QString HexCodesToStr(const QString& Codes) {
  QString text;
  for (qsizetype at = 0; at + 4 <= Codes.size(); at += 4) {
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
      const int digit = HexDigit(Codes[i]);
      // A single non-hex digit abandons the whole decode.
      if (digit < 0) return QString();
      unit = unit * 16 + digit;
    }
    text += QChar(static_cast<char16_t>(unit));
  }
  return text;
}
