// The stream's bytes, read back and refusals.
#include <gtest/gtest.h>

#include <functional>

#include "TOleSerializationStream_Unit.h"

namespace {

// Turns spaced hex text into bytes by dropping the spaces first, so "01 00" gives the two bytes
// 0x01 and 0x00.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Reads a stream's whole content through SaveToVariant. A null variant, which an empty stream
// gives, becomes an empty array so it can be compared with Hex("").
QByteArray Bytes(const TOleSerializationStream& s) {
  QVariant v;
  s.SaveToVariant(v);
  return VarIsNull(v) ? QByteArray() : v.toByteArray();
}

// Gives a stream holding the given bytes. Loading resets the position to 0, so reads start at the
// first byte.
TOleSerializationStream Loaded(const char* hex) {
  TOleSerializationStream s;
  s.LoadFromVariant(QVariant(Hex(hex)));
  return s;
}

// Runs the action and returns the what() text of a std::exception it throws, or "no error" if
// nothing is thrown, so error messages can be compared as plain strings.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// One expected encoding: a label for failure output, the writes applied to a fresh stream, and the
// bytes they must produce.
struct WriteCase {
  const char* name;
  std::function<void(TOleSerializationStream&)> write;
  const char* hex;
};

// Every number is stored little-endian: Integer -2 is 0xFFFFFFFE, written low byte first as FE FF
// FF FF, and the Int64 comes out byte-reversed. A string is a 4-byte count of UTF-16 units
// followed by the units. A variant is a 4-byte type code followed by its payload: Smallint and
// ShortInt payloads take 4 bytes like an Integer, while Byte and Boolean payloads take one.
TEST(TOleSerializationStream, WritesTheAgreedBytes) {
  // Built from UCS-4, so the QString holds a surrogate pair and its written count is 2, not 1.
  const QString grin = QString::fromUcs4(U"\U0001F600");
  const WriteCase cases[] = {
      {"Integer 1", [](auto& s) { s.WriteInteger(1); }, "01 00 00 00"},
      {"Integer -2", [](auto& s) { s.WriteInteger(-2); }, "FE FF FF FF"},
      {"Int64", [](auto& s) { s.WriteInt64(0x0102030405060708); }, "08 07 06 05 04 03 02 01"},
      {"Double 1.0", [](auto& s) { s.WriteDouble(1.0); }, "00 00 00 00 00 00 F0 3F"},
      {"Boolean true", [](auto& s) { s.WriteBoolean(true); }, "01"},
      {"Boolean false", [](auto& s) { s.WriteBoolean(false); }, "00"},
      {"Byte 200", [](auto& s) { s.WriteByte(200); }, "C8"},
      {"WideString empty", [](auto& s) { s.WriteWideString(QString()); }, "00 00 00 00"},
      {"WideString Ab", [](auto& s) { s.WriteWideString(QStringLiteral("Ab")); }, "02 00 00 00 41 00 62 00"},
      {"WideString U+1F600", [&](auto& s) { s.WriteWideString(grin); }, "02 00 00 00 3D D8 00 DE"},
      {"Strings", [](auto& s) { s.WriteStrings({QStringLiteral("a"), QString()}); },
       "02 00 00 00 01 00 00 00 61 00 00 00 00 00"},
      {"Variant Empty", [](auto& s) { s.WriteVariant(QVariant()); }, "00 00 00 00"},
      {"Variant Null", [](auto& s) { s.WriteVariant(VarNull()); }, "01 00 00 00"},
      {"Variant Smallint -2", [](auto& s) { s.WriteVariant(QVariant::fromValue<qint16>(-2)); },
       "02 00 00 00 FE FF FF FF"},
      {"Variant Integer 1", [](auto& s) { s.WriteVariant(QVariant(1)); }, "03 00 00 00 01 00 00 00"},
      {"Variant ShortInt -1", [](auto& s) { s.WriteVariant(QVariant::fromValue<qint8>(-1)); },
       "10 00 00 00 FF FF FF FF"},
      {"Variant Byte 200", [](auto& s) { s.WriteVariant(QVariant::fromValue<quint8>(200)); }, "11 00 00 00 C8"},
      {"Variant Boolean true", [](auto& s) { s.WriteVariant(QVariant(true)); }, "0B 00 00 00 01"},
      {"Variant Date", [](auto& s) { s.WriteVariant(VarFromDate(36526.5)); }, "07 00 00 00 00 00 00 00 D0 D5 E1 40"},
      {"Variant OleStr", [](auto& s) { s.WriteVariant(QVariant(QStringLiteral("x"))); },
       "08 00 00 00 01 00 00 00 78 00"},
      {"Variant UnicodeString",
       [](auto& s) { s.WriteVariant(QVariant::fromValue(UnicodeString{QStringLiteral("x")})); },
       "02 01 00 00 01 00 00 00 78 00"},
      {"Variant ANSI", [](auto& s) { s.WriteVariant(QVariant::fromValue(AnsiString{QByteArray("\x80")})); },
       "00 01 00 00 01 00 00 00 AC 20"},
  };
  // Each case writes into a fresh stream, so no bytes carry over from the previous case.
  for (const auto& c : cases) {
    TOleSerializationStream s;
    c.write(s);
    // Both sides are rendered as spaced upper-case hex, so a mismatch prints readably next to the
    // case name.
    EXPECT_EQ(Bytes(s).toHex(' ').toUpper().toStdString(), Hex(c.hex).toHex(' ').toUpper().toStdString())
        << c.name;
    // Writes append and advance the position, so after any write the position must equal the size.
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << c.name;
  }
}

// Writing and then reading each variant shows the kind a peer receives: a UnicodeString comes back
// as a plain OLE string, and an ANSI string is widened to a UnicodeString, so the byte 0x80 reads
// back as U+20AC.
TEST(TOleSerializationStream, VariantsReadBackAsTheirReadKind) {
  // readType is the type code expected after reading, and read is the value expected, which need
  // not match what was written.
  struct Case {
    QVariant written;
    std::uint16_t readType;
    QVariant read;
  } cases[] = {
      {QVariant(), varEmpty, QVariant()},
      {VarNull(), varNull, VarNull()},
      {QVariant::fromValue<qint16>(-2), varSmallint, QVariant::fromValue<qint16>(-2)},
      {QVariant(-7), varInteger, QVariant(-7)},
      {QVariant::fromValue<qint8>(-1), varShortInt, QVariant::fromValue<qint8>(-1)},
      {QVariant::fromValue<quint8>(200), varByte, QVariant::fromValue<quint8>(200)},
      {QVariant(true), varBoolean, QVariant(true)},
      {VarFromDate(36526.5), varDate, VarFromDate(36526.5)},
      {QVariant(QStringLiteral("x")), varOleStr, QVariant(QStringLiteral("x"))},
      {QVariant::fromValue(UnicodeString{QStringLiteral("x")}), varOleStr, QVariant(QStringLiteral("x"))},
      {QVariant::fromValue(AnsiString{QByteArray("\x80")}), varUString,
       QVariant::fromValue(UnicodeString{QString(QChar(0x20AC))})},
  };
  for (const auto& c : cases) {
    TOleSerializationStream s;
    s.WriteVariant(c.written);
    // Rewinds so the read starts at the type code just written.
    s.SetPosition(0);
    // Seeded with a non-empty value, so a ReadVariant that left its output unchanged for the Empty
    // case would be caught.
    QVariant read = QVariant(12345);
    s.ReadVariant(read);
    EXPECT_EQ(VarType(read), c.readType) << VarTypeName(c.readType).toStdString();
    EXPECT_EQ(read, c.read) << VarTypeName(c.readType).toStdString();
    // Each read must consume exactly the bytes its write produced.
    EXPECT_EQ(s.GetPosition(), s.GetSize());
  }
}

// These are encodings this stream never writes itself but still accepts on input.
TEST(TOleSerializationStream, ReadsWhatPeersMaySend) {
  // A count of FF FF FF FF (-1) reads as an empty string and consumes only the 4 count bytes.
  TOleSerializationStream s = Loaded("FF FF FF FF");
  EXPECT_EQ(s.ReadWideString(), QString());
  EXPECT_EQ(s.GetPosition(), 4);

  // Any non-zero byte reads as true, not only 01.
  s = Loaded("02");
  EXPECT_TRUE(s.ReadBoolean());

  // A Smallint is read from its 4-byte payload as the low 16 bits: FF FF 01 00 yields -1 and the
  // upper half, 0x0001, is ignored.
  s = Loaded("02 00 00 00 FF FF 01 00");
  QVariant v;
  s.ReadVariant(v);
  EXPECT_EQ(VarType(v), varSmallint);
  EXPECT_EQ(v.value<qint16>(), -1);

  s = Loaded("01 00 00 00 02 00 00 00 01 00 00 00 61 00 00 00 00 00");
  // ReadStrings takes its count from the current position. From offset 4 the count is 2, followed
  // by "a" (4 + 2 bytes) and an empty string (4 bytes), 14 bytes in all.
  s.SetPosition(4);
  QStringList list{QStringLiteral("kept")};
  // The strings read are appended after "kept"; the list is not cleared first.
  s.ReadStrings(list);
  EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), QStringLiteral("a"), QString()}));
  EXPECT_EQ(s.GetPosition(), 4 + 14);  // the leading Integer 1 is not read as a count
}

