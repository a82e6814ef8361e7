/*
 * Reads and writes layouts as INI-style text: [Name] section lines, then key=value lines, with
 * blank lines and lines starting with ';' or '#' skipped. Section names and keys match
 * case-insensitively, and both keep their order. Parse errors carry the 1-based line number, and
 * typed reads throw ELayoutError for a present but malformed value. Writing to a file goes through
 * QSaveFile, so the target is replaced only when every byte has been written and committed.
 */
#include "widgets/LayoutIni.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QStringList>

// With a repeated key, Has, Text and Set all use the first one.
bool TLayoutIni::Section::Has(const QString& Key) const {
  for (const auto& [key, value] : Values)
    if (key.compare(Key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString TLayoutIni::Section::Text(const QString& Key, const QString& Default) const {
  for (const auto& [key, value] : Values)
    if (key.compare(Key, Qt::CaseInsensitive) == 0) return value;
  return Default;
}

// A missing key gives Default, but a present one that is empty or not an integer throws rather
// than falling back.
int TLayoutIni::Section::Int(const QString& Key, int Default) const {
  if (!Has(Key)) return Default;
  bool ok = false;
  const int value = Text(Key).trimmed().toInt(&ok);
  if (!ok) throw ELayoutError(QStringLiteral("[%1] %2 is not a number").arg(Name, Key));
  return value;
}

// Only the exact texts 1 and 0, after trimming, are accepted.
bool TLayoutIni::Section::Bool(const QString& Key, bool Default) const {
  if (!Has(Key)) return Default;
  const QString text = Text(Key).trimmed();
  if (text == QLatin1String("1")) return true;
  if (text == QLatin1String("0")) return false;
  throw ELayoutError(QStringLiteral("[%1] %2 is not 0 or 1").arg(Name, Key));
}

// Replaces the first matching value and keeps that key's spelling; a new key is appended at the
// end.
void TLayoutIni::Section::Set(const QString& Key, const QString& Value) {
  for (auto& entry : Values)
    if (entry.first.compare(Key, Qt::CaseInsensitive) == 0) {
      entry.second = Value;
      return;
    }
  Values.append({Key, Value});
}

// Lines are split on '\n' and trimmed, so files with CRLF line breaks read the same. A value line
// splits at its first '=', so "a=b=c" gives key a and value "b=c".
TLayoutIni TLayoutIni::Parse(const QByteArray& Text) {
  TLayoutIni ini;
  const QString text = QString::fromUtf8(Text);
  const QStringList lines = text.split(QLatin1Char('\n'));
  qsizetype current = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const auto fail = [&](const QString& why) {
      return ELayoutError(QStringLiteral("Layout line %1: %2").arg(i + 1).arg(why));
    };
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // A section line needs a name between the brackets: "[x]" is the shortest accepted.
      if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) throw fail(QStringLiteral("bad section"));
      const QString name = line.mid(1, line.size() - 2).trimmed();
      // A section repeated in any letter case is an error, but repeated keys inside one section
      // are kept.
      if (ini.Find(name)) throw fail(QStringLiteral("section given twice"));
      ini.Add(name);
      current = ini.FSections.size() - 1;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // An index of -1 means there is no '=', and 0 means the key is empty; both are rejected.
    if (equals <= 0) throw fail(QStringLiteral("not a key=value line"));
    if (current < 0) throw fail(QStringLiteral("value outside a section"));
    ini.FSections[current].Values.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
  }
  return ini;
}

QByteArray TLayoutIni::Serialize(TLineBreak Break) const {
  const QByteArray end = Break == TLineBreak::CrLf ? QByteArray("\r\n") : QByteArray("\n");
  QByteArray out;
  for (const Section& section : FSections) {
    // A blank line separates each section from the one before it.
    if (!out.isEmpty()) out.append(end);
    out.append('[').append(section.Name.toUtf8()).append(']').append(end);
    for (const auto& [key, value] : section.Values)
      out.append(key.toUtf8()).append('=').append(value.toUtf8()).append(end);
  }
  return out;
}

TLayoutIni TLayoutIni::ReadFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ELayoutError(QStringLiteral("Cannot read the layout %1: %2").arg(FileName, file.errorString()));
  return ReadStream(&file);
}

TLayoutIni TLayoutIni::ReadStream(QIODevice* Stream) {
  if (!Stream || !Stream->isReadable()) throw ELayoutError(QStringLiteral("Cannot read the layout stream"));
  return Parse(Stream->readAll());
}

void TLayoutIni::WriteFile(const QString& FileName, TLineBreak Break) const {
  // If WriteStream throws, commit is never reached, so QSaveFile discards the partly written file
  // and the old one stays in place.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly))
    throw ELayoutError(QStringLiteral("Cannot write the layout %1: %2").arg(FileName, file.errorString()));
  WriteStream(&file, Break);
  if (!file.commit())
    throw ELayoutError(QStringLiteral("Cannot write the layout %1: %2").arg(FileName, file.errorString()));
}

void TLayoutIni::WriteStream(QIODevice* Stream, TLineBreak Break) const {
  // A short write counts as a failure, just like a stream that cannot be written.
  const QByteArray text = Serialize(Break);
  if (!Stream || !Stream->isWritable() || Stream->write(text) != text.size())
    throw ELayoutError(QStringLiteral("Cannot write the layout stream"));
}

// Shares the search with the non-const overload through const_cast.
const TLayoutIni::Section* TLayoutIni::Find(const QString& Name) const {
  return const_cast<TLayoutIni*>(this)->Find(Name);
}

TLayoutIni::Section* TLayoutIni::Find(const QString& Name) {
  for (Section& section : FSections)
    if (section.Name.compare(Name, Qt::CaseInsensitive) == 0) return &section;
  return nullptr;
}

// No duplicate check is made here. The returned reference holds only until FSections changes.
TLayoutIni::Section& TLayoutIni::Add(const QString& Name) {
  FSections.append(Section{Name, {}});
  return FSections.last();
}
