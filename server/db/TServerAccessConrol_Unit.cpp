/*
 * Decides whether a COM caller may use the server. IsAccessAllowed impersonates the caller and
 * reads its token's elevation type. Either half of a split token is admitted, a default token goes
 * to the inner Administrators list, and anything else is refused. ServerSecurityObject picks which
 * object COM checks, depending on the Windows version.
 */
#include "TServerAccessConrol_Unit.h"

#include "ComLib_Unit.h"
#include "SecurityUtils_Unit.h"
#include "com/ComRuntime.h"
#include "win/ThreadToken.h"

namespace {

// Closes the token and ends the impersonation on every way out.
struct Impersonation {
  HANDLE Token = nullptr;
  ~Impersonation() {
    if (Token) CloseHandle(Token);
    // Runs even when opening the token failed, because Scope exists only once impersonation has
    // succeeded.
    CoRevertToSelf();
  }
};

}  // namespace

HRESULT TServerAccessConrol::PrepareAccessControl() { return CreateAdminAccessControl(FInner); }

HRESULT TServerAccessConrol::IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR Property, ACCESS_RIGHTS AccessRights,
                                             BOOL* Allowed) {
  if (FAILED(CoImpersonateClient())) return E_UNEXPECTED;
  Impersonation Scope;
  // TRUE opens the token as the server's own identity rather than the impersonated one.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &Scope.Token)) return E_UNEXPECTED;
  DWORD Type = 0;
  DWORD Length = 0;
  if (!GetTokenInformation(Scope.Token, TokenElevationType, &Type, sizeof Type, &Length)) return E_UNEXPECTED;
  if (Type == TokenElevationTypeFull || Type == TokenElevationTypeLimited) {
    // A null Allowed still returns S_OK.
    if (Allowed) *Allowed = TRUE;
    return S_OK;
  }
  // FInner is null until PrepareAccessControl succeeds.
  if (Type != TokenElevationTypeDefault || !FInner) return E_UNEXPECTED;
  return FInner->IsAccessAllowed(Trustee, Property, AccessRights, Allowed);
}

IAccessControl* ServerSecurityObject(TServerAccessConrol& Control, TWindowsVersion Version) {
  if (Version >= wvWinVista) return &Control;
  return Control.GetInnerAccessControl();
}
