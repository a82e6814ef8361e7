/*
 * Formats and parses doubles with a comma as the decimal separator and "E" for the exponent,
 * whatever the locale. FloatToStrComma rounds through std::to_chars in scientific form, then
 * rebuilds plain or exponent notation from the digits and exponent. StrToFloatDefComma checks the
 * shape with a regular expression, swaps the comma for a full stop and parses with
 * std::from_chars, which ignores the locale too.
 */
#include "ConvertionUtils_Unit.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

QString FloatToStrComma(double Value) {
  if (std::isnan(Value)) return QStringLiteral("NAN");
  if (std::isinf(Value)) return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  if (Value == 0) return QStringLiteral("0");

  // Round to 15 significant digits: d.dddddddddddddde±x.
  char buffer[64];
  // Precision 14 gives one digit before the point and 14 after it, 15 significant digits in all.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 14);
  const std::string text(buffer, ec == std::errc() ? end : buffer);
  const std::size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  // Example: 1234.5 gives "1.23450000000000e+03". The digits become "123450000000000", trimmed to
  // "12345", and the exponent is 3.
  const int exponent = std::atoi(text.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // Example: exponent 3 puts four digits before the comma, giving "1234,5". 120 pads to "120",
  // 0.001 (exponent -3) gives "0,001", and 1E20 gives "1E20".
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      out += "0," + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole) + "," + digits.substr(whole);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "," + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  return QString::fromLatin1(out.c_str());
}

double StrToFloatDefComma(const QString& Text, double Default) {
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)([eE][+-]?\\d+)?$"));
  const QString trimmed = Text.trimmed();
  if (!number.match(trimmed).hasMatch()) return Default;
  std::string text = trimmed.toStdString();
  for (char& c : text)
    if (c == ',') c = '.';
  // from_chars takes no leading plus, so it is dropped. The regular expression has already made
  // sure the text is not empty.
  if (text[0] == '+') text.erase(0, 1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return Default;
  return value;
}