// Any read that would run past the end raises "Stream read error", including counts far larger
// than the bytes that remain.
TEST(TOleSerializationStream, ShortReadsFail) {
  struct Case {
    const char* name;
    const char* hex;
    std::function<void(TOleSerializationStream&)> read;
  } cases[] = {
      {"Integer from 3 bytes", "01 02 03", [](auto& s) { s.ReadInteger(); }},
      {"WideString count 0x7FFFFFFF", "FF FF FF 7F 41 00", [](auto& s) { s.ReadWideString(); }},
      {"Strings count beyond the payload", "FF FF FF 7F 01 00 00 00 61 00",
       [](auto& s) {
         QStringList list;
         s.ReadStrings(list);
       }},
      {"Double from 7 bytes", "00 00 00 00 00 00 F0", [](auto& s) { s.ReadDouble(); }},
      {"Byte from nothing", "", [](auto& s) { s.ReadByte(); }},
      {"Variant payload missing", "03 00 00 00 01", [](auto& s) {
         QVariant v;
         s.ReadVariant(v);
       }},
  };
  for (const auto& c : cases) {
    TOleSerializationStream s = Loaded(c.hex);
    // Only the error text is checked; the stream's state after the failure is not.
    EXPECT_EQ(MessageOf([&] { c.read(s); }), "Stream read error") << c.name;
  }
}

