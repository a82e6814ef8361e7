// The caller of an incoming call as the runtime knows it, shared by the
// dispatcher and the security functions.
#pragma once

#include <QVariantMap>

#include <sys/types.h>

#include <memory>
#include <vector>

#include "com/ComSecurity.h"
#include "win/ThreadToken.h"

struct ComCaller {
  LONG uid = -1;
  std::vector<DWORD> groups;
};

// The caller whose access check or call runs on this thread (null outside).
const ComCaller* CurrentComCaller();

// Sets the thread's caller for its lifetime, restoring the outer one (and
// ending an impersonation begun inside) at its end.
class ComCallerScope {
 public:
  explicit ComCallerScope(const ComCaller* Caller);
  ComCallerScope(const ComCallerScope&) = delete;
  ComCallerScope& operator=(const ComCallerScope&) = delete;
  ~ComCallerScope();

 private:
  const ComCaller* FOuter;
  std::shared_ptr<const CallerIdentity> FOuterIdentity;
};

// The caller from the answer of the daemon's GetConnectionCredentials: its
// "UnixUserID", and "UnixGroupIDs" or, where the daemon does not tell them,
// the groups of the uid's account.
ComCaller ComCallerFromCredentials(const QVariantMap& Credentials);

// The machine's COM admin group ([COM] AdminGroup), read once.
gid_t ComMachineAdminGroup();
// Root, or a member of the COM admin group.
bool ComCallerIsAdmin(const ComCaller& Caller);
// Asks the installed access-control object about Caller, or without one
// admits root and the COM admin group.
bool ComAccessAllowed(const ComCaller& Caller);
// A new system access-control object (CLSID_DCOMAccessControl), count 0.
IAccessControl* NewDComAccessControl();
