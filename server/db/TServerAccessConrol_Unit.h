// Who may use the control server's COM objects: callers that run as either
// half of a user-account-control split token are admitted, every other
// caller is left to the system's access-control object, whose list grants
// COM execute rights to the Administrators group only.
#pragma once

#include "TInterface_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "com/ComSecurity.h"

class TServerAccessConrol : public TInterface, public IAccessControl {
 public:
  TINTERFACE_IMPLEMENTS(IAccessControl)

  TServerAccessConrol() = default;
  ~TServerAccessConrol() override = default;

  // Makes the inner object with the Administrators list
  // (CreateAdminAccessControl).
  HRESULT PrepareAccessControl();
  IAccessControl* GetInnerAccessControl() const { return FInner.Get(); }

  HRESULT GrantAccessRights(ACTRL_ACCESSW*) override { return E_NOTIMPL; }
  HRESULT SetAccessRights(ACTRL_ACCESSW*) override { return E_NOTIMPL; }
  HRESULT SetOwner(TRUSTEE_W*, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT RevokeAccessRights(LPWSTR, ULONG, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT GetAllAccessRights(LPWSTR, ACTRL_ACCESSW**, TRUSTEE_W**, TRUSTEE_W**) override { return E_NOTIMPL; }
  // Asked by COM for every incoming call, on several threads at once; keeps
  // no state between calls. Any failure answers E_UNEXPECTED (refused).
  HRESULT IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR Property, ACCESS_RIGHTS AccessRights, BOOL* Allowed) override;

 private:
  ComPtr<IAccessControl> FInner;
};

// The object CoInitializeSecurity gets: the server's rule from Windows Vista
// on, the inner list alone on older Windows.
IAccessControl* ServerSecurityObject(TServerAccessConrol& Control, TWindowsVersion Version);
