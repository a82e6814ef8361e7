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
