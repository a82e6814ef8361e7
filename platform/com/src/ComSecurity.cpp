/*
 * Models COM process security on a Unix host, where callers are Unix users identified by uid and
 * group ids taken from D-Bus credentials. A thread-local caller pointer set by ComCallerScope lets
 * CoImpersonateClient and the access object see the caller being served. A mutex-guarded
 * SecurityState holds the access object stored by CoInitializeSecurity and a cached machine admin
 * group. ComAccessAllowed hands a Unix-user SID to that object, or falls back to the admin-group
 * test when none is stored.
 */
#include "com/ComSecurity.h"

#include <QDBusArgument>
#include <QMutex>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstring>

#include "ComCaller.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/Registry.h"
#include "win/Security.h"
#include "win/WinError.h"

namespace {

// Caller being served on this thread; nullptr outside any ComCallerScope.
thread_local const ComCaller* tCaller = nullptr;

// Process-wide state guarded by lock; adminKnown makes the admin-group lookup run once, and an
// adminGroup of -1 means there is no admin group.
struct SecurityState {
  QMutex lock;
  ComPtr<IAccessControl> access;
  bool adminKnown = false;
  gid_t adminGroup = static_cast<gid_t>(-1);
};

SecurityState& State() {
  static SecurityState s;
  return s;
}

// Returns the account's group ids, or empty when the uid has no account. Up to 64 groups are tried
// first; on overflow getgrouplist reports the needed count, so the buffer is resized and the call
// retried. For example, 70 groups gives count 70 and a second call with 70 slots. If the retry
// also fails, only the primary gid is returned.
std::vector<DWORD> AccountGroups(uid_t Uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(Uid, &pw, buffer, sizeof buffer, &found) != 0 || !found) return {};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {found->pw_gid};
  }
  // Only the first count slots were filled by getgrouplist.
  return std::vector<DWORD>(groups.begin(), groups.begin() + count);
}

// User-account control is on unless the policy value says 0.
bool UserAccountControlOn() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return true;
  DWORD type = 0, value = 1, size = sizeof value;
  const LONG rc = RegQueryValueExW(key, u"EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // Only a four-byte REG_DWORD of 0 turns it off; a missing key, a failed read, another type or
  // another size all count as on.
  return !(rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 0);
}

// The Unix-user SID S-1-22-1-<uid>.
constexpr SID_IDENTIFIER_AUTHORITY UnixAuthority = {{0, 0, 0, 0, 0, 22}};

// Frees a SID from AllocateAndInitializeSid when it leaves scope.
struct SidHolder {
  PSID sid = nullptr;
  ~SidHolder() {
    if (sid) FreeSid(sid);
  }
};

// The SID's authority and sub-authorities from its Windows bytes.
bool SidParts(PSID Sid, std::uint64_t& Authority, std::vector<DWORD>& Subs) {
  if (!Sid || !IsValidSid(Sid)) return false;
  const auto* bytes = static_cast<const BYTE*>(Sid);
  Authority = 0;
  // In the SID bytes, byte 1 is the sub-authority count and bytes 2 to 7 hold the authority
  // big-endian, so the bytes {0,0,0,0,0,22} give 22.
  for (int i = 2; i < 8; ++i) Authority = (Authority << 8) | bytes[i];
  Subs.clear();
  for (int i = 0; i < bytes[1]; ++i) {
    DWORD sub;
    // Sub-authorities start at byte 8, four bytes each; memcpy avoids an unaligned read.
    std::memcpy(&sub, bytes + 8 + 4 * i, sizeof sub);
    Subs.push_back(sub);
  }
  return true;
}

bool IsAdministratorsSid(PSID Sid) {
  std::uint64_t authority;
  std::vector<DWORD> subs;
  // Matches only S-1-5-32-544: authority 5 with exactly the sub-authorities 32 and 544.
  return SidParts(Sid, authority, subs) && authority == 5 && subs == std::vector<DWORD>{32, 544};
}

