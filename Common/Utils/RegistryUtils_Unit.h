// Registry reads and writes on open keys (local or remote) with Windows
// error codes as results instead of exceptions.
#pragma once

#include <QString>
#include <QStringList>

#include "win/Registry.h"

// REG_SZ or REG_EXPAND_SZ (not expanded) up to its first NUL; another type
// answers E_FAIL.
DWORD RegReadString(HKEY Key, const QString& ValueName, QString& Text);
DWORD RegReadWideString(HKEY Key, const QString& ValueName, QString& Text);
DWORD RegReadStringFromKey(HKEY Root, const QString& SubKey, const QString& ValueName, QString& Text,
                           REGSAM Access = KEY_READ);
DWORD RegReadWideStringFromKey(HKEY Root, const QString& SubKey, const QString& ValueName, QString& Text,
                               REGSAM Access = KEY_READ);

// ERROR_INVALID_DATA for another type, and for a REG_DWORD of fewer than 4
// bytes.
DWORD RegReadDWORD(HKEY Key, const QString& ValueName, DWORD& Value);
DWORD RegWriteDWORD(HKEY Key, const QString& ValueName, DWORD Value);

// Appends the strings of a REG_MULTI_SZ value to List (another type answers
// E_FAIL). A string ends at its NUL or at the data's end; an odd last byte
// is ignored; fewer than 4 bytes hold no string.
DWORD RegReadMultiString(HKEY Key, const QString& ValueName, QStringList& List);
// Each string and its NUL, then one more NUL; an empty list is two NULs.
DWORD RegWriteMultiString(HKEY Key, const QString& ValueName, const QStringList& List);

// Creates KeyPath when missing; true only when the value was written.
bool RegWriteStringValue(HKEY Root, const QString& KeyPath, const QString& ValueName, const QString& Text);
bool RegValueExists(HKEY Root, const QString& KeyPath, const QString& ValueName);

// Deletes SubKey, with everything below it when Recursive (deepest first);
// a missing key is 0. View64 deletes through RegDeleteKeyExW with
// KEY_WOW64_64KEY and falls back to RegDeleteKeyW where that is missing.
DWORD RegDeleteKeyTree(HKEY Root, const QString& SubKey, bool Recursive, bool View64);
