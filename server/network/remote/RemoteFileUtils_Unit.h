// Folder helpers that also reach other machines' administrative shares
// ("\\NAME\C$\..."): every call goes through the platform's file calls.
#pragma once

#include <QString>

#include "win/WinTypes.h"

// True when the folder exists afterwards; the last error tells why not.
bool ForceRemoteDirectories(const QString& Folder);
// The folder's files, then the folder; failures are ignored.
void DeleteRemoteFolder(const QString& Folder);
// Only when empty; failures are ignored.
void RemoveRemoteDirectory(const QString& Folder);
// 0 or the copy's error.
DWORD CopyRemoteFile(const QString& Source, const QString& Target);
