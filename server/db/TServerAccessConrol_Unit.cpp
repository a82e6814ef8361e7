#include "TServerAccessConrol_Unit.h"

#include "SecurityUtils_Unit.h"
#include "com/ComRuntime.h"
#include "win/ThreadToken.h"

namespace {

// Closes the token and ends the impersonation on every way out.
struct Impersonation {
  HANDLE Token = nullptr;
  ~Impersonation() {
    if (Token) CloseHandle(Token);
    CoRevertToSelf();
  }
};

}  // namespace

HRESULT TServerAccessConrol::PrepareAccessControl() { return CreateAdminAccessControl(FInner); }

HRESULT TServerAccessConrol::CreateAdminAccessControl(ComPtr<IAccessControl>& Inner) {
  Inner.Reset();
  HRESULT Result = CoCreateInstance(CLSID_DCOMAccessControl, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                    IAccessControl::Iid, reinterpret_cast<void**>(&Inner));
  if (FAILED(Result)) return Result;
  PSID AdminSID = nullptr;
  if (!CreateWellKnownSID(1, AdminSID)) return Result;
  ACTRL_ACCESS_ENTRYW Entry;
  Entry.Trustee.pMultipleTrustee = nullptr;
  Entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  Entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  Entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  Entry.Trustee.ptstrName = static_cast<LPWSTR>(AdminSID);
  Entry.fAccessFlags = ACTRL_ACCESS_ALLOWED;
  Entry.Access = COM_RIGHTS_EXECUTE;
  Entry.ProvSpecificAccess = 0;
  Entry.Inheritance = 0;
  Entry.lpInheritProperty = nullptr;
  ACTRL_ACCESS_ENTRY_LISTW EntryList{1, &Entry};
  ACTRL_PROPERTY_ENTRYW Property{nullptr, &EntryList, 0};
  ACTRL_ACCESSW AccessList{1, &Property};
  Result = Inner->SetAccessRights(&AccessList);
  FreeSid(AdminSID);
  return Result;
}

HRESULT TServerAccessConrol::IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR Property, ACCESS_RIGHTS AccessRights,
                                             BOOL* Allowed) {
  if (FAILED(CoImpersonateClient())) return E_UNEXPECTED;
  Impersonation Scope;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &Scope.Token)) return E_UNEXPECTED;
  DWORD Type = 0;
  DWORD Length = 0;
  if (!GetTokenInformation(Scope.Token, TokenElevationType, &Type, sizeof Type, &Length)) return E_UNEXPECTED;
  if (Type == TokenElevationTypeFull || Type == TokenElevationTypeLimited) {
    if (Allowed) *Allowed = TRUE;
    return S_OK;
  }
  if (Type != TokenElevationTypeDefault || !FInner) return E_UNEXPECTED;
  return FInner->IsAccessAllowed(Trustee, Property, AccessRights, Allowed);
}

IAccessControl* ServerSecurityObject(TServerAccessConrol& Control, TWindowsVersion Version) {
  if (Version >= wvWinVista) return &Control;
  return Control.GetInnerAccessControl();
}
