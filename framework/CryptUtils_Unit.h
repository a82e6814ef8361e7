// The scramble that keeps stored passwords out of plain sight, and the hex
// form in which scrambled text is stored.
#pragma once

#include <QString>

// Symmetric: scrambling twice with the same key restores the text. Text and
// key go through the ANSI code page (a character outside it becomes '?').
// An empty text or key leaves the text unchanged. The result may hold
// U+0000.
void ScrambleString(QString& Text, const QString& Key);
QString ScrambleStringCopy(const QString& Text, const QString& Key);

// Every UTF-16 unit as four upper-case hex digits.
QString StrToHexCodes(const QString& Text);
// Groups of four hex digits back to UTF-16 units; 1 to 3 characters left at
// the end are ignored; a group that is not hex makes the result empty.
QString HexCodesToStr(const QString& Codes);