// The system's access-control object: a list of entries for SIDs.
class DComAccessControl final : public IAccessControl {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::Iid || riid == IAccessControl::Iid) {
      *ppv = static_cast<IAccessControl*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at zero, so the first AddRef takes ownership and the Release that brings it
  // back to zero deletes the object.
  ULONG AddRef() override { return static_cast<ULONG>(++FCount); }
  ULONG Release() override {
    const LONG count = --FCount;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  // Grant appends entries to the list, while Set replaces the whole list.
  HRESULT GrantAccessRights(ACTRL_ACCESSW* AccessList) override { return Add(AccessList, false); }
  HRESULT SetAccessRights(ACTRL_ACCESSW* AccessList) override { return Add(AccessList, true); }
  HRESULT SetOwner(TRUSTEE_W*, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT RevokeAccessRights(LPWSTR, ULONG, TRUSTEE_W*) override { return E_NOTIMPL; }
  HRESULT GetAllAccessRights(LPWSTR, ACTRL_ACCESSW**, TRUSTEE_W**, TRUSTEE_W**) override { return E_NOTIMPL; }

  // Denied entries win over allowed ones; only the Administrators SID names
  // anyone.
  HRESULT IsAccessAllowed(TRUSTEE_W* Trustee, LPWSTR, ACCESS_RIGHTS AccessRights, BOOL* Allowed) override {
    if (!Trustee || !Allowed) return E_INVALIDARG;
    *Allowed = FALSE;
    const LONG uid = TrusteeUid(Trustee);
    // Any trustee that is not a Unix-user SID is answered S_OK with Allowed FALSE.
    if (uid < 0) return S_OK;
    ComCaller caller;
    // Reuses the groups of the caller set by ComAccessAllowed when the uid matches; otherwise the
    // groups are read from the account database.
    if (const ComCaller* current = CurrentComCaller(); current && current->uid == uid)
      caller = *current;
    else
      caller = ComCaller{uid, AccountGroups(static_cast<uid_t>(uid))};
    const bool administrator = ComCallerIsAdmin(caller);
    QMutexLocker locker(&FLock);
    bool granted = false;
    for (const Entry& entry : FEntries) {
      // A caller who is not an admin matches no entry and is always denied; entries for other SIDs
      // are ignored.
      if (!administrator || !IsAdministratorsSid(const_cast<BYTE*>(entry.sid.data()))) continue;
      if ((entry.flags & ACTRL_ACCESS_DENIED) && (entry.access & AccessRights)) return S_OK;
      // A denial needs any overlap, but a grant needs every requested bit in one entry: for a
      // request of 0x1, an allow entry of 0x3 grants and a deny entry of 0x2 does not deny.
      if ((entry.flags & ACTRL_ACCESS_ALLOWED) && (entry.access & AccessRights) == AccessRights) granted = true;
    }
    *Allowed = granted ? TRUE : FALSE;
    return S_OK;
  }

 private:
  // The SID bytes are copied, so the caller's list need not outlive Add.
  struct Entry {
    std::vector<BYTE> sid;
    DWORD flags;
    ACCESS_RIGHTS access;
  };

  // The whole list is checked before the lock is taken; one bad trustee returns E_INVALIDARG and
  // leaves FEntries unchanged. Properties with no entry list are skipped.
  HRESULT Add(const ACTRL_ACCESSW* List, bool Replace) {
    if (!List) return E_INVALIDARG;
    std::vector<Entry> entries;
    for (ULONG p = 0; p < List->cEntries; ++p) {
      const ACTRL_PROPERTY_ENTRYW& property = List->pPropertyAccessList[p];
      if (!property.pAccessEntryList) continue;
      for (ULONG e = 0; e < property.pAccessEntryList->cEntries; ++e) {
        const ACTRL_ACCESS_ENTRYW& entry = property.pAccessEntryList->pAccessList[e];
        if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID || entry.Trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE)
          return E_INVALIDARG;
        PSID sid = entry.Trustee.ptstrName;
        if (!sid || !IsValidSid(sid)) return E_INVALIDARG;
        const auto* bytes = static_cast<const BYTE*>(sid);
        entries.push_back({std::vector<BYTE>(bytes, bytes + GetLengthSid(sid)), entry.fAccessFlags, entry.Access});
      }
    }
    QMutexLocker locker(&FLock);
    if (Replace) FEntries.clear();
    FEntries.insert(FEntries.end(), entries.begin(), entries.end());
    return S_OK;
  }

  std::atomic<LONG> FCount{0};
  QMutex FLock;
  std::vector<Entry> FEntries;
};

}  // namespace

const ComCaller* CurrentComCaller() { return tCaller; }

// Saves the outer caller and the outer thread identity; the destructor restores both, so nested
// scopes unwind in order and any impersonation begun inside the scope ends with it.
ComCallerScope::ComCallerScope(const ComCaller* Caller)
    : FOuter(std::exchange(tCaller, Caller)), FOuterIdentity(ThreadCallerIdentity()) {}

ComCallerScope::~ComCallerScope() {
  tCaller = FOuter;
  SetThreadCallerIdentity(FOuterIdentity);
}

ComCaller ComCallerFromCredentials(const QVariantMap& Credentials) {
  ComCaller caller;
  const QVariant uid = Credentials.value(QStringLiteral("UnixUserID"));
  // Without a uid the caller stays default-constructed.
  if (!uid.isValid()) return caller;
  caller.uid = static_cast<LONG>(uid.toUInt());
  const QVariant groups = Credentials.value(QStringLiteral("UnixGroupIDs"));
  if (groups.isValid()) {
    QList<uint> ids;
    // An untyped D-Bus array arrives as a QDBusArgument and must be streamed out; otherwise it
    // converts directly.
    if (groups.canConvert<QDBusArgument>())
      groups.value<QDBusArgument>() >> ids;
    else
      ids = groups.value<QList<uint>>();
    caller.groups.assign(ids.begin(), ids.end());
  } else {
    caller.groups = AccountGroups(static_cast<uid_t>(caller.uid));
  }
  return caller;
}

