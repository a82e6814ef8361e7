/*
 * Reads and writes skin data: a binary header followed by UTF-8 text lines of key=value settings.
 * The header holds a length-prefixed signature, a float64 version that must equal
 * SKIN_FORMAT_VERSION, and a length-prefixed ANSI name. ReadSkinData turns the lines into palette
 * entries, named colours, per-element colour properties and a style sheet joined from the style
 * lines. It builds into a local TSkinData that replaces the caller's only on success. TColor keeps
 * red in the low byte and blue in the third, and the conversion helpers map it to and from QColor.
 */
#include "widgets/SkinData.h"

#include <QMetaEnum>

#include <bit>
#include <cstring>
#include <string_view>

#include "win/WinStrings.h"

namespace {

constexpr std::int32_t kSignatureLength = 6;
constexpr char kSignature[] = "dxSkin";

std::uint64_t ReadLittleEndian(const char* p, int bytes) {
  std::uint64_t value = 0;
  // Builds from the last byte down, so p[0] ends up as the lowest byte: the bytes 01 02 00 00 read
  // as 0x0201.
  for (int i = bytes; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

std::int32_t ReadInt32(const char* p) { return static_cast<std::int32_t>(ReadLittleEndian(p, 4)); }
// The eight bytes are reinterpreted as a double, not converted from an integer.
double ReadFloat64(const char* p) { return std::bit_cast<double>(ReadLittleEndian(p, 8)); }

void AppendLittleEndian(QByteArray& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Replaces the value of the named colour, or adds it.
void SetNamed(QList<TSkinColor>& list, const QString& name, TColor value) {
  for (TSkinColor& c : list) {
    if (c.Name == name) {
      c.Value = value;
      return;
    }
  }
  list.append({name, value});
}

bool ParseColor(QStringView text, TColor& color) {
  // Accepts exactly #RRGGBB.
  if (text.size() != 7 || text[0] != QLatin1Char('#')) return false;
  bool ok = false;
  const uint rgb = text.mid(1).toUInt(&ok, 16);
  if (!ok) return false;
  // Swaps red and blue into TColor order: #112233 gives 0x332211.
  color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

// A QPalette enum value by its exact key.
template <typename E>
bool EnumByName(const QString& name, E& value) {
  const QByteArray key = name.toLatin1();
  bool ok = false;
  const int v = QMetaEnum::fromType<E>().keyToValue(key.constData(), &ok);
  if (!ok) return false;
  value = static_cast<E>(v);
  return true;
}

bool ParsePaletteKey(const QString& key, TSkinPaletteEntry& entry) {
  const QStringList parts = key.split(QLatin1Char('.'));
  // The key is Role or Group.Role.
  if (parts.size() > 2) return false;
  QPalette::ColorRole role;
  // NoRole and the role count are not roles that can be set.
  if (!EnumByName(parts.last(), role) || role == QPalette::NoRole || role >= QPalette::NColorRoles) return false;
  entry.Role = role;
  entry.Group = QPalette::All;
  if (parts.size() == 2) {
    QPalette::ColorGroup group;
    if (!EnumByName(parts.first(), group)) return false;
    // The meta-enum also knows other group keys, but only these three are accepted.
    if (parts.first() != QLatin1String("Active") && parts.first() != QLatin1String("Inactive") &&
        parts.first() != QLatin1String("Disabled"))
      return false;
    entry.Group = group;
  }
  return true;
}

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

QColor TColorToQColor(TColor Color) {
  // A value with any bit set above the low 24 gives an invalid QColor.
  if (Color > 0x00FFFFFF) return QColor();
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

TColor QColorToTColor(const QColor& Color) {
  if (!Color.isValid()) return clDefault;
  return static_cast<TColor>(Color.red()) | (static_cast<TColor>(Color.green()) << 8) |
         (static_cast<TColor>(Color.blue()) << 16);
}

const TSkinColor* TSkinElement::FindProperty(const QString& PropertyName) const {
  for (const TSkinColor& p : Properties)
    if (p.Name == PropertyName) return &p;
  return nullptr;
}

const TSkinColor* TSkinData::FindColor(const QString& ColorName) const {
  for (const TSkinColor& c : Colors)
    if (c.Name == ColorName) return &c;
  return nullptr;
}

const TSkinElement* TSkinData::FindElement(const QString& ElementName) const {
  for (const TSkinElement& e : Elements)
    if (e.Name == ElementName) return &e;
  return nullptr;
}

void TSkinData::SetColor(const QString& ColorName, TColor Value) { SetNamed(Colors, ColorName, Value); }

bool ReadSkinHeader(QByteArrayView Data, QString* Name, qsizetype* HeaderSize) {
  const char* p = Data.data();
  const qsizetype size = Data.size();
  qsizetype at = 0;
  // At least the fixed fields, 4 + 6 + 8 + 4 = 22 bytes, must be present before any of them is
  // read.
  if (size < 4 + kSignatureLength + 8 + 4) return false;
  if (ReadInt32(p) != kSignatureLength) return false;
  at += 4;
  if (std::memcmp(p + at, kSignature, kSignatureLength) != 0) return false;
  at += kSignatureLength;
  if (ReadFloat64(p + at) != SKIN_FORMAT_VERSION) return false;
  at += 8;
  const std::int32_t length = ReadInt32(p + at);
  at += 4;
  // The name must be non-empty and must end within the data.
  if (length <= 0 || length > size - at) return false;
  if (Name) *Name = QString::fromStdU16String(AnsiToUtf16(std::string_view(p + at, static_cast<size_t>(length))));
  at += length;
  if (HeaderSize) *HeaderSize = at;
  return true;
}

QByteArray SkinHeader(const QString& Name) {
  const std::string ansi = Utf16ToAnsi(Name.toStdU16String());
  QByteArray out;
  AppendLittleEndian(out, kSignatureLength, 4);
  out.append(kSignature, kSignatureLength);
  AppendLittleEndian(out, std::bit_cast<std::uint64_t>(SKIN_FORMAT_VERSION), 8);
  AppendLittleEndian(out, ansi.size(), 4);
  out.append(ansi.data(), static_cast<qsizetype>(ansi.size()));
  return out;
}

bool ReadSkinData(QByteArrayView Data, TSkinData& Skin, QString* Error) {
  TSkinData skin;
  qsizetype headerSize = 0;
  if (!ReadSkinHeader(Data, &skin.Name, &headerSize)) return Fail(Error, QStringLiteral("not skin data"));
  // Everything after the header is UTF-8 text.
  const QString text = QString::fromUtf8(Data.sliced(headerSize));
  const QStringList lines = text.split(QLatin1Char('\n'));
  QStringList style;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    // CRLF line ends are accepted.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // # starts a comment only at the very start of a line.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QString where = QStringLiteral("line %1: ").arg(i + 1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // A line with no = or with an empty key fails.
    if (eq <= 0) return Fail(Error, where + QStringLiteral("no setting"));
    const QString key = line.left(eq);
    const QString value = line.mid(eq + 1);
    // Style lines keep their value as it is and are joined in order with newlines at the end.
    if (key == QLatin1String("style")) {
      style.append(value);
      continue;
    }
    TColor color = clDefault;
    // Every setting other than style needs a colour value. A bad value therefore reports bad
    // colour even under an unknown key.
    if (!ParseColor(value, color)) return Fail(Error, where + QStringLiteral("bad colour"));
    if (key.startsWith(QLatin1String("palette."))) {
      TSkinPaletteEntry entry;
      if (!ParsePaletteKey(key.mid(8), entry)) return Fail(Error, where + QStringLiteral("unknown palette role"));
      entry.Color = TColorToQColor(color);
      // Palette entries are appended, so a repeated key gives a second entry rather than replacing
      // the first.
      skin.Palette.append(entry);
    } else if (key.startsWith(QLatin1String("color.")) && key.size() > 6) {
      skin.SetColor(key.mid(6), color);
    } else if (key.startsWith(QLatin1String("element."))) {
      const QString rest = key.mid(8);
      // The key is split at the first dot: "a.b.c" gives element "a" and property "b.c". The
      // element name and the property must both be non-empty.
      const qsizetype dot = rest.indexOf(QLatin1Char('.'));
      if (dot <= 0 || dot == rest.size() - 1) return Fail(Error, where + QStringLiteral("bad element"));
      const QString elementName = rest.left(dot);
      const QString property = rest.mid(dot + 1);
      TSkinElement* element = nullptr;
      for (TSkinElement& e : skin.Elements)
        if (e.Name == elementName) element = &e;
      if (!element) {
        skin.Elements.append({elementName, {}});
        // The pointer into Elements is used before anything else is appended, so it stays valid.
        element = &skin.Elements.last();
      }
      SetNamed(element->Properties, property, color);
    } else {
      return Fail(Error, where + QStringLiteral("unknown setting"));
    }
  }
  skin.StyleSheet = style.join(QLatin1Char('\n'));
  // The caller's skin is replaced only when every line parsed.
  Skin = std::move(skin);
  return true;
}
