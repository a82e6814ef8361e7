// The OLE variant as the system passes it: a QVariant whose stored type
// stands for one variant type code by a fixed table.
//
//   invalid QVariant      0  Empty        std::nullptr_t   1  Null
//   qint16                2  Smallint     int              3  Integer
//   OleDate               7  Date         QString          8  OleStr
//   bool                 11  Boolean      qint8           16  ShortInt
//   quint8               17  Byte         AnsiString     256  String
//   UnicodeString       258  UnicodeString
//   QByteArray       0x2011  Array Byte (the form a serialization stream takes)
//   float 4, double 5, qint64 20, QVariantList 0x200C, any other type 13.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>

// A date-time as the OLE automation date: days since 30 December 1899, the
// fraction being the time of day.
struct OleDate {
  double Value = 0;
  friend bool operator==(const OleDate& a, const OleDate& b) { return a.Value == b.Value; }
};

// An 8-bit string in the ANSI code page (Windows-1252).
struct AnsiString {
  QByteArray Bytes;
  friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.Bytes == b.Bytes; }
};

// The platform's own UTF-16 string variant, distinct from the OLE string.
struct UnicodeString {
  QString Text;
  friend bool operator==(const UnicodeString& a, const UnicodeString& b) { return a.Text == b.Text; }
};

Q_DECLARE_METATYPE(OleDate)
Q_DECLARE_METATYPE(AnsiString)
Q_DECLARE_METATYPE(UnicodeString)

constexpr std::uint16_t varEmpty = 0x0000;
constexpr std::uint16_t varNull = 0x0001;
constexpr std::uint16_t varSmallint = 0x0002;
constexpr std::uint16_t varInteger = 0x0003;
constexpr std::uint16_t varSingle = 0x0004;
constexpr std::uint16_t varDouble = 0x0005;
constexpr std::uint16_t varCurrency = 0x0006;
constexpr std::uint16_t varDate = 0x0007;
constexpr std::uint16_t varOleStr = 0x0008;
constexpr std::uint16_t varBoolean = 0x000B;
constexpr std::uint16_t varVariant = 0x000C;
constexpr std::uint16_t varUnknown = 0x000D;
constexpr std::uint16_t varShortInt = 0x0010;
constexpr std::uint16_t varByte = 0x0011;
constexpr std::uint16_t varInt64 = 0x0014;
constexpr std::uint16_t varString = 0x0100;
constexpr std::uint16_t varUString = 0x0102;
constexpr std::uint16_t varArray = 0x2000;
constexpr std::uint16_t varByRef = 0x4000;

// The variant type code of a value by the table above.
std::uint16_t VarType(const QVariant& Value);
// The name of a variant type code ("Smallint", "Array Byte", "ByRef Variant";
// a code without a name is "$" and four upper-case hex digits).
QString VarTypeName(std::uint16_t Code);

inline QVariant VarNull() { return QVariant::fromValue(nullptr); }
inline bool VarIsNull(const QVariant& Value) { return Value.typeId() == QMetaType::Nullptr; }
inline QVariant VarFromDate(double Value) { return QVariant::fromValue(OleDate{Value}); }