gid_t ComMachineAdminGroup() {
  SecurityState& s = State();
  QMutexLocker locker(&s.lock);
  // A failed lookup is cached too, so -1 is never retried.
  if (!s.adminKnown) {
    s.adminGroup = ComAdminGroup(MachineRoot());
    s.adminKnown = true;
  }
  return s.adminGroup;
}

bool ComCallerIsAdmin(const ComCaller& Caller) {
  if (Caller.uid == 0) return true;
  if (Caller.uid < 0) return false;
  const gid_t admin = ComMachineAdminGroup();
  if (admin == static_cast<gid_t>(-1)) return false;
  return std::find(Caller.groups.begin(), Caller.groups.end(), static_cast<DWORD>(admin)) != Caller.groups.end();
}

bool ComAccessAllowed(const ComCaller& Caller) {
  if (Caller.uid < 0) return false;
  ComPtr<IAccessControl> access;
  {
    SecurityState& s = State();
    QMutexLocker locker(&s.lock);
    access = s.access;
  }
  // With no access object stored, only admins are allowed.
  if (!access) return ComCallerIsAdmin(Caller);
  SidHolder sid;
  // Builds S-1-22-1-<uid>, the form that TrusteeUid decodes back to the uid.
  if (!AllocateAndInitializeSid(&UnixAuthority, 2, 1, static_cast<DWORD>(Caller.uid), 0, 0, 0, 0, 0, 0, &sid.sid))
    return false;
  TRUSTEE_W trustee;
  trustee.TrusteeForm = TRUSTEE_IS_SID;
  trustee.TrusteeType = TRUSTEE_IS_USER;
  trustee.ptstrName = static_cast<LPWSTR>(sid.sid);
  // Lets the access object reuse these groups instead of looking them up again.
  ComCallerScope scope(&Caller);
  BOOL allowed = FALSE;
  return SUCCEEDED(access->IsAccessAllowed(&trustee, nullptr, COM_RIGHTS_EXECUTE, &allowed)) && allowed;
}

HRESULT CoInitializeSecurity(IAccessControl* Access) {
  // [Fail] CoInitializeSecurity = code: the process's security cannot be set.
  const auto failures = LoadMachineConfig().callFailures;
  // A nonzero code configured for this call is returned as the failure, and the access object is
  // not stored.
  if (auto failure = failures.find("COINITIALIZESECURITY"); failure != failures.end() && failure->second)
    return static_cast<HRESULT>(failure->second);
  SecurityState& s = State();
  QMutexLocker locker(&s.lock);
  s.access = Access;
  return S_OK;
}

HRESULT CoImpersonateClient() {
  const ComCaller* caller = CurrentComCaller();
  // Impersonation needs a current caller with a valid uid.
  if (!caller || caller->uid < 0) return E_UNEXPECTED;
  auto identity = std::make_shared<CallerIdentity>();
  identity->uid = static_cast<DWORD>(caller->uid);
  identity->groups = caller->groups;
  // With user-account control off every caller gets the default type; with it on, root gets full,
  // other admins get limited and everyone else gets default.
  if (!UserAccountControlOn())
    identity->elevation = TokenElevationTypeDefault;
  else if (caller->uid == 0)
    identity->elevation = TokenElevationTypeFull;
  else if (ComCallerIsAdmin(*caller))
    identity->elevation = TokenElevationTypeLimited;
  else
    identity->elevation = TokenElevationTypeDefault;
  SetThreadCallerIdentity(std::move(identity));
  return S_OK;
}

HRESULT CoRevertToSelf() {
  // Clears the impersonated identity; a ComCallerScope destructor restores its saved one instead.
  SetThreadCallerIdentity(nullptr);
  return S_OK;
}

LONG TrusteeUid(const TRUSTEE_W* Trustee) {
  if (!Trustee || Trustee->TrusteeForm != TRUSTEE_IS_SID) return -1;
  std::uint64_t authority;
  std::vector<DWORD> subs;
  if (!SidParts(Trustee->ptstrName, authority, subs)) return -1;
  // Only S-1-22-1-<uid> decodes; a uid above 0x7FFFFFFF is refused so the result stays
  // nonnegative, and S-1-22-1-1000 gives 1000.
  if (authority != 22 || subs.size() != 2 || subs[0] != 1 || subs[1] > 0x7FFFFFFFu) return -1;
  return static_cast<LONG>(subs[1]);
}

// Returned with a reference count of zero.
IAccessControl* NewDComAccessControl() { return new DComAccessControl; }
