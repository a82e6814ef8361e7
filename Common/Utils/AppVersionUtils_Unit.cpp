/*
 * Reads the program's version resource on every call and turns it into a four-part version, an
 * edition code or formatted text. GetFileVersion feeds the overloads that take no version. A Major
 * of -1 marks a missing resource, and then every formatter returns an empty string.
 * GetProductEdition compares the resource's product name with the title plus each edition word
 * from EditionToStr.
 */
#include "AppVersionUtils_Unit.h"

#include "win/VersionInfo.h"

TFileVersion GetFileVersion() {
  ProgramVersionInfo info;
  if (!GetProgramVersionInfo(info)) return {};
  return {info.major, info.minor, info.release, info.build};
}

QString EditionToStr(int Code) {
  switch (Code) {
    case 10: return QStringLiteral("Standard");
    case 20: return QStringLiteral("Professional");
    case 30: return QStringLiteral("Enterprise");
    default: return {};
  }
}

int GetProductEdition(const QString& FullTitle) {
  ProgramVersionInfo info;
  if (!GetProgramVersionInfo(info) || info.productName.empty()) return 0;
  const QString product = QString::fromStdU16String(info.productName);
  // Tries the codes in order. Example: title "Viewer" matches the product name "viewer
  // professional" without regard to case and returns 20.
  for (int code : {10, 20, 30})
    if (product.compare(FullTitle + QLatin1Char(' ') + EditionToStr(code), Qt::CaseInsensitive) == 0) return code;
  return 0;
}

QString GetShortVersionString() { return GetShortVersionString(GetFileVersion()); }

QString GetShortVersionString(const TFileVersion& v) {
  if (v.Major == -1) return {};
  if (v.Release != 0) return QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
  return QStringLiteral("%1.%2").arg(v.Major).arg(v.Minor);
}

QString FormatFileVersion(const QString& Format) { return FormatFileVersion(Format, GetFileVersion()); }

QString FormatFileVersion(const QString& Format, const TFileVersion& v) {
  if (v.Major == -1) return {};
  const int parts[] = {v.Major, v.Minor, v.Release, v.Build};
  QString result;
  int next = 0;
  for (qsizetype i = 0; i < Format.size(); ++i) {
    if (Format[i] == QLatin1Char('%') && i + 1 < Format.size()) {
      if (Format[i + 1] == QLatin1Char('d') && next < 4) {
        result += QString::number(parts[next++]);
        ++i;
        continue;
      }
      if (Format[i + 1] == QLatin1Char('%')) {
        result += QLatin1Char('%');
        ++i;
        continue;
      }
    }
    result += Format[i];
  }
  return result;
}
