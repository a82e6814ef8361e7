/*
 * QString helpers: splitting by delimiter characters or into quoted delimited lists, 1-based
 * search, UNC and admin-share paths, GUIDs from libuuid, and the error-message format.
 * SysErrorText, FormatSysError and FormatSysErrorEx build on FormatErrorCode, each adding a
 * trailing full stop only where one is missing.
 */
#include "StringUtils_Unit.h"

#include <uuid/uuid.h>

#include "win/WinError.h"

int SplitString(QString Text, const QString& Delimiters, QStringList& List, int MaxParts) {
  List.clear();
  for (;;) {
    // Scans from the right, so parts are taken from the end. With MaxParts 2, "a,b,c" split on ","
    // leaves "b" and "c" and drops "a". Empty text gives one empty part, and a trailing delimiter
    // gives a trailing empty part.
    qsizetype at = Text.size() - 1;
    while (at >= 0 && !Delimiters.contains(Text[at])) --at;
    if (at < 0) {
      List.prepend(Text);
      return List.size();
    }
    List.prepend(Text.mid(at + 1));
    Text.truncate(at);
    if (MaxParts > 0 && List.size() == MaxParts) return MaxParts;
  }
}

void SplitInTwo(const QString& Text, const QString& Delimiter, QString& First, QString& Second) {
  QStringList parts;
  SplitString(Text, Delimiter, parts, 2);
  if (parts.size() > 0) First = parts[0];
  if (parts.size() > 1) Second = parts[1];
}

int PosFrom(const QString& Sub, const QString& Text, int Offset) {
  const qsizetype at = Text.indexOf(Sub, Offset);
  // The result is 1-based, with 0 for not found, while Offset is a 0-based start: PosFrom("b",
  // "abc", 0) is 2.
  return at < 0 ? 0 : static_cast<int>(at) + 1;
}

int CountChar(const QString& Text, QChar Char, int Start) {
  int count = 0;
  for (qsizetype at = Text.indexOf(Char, Start); at >= 0; at = Text.indexOf(Char, at + 1)) ++count;
  return count;
}

QString MakeAdminSharePath(const QString& Machine, const QString& LocalPath) {
  if (Machine.isEmpty() || Machine == QLatin1String(".")) return LocalPath;
  QString path = LocalPath;
  // The drive colon becomes a dollar sign only when something follows it: "srv" with "C:\Windows"
  // gives "\\srv\C$\Windows", while "C:" stays as it is.
  if (path.size() > 2) path[1] = QLatin1Char('$');
  return QStringLiteral("\\\\") + Machine + QLatin1Char('\\') + path;
}

QString AddUNCPrefix(const QString& Name) {
  if (Name.isEmpty() || Name.startsWith(QLatin1String("\\\\"))) return Name;
  return QStringLiteral("\\\\") + Name;
}

QString RemoveUNCPrefix(const QString& Name) {
  return Name.startsWith(QLatin1String("\\\\")) ? Name.mid(2) : Name;
}

QString CreateGUIDString() {
  uuid_t id;
  uuid_generate(id);
  // Holds the 36 characters of the unparsed UUID plus its terminator.
  char text[37];
  uuid_unparse_upper(id, text);
  return QLatin1Char('{') + QLatin1String(text) + QLatin1Char('}');
}

QString EnsureTrailingChar(const QString& Text, QChar Char) {
  if (Text.isEmpty() || Text.endsWith(Char)) return Text;
  return Text + Char;
}

QString EnsureTrailingDot(const QString& Text) { return EnsureTrailingChar(Text, QLatin1Char('.')); }

QString FormatErrorCode(const QString& Message, std::uint32_t Code) {
  // For example, 5 prints as "5" and 0x80070005 as "0x80070005".
  const QString code = (Code & 0xFFFF0000u) != 0 ? QStringLiteral("0x") + QString::number(Code, 16).toUpper()
                                                 : QString::number(Code);
  if (Message.isEmpty()) return QStringLiteral("Error Code: %1.").arg(code);
  return QStringLiteral("%1 Error Code: %2.").arg(EnsureTrailingDot(Message), code);
}

QString SysErrorText(std::uint32_t Code) {
  std::u16string text;
  LookupSystemMessage(Code, text);
  QString message = QString::fromStdU16String(text);
  qsizetype end = message.size();
  // Trailing dots are removed too, because FormatErrorCode puts exactly one back: "Access is
  // denied.\r\n" becomes "Access is denied. Error Code: 5."
  while (end > 0 && (message[end - 1] == QLatin1Char(' ') || message[end - 1] == QLatin1Char('\r') ||
                     message[end - 1] == QLatin1Char('\n') || message[end - 1] == QLatin1Char('.')))
    --end;
  message.truncate(end);
  return FormatErrorCode(message, Code);
}

QString FormatSysError(const QString& Prefix, std::uint32_t Code) {
  const QString prefix = EnsureTrailingDot(Prefix);
  // An empty prefix stays empty after EnsureTrailingDot, so only the system text is returned, with
  // no leading blank.
  return prefix.isEmpty() ? SysErrorText(Code) : prefix + QLatin1Char(' ') + SysErrorText(Code);
}

QString FormatSysErrorEx(const QString& Prefix, const QString& Details, std::uint32_t Code) {
  QString result = FormatSysError(Prefix, Code);
  if (!Details.isEmpty()) result += QLatin1Char(' ') + EnsureTrailingDot(Details);
  return result;
}

namespace {

// NUL is not a blank here, because SplitDelimitedText stops at it.
bool IsBlank(QChar C) { return C.unicode() >= 1 && C.unicode() <= 0x20; }

}  // namespace

QString JoinDelimitedText(const QStringList& List, QChar Delimiter, QChar Quote) {
  // Without the two quotes, one empty item would join to an empty string, which SplitDelimitedText
  // reads as no items at all.
  if (List.size() == 1 && List.first().isEmpty()) return QString(2, Quote);
  QString Result;
  for (qsizetype i = 0; i < List.size(); ++i) {
    const QString& Item = List[i];
    bool NeedsQuotes = false;
    for (QChar C : Item)
      if (C.unicode() <= 0x20 || C == Delimiter || C == Quote) {
        NeedsQuotes = true;
        break;
      }
    if (i > 0) Result += Delimiter;
    if (NeedsQuotes) {
      QString Inner = Item;
      Inner.replace(Quote, QString(2, Quote));
      Result += Quote + Inner + Quote;
    } else {
      Result += Item;
    }
  }
  return Result;
}

QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote) {
  QStringList List;
  const qsizetype Size = Text.size();
  qsizetype P = 0;
  while (P < Size && IsBlank(Text[P])) ++P;
  while (P < Size && Text[P] != QChar(0)) {
    QString Item;
    if (Text[P] == Quote) {
      ++P;
      while (P < Size) {
        if (Text[P] == Quote) {
          if (P + 1 < Size && Text[P + 1] == Quote) {
            Item += Quote;
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        Item += Text[P++];
      }
    } else {
      const qsizetype Start = P;
      while (P < Size && Text[P].unicode() > 0x20 && Text[P] != Delimiter) ++P;
      Item = Text.mid(Start, P - Start);
    }
    List << Item;
    while (P < Size && IsBlank(Text[P])) ++P;
    if (P < Size && Text[P] == Delimiter) {
      // Only a delimiter that is the last character adds the empty item here. In "a,,b" the middle
      // empty item comes from the next pass, whose unquoted scan stops at once on the second
      // delimiter.
      if (P + 1 == Size) List << QString();
      do {
        ++P;
      } while (P < Size && IsBlank(Text[P]));
    }
  }
  return List;
}
