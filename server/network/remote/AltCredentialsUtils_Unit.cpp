/*
 * Lets the calling process reach another machine under another account. On systems newer than
 * Windows 2000 it logs on with new-credentials type and impersonates the token on the calling
 * thread. On older ones it adds a network connection to the machine's UNC name. DisconnectAs
 * undoes whichever of the two ConnectAs chose, so for impersonation both must run on the same
 * thread, and ParseAccountName splits the account text that feeds them.
 */
#include "AltCredentialsUtils_Unit.h"

#include "StringUtils_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "win/Logon.h"
#include "win/NetResources.h"
#include "win/WinError.h"

namespace {

std::u16string Wide(const QString& Text) { return Text.toStdU16String(); }

}  // namespace

DWORD ConnectAs(const QString& Machine, const QString& User, const QString& Domain, const QString& Password) {
  if (GetWindowsVersion() > wvWin2000) {
    HANDLE Token = nullptr;
    std::u16string user = Wide(User), domain = Wide(Domain), password = Wide(Password);
    // New-credentials logon keeps the local identity and uses these credentials only for outbound
    // network access; a null Domain passes no domain at all.
    BOOL LoggedOn = LogonUserW(user.c_str(), Domain.isNull() ? nullptr : domain.c_str(), password.c_str(),
                               LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &Token);
    // The password copy is overwritten before any return, on success or failure.
    password.assign(password.size(), u'\0');
    if (!LoggedOn) return GetLastError();
    DWORD Result = ImpersonateLoggedOnUser(Token) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(Token);
    return Result;
  }
  std::u16string Remote = Wide(AddUNCPrefix(Machine));
  // Any earlier connection to the machine is dropped first, forced, so the new account is the one
  // in use; its error is ignored.
  WNetCancelConnection2W(Remote.c_str(), 0, TRUE);
  NETRESOURCEW Resource;
  Resource.dwType = RESOURCETYPE_ANY;
  Resource.lpRemoteName = Remote.data();
  std::u16string password = Wide(Password);
  std::u16string account = Wide(Domain + QStringLiteral("\\") + User);
  DWORD Result = WNetAddConnection2W(&Resource, password.c_str(), account.c_str(), 0);
  password.assign(password.size(), u'\0');
  return Result;
}

DWORD DisconnectAs(const QString& Machine) {
  if (GetWindowsVersion() > wvWin2000) return RevertToSelf() ? ERROR_SUCCESS : GetLastError();
  std::u16string Remote = Wide(AddUNCPrefix(Machine));
  return WNetCancelConnection2W(Remote.c_str(), 0, TRUE);
}

bool ParseAccountName(const QString& Text, QString& Domain, QString& User) {
  int P = -1;
  // Scanning from the end makes the last separator count: "a\b@c" gives user "a\b" and domain "c".
  for (int i = Text.size() - 1; i >= 0 && P < 0; --i)
    if (Text[i] == u'/' || Text[i] == u'\\' || Text[i] == u'@') P = i;
  if (P < 0) return false;
  if (Text[P] == u'@') {
    User = Text.left(P);
    Domain = Text.mid(P + 1);
  } else {
    Domain = Text.left(P);
    if (Domain == QStringLiteral(".")) Domain = QStringLiteral("[MACHINE]");
    User = Text.mid(P + 1);
  }
  return true;
}
