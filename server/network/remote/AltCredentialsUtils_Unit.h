// Alternate credentials: a network connection to the target (Windows 2000
// and older) or an impersonation of the calling thread (Windows XP and
// later) under another account, and the forms of an account name.
#pragma once

#include <QString>

#include "win/WinTypes.h"

// 0 or a Windows error.
DWORD ConnectAs(const QString& Machine, const QString& User, const QString& Domain, const QString& Password);
DWORD DisconnectAs(const QString& Machine);
// "domain\user" and "domain/user" give domain and user, ".\user" the domain
// "[MACHINE]", "user@domain" the user before and the domain after the "@";
// a name without any of "\", "/" and "@" cannot be split.
bool ParseAccountName(const QString& Text, QString& Domain, QString& User);
