/*
 * Checks local account passwords and hands out logon tokens that threads can impersonate.
 * LogonUserW checks the domain and the password, then returns a handle to a kernel object that
 * holds the credentials. ImpersonateLoggedOnUser copies those credentials into a thread-local slot
 * that ThreadCredentials reads, and RevertToSelf empties it. The password is wiped when the last
 * shared reference goes.
 */
#include "win/Logon.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>

#include "KernelObjects.h"
#include "LogonToken.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace winlogon {
namespace {

// IsSignalled always answers false, so a wait on a token handle never sees it signalled.
class TokenObject : public winkernel::KernelObject {
 public:
  explicit TokenObject(std::shared_ptr<const Credentials> credentials) : credentials(std::move(credentials)) {}
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
  std::shared_ptr<const Credentials> credentials;
};

// Per thread, so one thread's impersonation never changes another's; empty until
// ImpersonateLoggedOnUser.
thread_local std::shared_ptr<const Credentials> tImpersonated;

// Wipes the password when the last reference goes.
struct WipingDeleter {
  void operator()(Credentials* credentials) const {
    OPENSSL_cleanse(credentials->password.data(), credentials->password.size() * sizeof(char16_t));
    delete credentials;
  }
};

std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

std::shared_ptr<const Credentials> ThreadCredentials() { return tImpersonated; }

}  // namespace winlogon

using namespace winlogon;

// The entry for the upper-cased user reads "hash;flags": "H;admin" gives hash "H" and admin true,
// while "H" alone gives false. crypt_r re-hashes the password with the stored hash as its setting,
// and isAdmin is set only on success.
DWORD CheckMachineAccount(std::u16string_view user, std::u16string_view password, bool* isAdmin) {
  if (isAdmin) *isAdmin = false;
  if (user.empty()) return ERROR_LOGON_FAILURE;
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  const IniSection& accounts = ini["ACCOUNTS"];
  auto it = accounts.find(Utf16ToUtf8(UpperCaseAZ(user)));
  if (it == accounts.end()) return ERROR_LOGON_FAILURE;
  std::string entry = it->second;
  std::string hash = entry.substr(0, entry.find(';'));
  bool admin = entry.find(";admin") != std::string::npos;
  std::string clear = Utf16ToUtf8(password);
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* result = crypt_r(clear.c_str(), hash.c_str(), &data);
  OPENSSL_cleanse(clear.data(), clear.size());
  // A result starting with '*' counts as failure. Lengths are compared first because CRYPTO_memcmp
  // compares only hash.size() bytes, in time that does not depend on where they differ.
  bool match = result && result[0] != '*' && hash.size() == std::strlen(result) &&
               CRYPTO_memcmp(result, hash.data(), hash.size()) == 0;
  OPENSSL_cleanse(&data, sizeof data);
  if (!match) return ERROR_LOGON_FAILURE;
  if (isAdmin) *isAdmin = admin;
  return ERROR_SUCCESS;
}

BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD, HANDLE* token) {
  if (!token || !user) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = nullptr;
  std::shared_ptr<Credentials> credentials(new Credentials{View(user), View(domain), View(password)},
                                           WipingDeleter());
  // Tokens of this logon type skip both checks and keep the credentials as given.
  if (logonType != LOGON32_LOGON_NEW_CREDENTIALS) {
    std::u16string d = credentials->domain;
    // An empty domain, "." or the configured machine name is accepted.
    if (!d.empty() && d != u"." && !SameTextAZ(d, LoadMachineConfig().name)) {
      SetLastError(ERROR_LOGON_FAILURE);
      return FALSE;
    }
    if (DWORD error = CheckMachineAccount(credentials->user, credentials->password, nullptr)) {
      SetLastError(error);
      return FALSE;
    }
  }
  *token = winkernel::NewHandle(std::make_shared<TokenObject>(std::move(credentials)), 0xF01FF);
  return *token ? TRUE : FALSE;
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
  auto object = winkernel::ReferenceAs<TokenObject>(token);
  if (!object) return FALSE;
  tImpersonated = object->credentials;
  return TRUE;
}

BOOL RevertToSelf() {
  tImpersonated.reset();
  return TRUE;
}
