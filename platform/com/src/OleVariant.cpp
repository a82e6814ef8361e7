/*
 * Maps a QVariant's stored type to a Variant type code, and renders such a code, with its ByRef
 * and Array flags, as readable text.
 */
#include "com/OleVariant.h"

std::uint16_t VarType(const QVariant& Value) {
  // An invalid variant is Empty; the custom types are tested after the switch because their meta
  // type ids are assigned at run time. Anything unmatched reports varUnknown.
  if (!Value.isValid()) return varEmpty;
  const int type = Value.typeId();
  switch (type) {
    case QMetaType::Nullptr: return varNull;
    case QMetaType::Short: return varSmallint;
    case QMetaType::Int: return varInteger;
    case QMetaType::Float: return varSingle;
    case QMetaType::Double: return varDouble;
    case QMetaType::QString: return varOleStr;
    case QMetaType::Bool: return varBoolean;
    case QMetaType::SChar: return varShortInt;
    case QMetaType::UChar: return varByte;
    case QMetaType::LongLong: return varInt64;
    // Byte arrays and variant lists report the Array flag combined with their element type.
    case QMetaType::QByteArray: return varArray | varByte;
    case QMetaType::QVariantList: return varArray | varVariant;
    default: break;
  }
  if (type == qMetaTypeId<OleDate>()) return varDate;
  if (type == qMetaTypeId<AnsiString>()) return varString;
  if (type == qMetaTypeId<UnicodeString>()) return varUString;
  return varUnknown;
}

QString VarTypeName(std::uint16_t Code) {
  QString prefix;
  if (Code & varByRef) prefix += QStringLiteral("ByRef ");
  if (Code & varArray) prefix += QStringLiteral("Array ");
  // The flags become a text prefix and are stripped before the table lookup. A code outside the
  // table shows as $ and four uppercase hex digits: element 31 gives "$001F".
  const std::uint16_t element = Code & ~(varByRef | varArray);
  static const struct {
    std::uint16_t code;
    const char* name;
  } names[] = {{0, "Empty"},     {1, "Null"},     {2, "Smallint"},  {3, "Integer"}, {4, "Single"},
               {5, "Double"},    {6, "Currency"}, {7, "Date"},      {8, "OleStr"},  {9, "Dispatch"},
               {10, "Error"},    {11, "Boolean"}, {12, "Variant"},  {13, "Unknown"}, {14, "Decimal"},
               {16, "ShortInt"}, {17, "Byte"},    {18, "Word"},     {19, "LongWord"}, {20, "Int64"},
               {21, "UInt64"},   {256, "String"}, {258, "UnicodeString"}};
  for (const auto& entry : names)
    if (entry.code == element) return prefix + QLatin1String(entry.name);
  return prefix + QLatin1Char('$') + QStringLiteral("%1").arg(element, 4, 16, QLatin1Char('0')).toUpper();
}
