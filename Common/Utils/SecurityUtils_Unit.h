// SIDs from strings and well-known groups, access-control entries with
// flags, a builder of self-relative security descriptors from SID strings
// and access masks, and the current user's name in a chosen format.
#pragma once

#include <QList>
#include <QString>

#include <string>
#include <vector>

#include "win/Security.h"
#include "win/Sessions.h"

// Index 0 Everyone (S-1-1-0); 1 to 8 the built-in groups S-1-5-32-544 to
// -551 (Administrators, Users, Guests, Power Users, Account Operators,
// Server Operators, Print Operators, Backup Operators). Free with FreeSid.
bool CreateWellKnownSID(int Index, PSID& Sid);

// Not when the text contains ".default" or ".classes" (a hive name) or does
// not begin with "S-"; then its sub-authority count (dashes - 2) must lie in
// 1..32, or 5..32 with AtLeastFiveParts.
bool IsSIDString(const QString& Text, bool AtLeastFiveParts = false);

// "S-<revision>-<authority>-<sub>..." with 1 to 8 sub-authorities, all in
// decimal. Free with FreeSid.
bool StringToSID(const QString& Text, PSID& Sid);

bool AddAccessAllowedAceWithFlags(ACL* Acl, DWORD Revision, BYTE AceFlags, PSID Sid, DWORD AccessMask);
bool AddAccessDeniedAceWithFlags(ACL* Acl, DWORD Revision, BYTE AceFlags, PSID Sid, DWORD AccessMask);

class TSIDSelfRelativeSecurityDescriptorBuilder {
 public:
  TSIDSelfRelativeSecurityDescriptorBuilder() = default;
  TSIDSelfRelativeSecurityDescriptorBuilder(const TSIDSelfRelativeSecurityDescriptorBuilder&) = delete;
  TSIDSelfRelativeSecurityDescriptorBuilder& operator=(const TSIDSelfRelativeSecurityDescriptorBuilder&) = delete;
  virtual ~TSIDSelfRelativeSecurityDescriptorBuilder();

  // True only when the string was not there yet and converts to a SID.
  bool AddAllowedSID(const QString& SIDString, DWORD AccessMask);
  DWORD GetSIDsLength() const;
  // A self-relative descriptor without owner and group whose DACL holds an
  // allowed entry per added SID, in order (then the denied ones). The caller
  // frees Descriptor with std::free. False on any failure, the Windows error
  // left in GetLastError.
  virtual bool Build(void*& Descriptor, DWORD& Length);

 private:
  struct TSIDString {
    QString Text;
    DWORD AccessMask;
  };
  QList<TSIDString> FAllowedSIDStrings;
  QList<TSIDString> FDeniedSIDStrings;
  std::vector<PSID> FAllowedSIDs;
  std::vector<PSID> FDeniedSIDs;
  SECURITY_DESCRIPTOR* FAbsoluteSD = nullptr;
  PSID FOwnerSID = nullptr;
  PSID FGroupSID = nullptr;
};

// The caller's name by GetUserNameExW of "Secur32.dll" (NameSamCompatible is
// 2: "DOMAIN\user"); empty when the library, the function or the call fails.
std::u16string GetCurrentUserNameEx(int NameFormat);
