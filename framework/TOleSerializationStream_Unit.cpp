/*
 * Writes and reads the stream's values as little-endian bytes at a movable position in one byte
 * array: writes grow the array, and a read that would run past its end throws. Integers and
 * doubles are byte-swapped at fixed widths. A wide string is a 32-bit count of UTF-16 units
 * followed by the units, and a string list is a count followed by that many strings. A variant is
 * a 32-bit kind code followed by its value in one of those forms, and reading maps each code back
 * to a QVariant. Values must be read back in the order and kinds they were written.
 */
#include "TOleSerializationStream_Unit.h"

#include <QtEndian>

#include <cstring>

#include "win/WinStrings.h"

namespace {

[[noreturn]] void RaiseNotSupported(std::uint16_t Code) {
  throw EVariantError(QStringLiteral("Variant '%1' format not supported.").arg(VarTypeName(Code)));
}

}  // namespace

void TOleSerializationStream::Clear() {
  FBuffer.clear();
  FPosition = 0;
}

// A negative position becomes 0. A position past the end is kept: a later write pads with zeros up
// to it, and a read there throws because Left() is 0.
void TOleSerializationStream::SetPosition(std::int64_t Position) { FPosition = Position < 0 ? 0 : Position; }

void TOleSerializationStream::LoadFromVariant(const QVariant& Value) {
  Clear();
  if (Value.typeId() == QMetaType::QByteArray) FBuffer = Value.toByteArray();
}

void TOleSerializationStream::SaveToVariant(QVariant& Value) const {
  Value = VarNull();
  if (GetSize() > 0) Value = QVariant(FBuffer);
}

// Writing beyond the end first pads with zero bytes. With size 4, position 6 and Count 2, two
// zeros bring the size to 6, the resize makes it 8, and the data lands in bytes 6 and 7.
void TOleSerializationStream::Write(const void* Data, std::int64_t Count) {
  if (FPosition > GetSize()) FBuffer.append(FPosition - GetSize(), '\0');
  const std::int64_t end = FPosition + Count;
  if (end > GetSize()) FBuffer.resize(end);
  std::memcpy(FBuffer.data() + FPosition, Data, Count);
  FPosition = end;
}

void TOleSerializationStream::Read(void* Data, std::int64_t Count) {
  // Nothing is copied and the position does not move when too few bytes remain.
  if (Left() < Count) throw EReadError();
  std::memcpy(Data, FBuffer.constData() + FPosition, Count);
  FPosition += Count;
}

void TOleSerializationStream::WriteInteger(std::int32_t Value) {
  const std::int32_t le = qToLittleEndian(Value);
  Write(&le, sizeof le);
}

void TOleSerializationStream::WriteInt64(std::int64_t Value) {
  const std::int64_t le = qToLittleEndian(Value);
  Write(&le, sizeof le);
}

// The double's bits are copied into an integer so that the same little-endian swap as for integers
// applies.
void TOleSerializationStream::WriteDouble(double Value) {
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  const std::uint64_t le = qToLittleEndian(bits);
  Write(&le, sizeof le);
}

void TOleSerializationStream::WriteBoolean(bool Value) { WriteByte(Value ? 1 : 0); }

void TOleSerializationStream::WriteByte(std::uint8_t Value) { Write(&Value, 1); }

// The count is the number of UTF-16 units, not of characters, so a surrogate pair counts as 2.
void TOleSerializationStream::WriteWideString(const QString& Value) {
  WriteInteger(static_cast<std::int32_t>(Value.size()));
  for (const QChar c : Value) {
    const std::uint16_t le = qToLittleEndian(c.unicode());
    Write(&le, sizeof le);
  }
}

void TOleSerializationStream::WriteStrings(const QStringList& List) {
  WriteInteger(static_cast<std::int32_t>(List.size()));
  for (const QString& s : List) WriteWideString(s);
}