// Variant kinds outside the supported set raise "Variant '<name>' format not supported.", on
// writing as on reading.
TEST(TOleSerializationStream, RefusesOtherVariantKinds) {
  TOleSerializationStream s;
  EXPECT_EQ(MessageOf([&] { s.WriteVariant(QVariant(1.5)); }), "Variant 'Double' format not supported.");
  // The type code is written before the refusal, so the stream holds 05 00 00 00 and no payload.
  EXPECT_EQ(Bytes(s), Hex("05 00 00 00"));

  s.SetPosition(0);
  QVariant v;
  EXPECT_EQ(MessageOf([&] { s.ReadVariant(v); }), "Variant 'Double' format not supported.");
  // The failed read consumed only the 4-byte type code.
  EXPECT_EQ(s.GetPosition(), 4);

  // The message names the array (0x2000) and by-reference (0x4000) flags, prints an unknown code
  // as $ followed by four hex digits, and refuses an Integer code whose bits above the low 16 are
  // set.
  const struct {
    const char* hex;
    const char* message;
  } reads[] = {
      {"04 00 00 00", "Variant 'Single' format not supported."},
      {"06 00 00 00", "Variant 'Currency' format not supported."},
      {"14 00 00 00", "Variant 'Int64' format not supported."},
      {"11 20 00 00", "Variant 'Array Byte' format not supported."},
      {"0C 40 00 00", "Variant 'ByRef Variant' format not supported."},
      {"11 60 00 00", "Variant 'ByRef Array Byte' format not supported."},
      {"AB 0F 00 00", "Variant '$0FAB' format not supported."},
      {"03 00 01 00", "Variant 'Integer' format not supported."},
  };
  for (const auto& r : reads) {
    TOleSerializationStream in = Loaded(r.hex);
    EXPECT_EQ(MessageOf([&] { in.ReadVariant(v); }), r.message) << r.hex;
  }

  // On the writing side a float, a qint64, a QByteArray and a QVariantList map to named kinds and
  // are refused; a QStringList maps to no kind and is reported as 'Unknown'.
  const struct {
    QVariant value;
    const char* message;
  } writes[] = {
      {QVariant(1.5f), "Variant 'Single' format not supported."},
      {QVariant::fromValue<qint64>(1), "Variant 'Int64' format not supported."},
      {QVariant(QByteArray("a")), "Variant 'Array Byte' format not supported."},
      {QVariant(QVariantList{1}), "Variant 'Array Variant' format not supported."},
      {QVariant(QStringList{}), "Variant 'Unknown' format not supported."},
  };
  for (const auto& w : writes) {
    TOleSerializationStream out;
    EXPECT_EQ(MessageOf([&] { out.WriteVariant(w.value); }), w.message);
  }
}

