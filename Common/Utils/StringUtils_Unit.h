// Splitting and searching text, UNC and administrative-share paths, GUID
// strings and the error-text format every part of the system uses for
// Windows, socket and COM codes.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

int SplitString(QString Text, const QString& Delimiters, QStringList& List, int MaxParts = 0);
void SplitInTwo(const QString& Text, const QString& Delimiter, QString& First, QString& Second);
int PosFrom(const QString& Sub, const QString& Text, int Offset);
int CountChar(const QString& Text, QChar Char, int Start);

QString MakeAdminSharePath(const QString& Machine, const QString& LocalPath);
QString AddUNCPrefix(const QString& Name);
QString RemoveUNCPrefix(const QString& Name);

QString CreateGUIDString();

// A list as one line: the items joined by Delimiter, an item that holds a
// blank (or any character up to the blank), the delimiter or the quote
// character quoted with its inner quotes doubled. A list of one empty item
// is two quote characters.
QString JoinDelimitedText(const QStringList& List, QChar Delimiter, QChar Quote);
// The reverse: items end at the delimiter and at unquoted blanks; a quoted
// item runs to its closing quote, doubled quotes standing for one; blanks
// around items are skipped, and a delimiter at the very end adds an empty
// item.
QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote);

QString EnsureTrailingChar(const QString& Text, QChar Char);
QString EnsureTrailingDot(const QString& Text);

// "<Message>. Error Code: <code>." with the code in decimal, or as 0x and
// upper-case hex when any of its upper 16 bits is set.
QString FormatErrorCode(const QString& Message, std::uint32_t Code);
// The system's message for Code (trailing blanks, line breaks and full stops
// removed) through FormatErrorCode.
QString SysErrorText(std::uint32_t Code);
QString FormatSysError(const QString& Prefix, std::uint32_t Code);
QString FormatSysErrorEx(const QString& Prefix, const QString& Details, std::uint32_t Code);
