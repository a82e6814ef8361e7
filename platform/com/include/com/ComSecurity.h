// Who may call a process's COM objects: the access-control interface that
// CoInitializeSecurity installs, the system's access-control object and
// the impersonation of the caller during a call.
//
// A caller is an account of this machine: its user id and groups as the
// bus daemon reports them for the caller's connection. As a trustee it is
// the SID S-1-22-1-<uid>. The system access-control object knows one group
// SID, S-1-5-32-544 (Administrators), which names root and the members of
// the machine's COM admin group ([COM] AdminGroup of machine.ini); no
// other SID names anyone.
#pragma once

#include "com/ComTypes.h"

using ACCESS_RIGHTS = DWORD;

constexpr DWORD NO_MULTIPLE_TRUSTEE = 0;
constexpr DWORD TRUSTEE_IS_SID = 0;
constexpr DWORD TRUSTEE_IS_NAME = 1;
constexpr DWORD TRUSTEE_IS_UNKNOWN = 0;
constexpr DWORD TRUSTEE_IS_USER = 1;
constexpr DWORD TRUSTEE_IS_GROUP = 2;
constexpr DWORD ACTRL_ACCESS_ALLOWED = 0x1;
constexpr DWORD ACTRL_ACCESS_DENIED = 0x2;
constexpr ACCESS_RIGHTS COM_RIGHTS_EXECUTE = 0x1;

// ptstrName holds the SID when TrusteeForm is TRUSTEE_IS_SID.
struct TRUSTEE_W {
  TRUSTEE_W* pMultipleTrustee = nullptr;
  DWORD MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  DWORD TrusteeForm = TRUSTEE_IS_SID;
  DWORD TrusteeType = TRUSTEE_IS_UNKNOWN;
  LPWSTR ptstrName = nullptr;
};

struct ACTRL_ACCESS_ENTRYW {
  TRUSTEE_W Trustee;
  DWORD fAccessFlags = 0;
  ACCESS_RIGHTS Access = 0;
  ACCESS_RIGHTS ProvSpecificAccess = 0;
  DWORD Inheritance = 0;
  LPWSTR lpInheritProperty = nullptr;
};

struct ACTRL_ACCESS_ENTRY_LISTW {
  ULONG cEntries = 0;
  ACTRL_ACCESS_ENTRYW* pAccessList = nullptr;
};

struct ACTRL_PROPERTY_ENTRYW {
  LPWSTR lpProperty = nullptr;
  ACTRL_ACCESS_ENTRY_LISTW* pAccessEntryList = nullptr;
  ULONG fListFlags = 0;
};

struct ACTRL_ACCESSW {
  ULONG cEntries = 0;
  ACTRL_PROPERTY_ENTRYW* pPropertyAccessList = nullptr;
};

// Asked before every incoming call: Trustee is the caller, AccessRights
// COM_RIGHTS_EXECUTE. A failure or *Allowed false refuses the call.
struct IAccessControl : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xEEDD23E0, 0x8410, 0x11CE, {0xA1, 0xC3, 0x08, 0x00, 0x2B, 0x2B, 0x8D, 0x8F}};
  virtual HRESULT GrantAccessRights(ACTRL_ACCESSW* AccessList) = 0;
  virtual HRESULT SetAccessRights(ACTRL_ACCESSW* AccessList) = 0;
  virtual HRESULT SetOwner(TRUSTEE_W* Owner, TRUSTEE_W* Group) = 0;
  virtual HRESULT RevokeAccessRights(LPWSTR Property, ULONG Count, TRUSTEE_W* Trustees) = 0;
  virtual HRESULT GetAllAccessRights(LPWSTR Property, ACTRL_ACCESSW** AccessList, TRUSTEE_W** Owner,
                                     TRUSTEE_W** Group) = 0;
  virtual HRESULT IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR Property, ACCESS_RIGHTS AccessRights,
                                  BOOL* Allowed) = 0;
};

// The system's access-control object (CoCreateInstance, IAccessControl):
// its list starts empty and is what SetAccessRights gives it (entries are
// copied); GrantAccessRights adds to it.
inline constexpr CLSID CLSID_DCOMAccessControl{0x0000031D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// During an access check or an incoming call: the thread takes the caller's
// token (OpenThreadToken, win/ThreadToken.h) until CoRevertToSelf. Its
// elevation type is 2 (full) for root, 3 (limited) for a member of the COM
// admin group and 1 (default) for anyone else; with user-account control
// switched off (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System
// "EnableLUA" DWORD 0) it is 1 for everyone. E_UNEXPECTED outside a call.
HRESULT CoImpersonateClient();
HRESULT CoRevertToSelf();

// The user id a trustee of the form S-1-22-1-<uid> names, or -1.
LONG TrusteeUid(const TRUSTEE_W* Trustee);