// SaveToVariant of an empty stream overwrites v with null. Otherwise it yields the whole content
// regardless of the position.
TEST(TOleSerializationStream, CrossesAsAVariant) {
  TOleSerializationStream s;
  QVariant v = QVariant(7);
  s.SaveToVariant(v);
  EXPECT_TRUE(VarIsNull(v));

  s.WriteInteger(0x04030201);
  // The position is moved into the middle to show the save is not limited to the bytes after it.
  s.SetPosition(2);
  s.SaveToVariant(v);
  EXPECT_EQ(v.toByteArray(), Hex("01 02 03 04"));

  // Each malformed variant replaces two bytes already loaded, showing the old content is dropped
  // and the position reset.
  for (const QVariant& malformed : {VarNull(), QVariant(5), QVariant()}) {
    TOleSerializationStream in = Loaded("01 02");
    in.LoadFromVariant(malformed);
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_EQ(in.GetPosition(), 0);
  }

  TOleSerializationStream in;
  // The position is moved beforehand so that the reset to 0 on load can be seen.
  in.SetPosition(3);
  in.LoadFromVariant(v);
  EXPECT_EQ(in.GetPosition(), 0);
  EXPECT_EQ(in.ReadInteger(), 0x04030201);
}

// Without a record count, a reader loops until the position reaches the size. A null payload loads
// as an empty stream, so the loop runs zero times.
TEST(TOleSerializationStream, RecordsWithoutACountAreReadToTheEnd) {
  TOleSerializationStream out;
  for (int i = 1; i <= 3; ++i) {
    out.WriteInteger(i);
    out.WriteWideString(QString::number(i));
  }
  QVariant payload;
  out.SaveToVariant(payload);

  for (const QVariant& p : {payload, VarNull()}) {
    TOleSerializationStream in;
    in.LoadFromVariant(p);
    QStringList seen;
    // The size is the only end marker, since each Integer and WideString pair is written with no
    // count in front.
    while (in.GetPosition() < in.GetSize()) {
      const int number = in.ReadInteger();
      seen << QString::number(number) + in.ReadWideString();
    }
    EXPECT_EQ(seen, VarIsNull(p) ? QStringList() : QStringList({"11", "22", "33"}));
  }
}

}  // namespace