// Small integer kinds go out as full 32-bit integers, while byte and boolean go out as single
// bytes. ANSI strings are converted to UTF-16 and written as wide strings.
void TOleSerializationStream::WriteVariant(const QVariant& Value) {
  const std::uint16_t code = VarType(Value);
  WriteInteger(code);
  switch (code) {
    case varEmpty:
    case varNull: break;
    case varSmallint: WriteInteger(Value.value<qint16>()); break;
    case varInteger: WriteInteger(Value.toInt()); break;
    case varDate: WriteDouble(Value.value<OleDate>().Value); break;
    case varOleStr: WriteWideString(Value.toString()); break;
    case varBoolean: WriteBoolean(Value.toBool()); break;
    case varShortInt: WriteInteger(Value.value<qint8>()); break;
    case varByte: WriteByte(Value.value<quint8>()); break;
    case varString: {
      const QByteArray bytes = Value.value<AnsiString>().Bytes;
      WriteWideString(QString::fromStdU16String(AnsiToUtf16(std::string_view(bytes.constData(), bytes.size()))));
      break;
    }
    case varUString: WriteWideString(Value.value<UnicodeString>().Text); break;
    default: RaiseNotSupported(code);
  }
}

std::int32_t TOleSerializationStream::ReadInteger() {
  std::int32_t le;
  Read(&le, sizeof le);
  return qFromLittleEndian(le);
}

std::int64_t TOleSerializationStream::ReadInt64() {
  std::int64_t le;
  Read(&le, sizeof le);
  return qFromLittleEndian(le);
}

double TOleSerializationStream::ReadDouble() {
  std::uint64_t le;
  Read(&le, sizeof le);
  const std::uint64_t bits = qFromLittleEndian(le);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool TOleSerializationStream::ReadBoolean() { return ReadByte() != 0; }

std::uint8_t TOleSerializationStream::ReadByte() {
  std::uint8_t value;
  Read(&value, 1);
  return value;
}

QString TOleSerializationStream::ReadWideString() {
  // A count of zero or less reads no units and yields an empty string.
  const std::int32_t count = ReadInteger();
  if (count <= 0) return QString();
  // The count comes from the peer: check it against what is there before
  // taking any memory for it.
  if (Left() / 2 < count) throw EReadError();
  QString value(count, Qt::Uninitialized);
  const auto* source = reinterpret_cast<const uchar*>(FBuffer.constData() + FPosition);
  for (std::int32_t i = 0; i < count; ++i) value[i] = QChar(qFromLittleEndian<quint16>(source + 2 * i));
  FPosition += 2 * static_cast<std::int64_t>(count);
  return value;
}

void TOleSerializationStream::ReadStrings(QStringList& List) {
  // No reservation by the peer's count: every string must be there to count.
  const std::int32_t count = ReadInteger();
  // If a string fails partway through, the strings already read stay appended to List.
  for (std::int32_t i = 0; i < count; ++i) List.append(ReadWideString());
}

void TOleSerializationStream::ReadVariant(QVariant& Value) {
  // The code is written as a 32-bit integer, but only its low 16 bits name a kind. Any higher bit
  // is refused, reported under the low half's name.
  const std::uint32_t raw = static_cast<std::uint32_t>(ReadInteger());
  const auto code = static_cast<std::uint16_t>(raw & 0xFFFF);
  if (raw >> 16) RaiseNotSupported(code);
  switch (code) {
    case varEmpty: Value = QVariant(); break;
    case varNull: Value = VarNull(); break;
    case varSmallint: Value = QVariant::fromValue(static_cast<qint16>(ReadInteger())); break;
    case varInteger: Value = QVariant(ReadInteger()); break;
    case varDate: Value = VarFromDate(ReadDouble()); break;
    case varOleStr: Value = QVariant(ReadWideString()); break;
    case varBoolean: Value = QVariant(ReadBoolean()); break;
    case varShortInt: Value = QVariant::fromValue(static_cast<qint8>(ReadInteger())); break;
    case varByte: Value = QVariant::fromValue(static_cast<quint8>(ReadByte())); break;
    // A varString comes back as UnicodeString holding the wide string, because its bytes were
    // written as UTF-16.
    case varString: Value = QVariant::fromValue(UnicodeString{ReadWideString()}); break;
    case varUString: Value = QVariant(ReadWideString()); break;
    default: RaiseNotSupported(code);
  }
}
