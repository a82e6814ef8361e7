/*
 * Builds Windows SIDs from decimal "S-" strings or from well-known indexes, appends allowed or
 * denied entries whose flags are set after the append, and assembles a self-relative security
 * descriptor. The builder keeps each SID string beside the SID converted from it, in parallel
 * lists, and frees those SIDs in its destructor. During Build it holds an absolute descriptor and
 * a DACL only until they are copied into one self-relative block that the caller owns. The
 * user-name lookup binds GetUserNameExW at run time and releases the library before returning.
 */
#include "SecurityUtils_Unit.h"

#include <QStringList>

#include <cstdlib>

#include "ExternalFuncDefenitions_Unit.h"
#include "win/WinError.h"

namespace {

// The add calls take no flags. The entry is therefore appended first, then fetched as the ACL's
// last entry (AceCount - 1) so its AceFlags can be set.
bool AddAceWithFlags(BOOL (*Add)(ACL*, DWORD, DWORD, PSID), ACL* Acl, DWORD Revision, BYTE AceFlags, PSID Sid,
                     DWORD AccessMask) {
  if (!Add(Acl, Revision, AccessMask, Sid)) return false;
  void* Ace = nullptr;
  if (!GetAce(Acl, Acl->AceCount - 1u, &Ace)) return false;
  static_cast<ACE_HEADER*>(Ace)->AceFlags = AceFlags;
  return true;
}

bool ParseDecimal(const QString& Text, quint32& Value) {
  bool Ok = false;
  qulonglong Read = Text.toULongLong(&Ok, 10);
  // Only text that starts with a digit passes, and values above 32 bits fail, for example
  // "4294967296".
  if (!Ok || Text.isEmpty() || !Text[0].isDigit() || Read > 0xFFFFFFFFull) return false;
  Value = static_cast<quint32>(Read);
  return true;
}

}  // namespace

bool CreateWellKnownSID(int Index, PSID& Sid) {
  Sid = nullptr;
  if (Index == 0)
    return AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &Sid);
  if (Index < 1 || Index > 8) return false;
  return AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS + static_cast<DWORD>(Index - 1), 0, 0, 0, 0, 0, 0, &Sid);
}

bool IsSIDString(const QString& Text, bool AtLeastFiveParts) {
  if (Text.contains(".default", Qt::CaseInsensitive) || Text.contains(".classes", Qt::CaseInsensitive)) return false;
  if (!Text.startsWith("S-")) return false;
  const qsizetype SubAuthorities = Text.count('-') - 2;
  return SubAuthorities >= (AtLeastFiveParts ? 5 : 1) && SubAuthorities <= 32;
}

bool StringToSID(const QString& Text, PSID& Sid) {
  Sid = nullptr;
  if (!IsSIDString(Text, false)) return false;
  const QStringList Parts = Text.split('-');
  // The split parts are "S", the revision, the authority and then the sub-authorities; the
  // revision is not parsed. For "S-1-5-32-544", Count is 2, the authority is 5 and the
  // sub-authorities are 32 and 544.
  const qsizetype Count = Parts.size() - 3;
  if (Count < 1 || Count > 8) return false;
  quint32 Authority = 0;
  if (!ParseDecimal(Parts[2], Authority)) return false;
  DWORD Subs[8] = {};
  for (qsizetype i = 0; i < Count; ++i)
    if (!ParseDecimal(Parts[3 + i], Subs[i])) return false;
  // The 32-bit authority fills the low four of the six big-endian bytes, so 5 becomes
  // {0,0,0,0,0,5}. Unused entries of Subs stay 0.
  SID_IDENTIFIER_AUTHORITY IdAuthority = {{0, 0, static_cast<BYTE>(Authority >> 24), static_cast<BYTE>(Authority >> 16),
                                           static_cast<BYTE>(Authority >> 8), static_cast<BYTE>(Authority)}};
  return AllocateAndInitializeSid(&IdAuthority, static_cast<BYTE>(Count), Subs[0], Subs[1], Subs[2], Subs[3], Subs[4],
                                  Subs[5], Subs[6], Subs[7], &Sid);
}

bool AddAccessAllowedAceWithFlags(ACL* Acl, DWORD Revision, BYTE AceFlags, PSID Sid, DWORD AccessMask) {
  return AddAceWithFlags(&AddAccessAllowedAce, Acl, Revision, AceFlags, Sid, AccessMask);
}

bool AddAccessDeniedAceWithFlags(ACL* Acl, DWORD Revision, BYTE AceFlags, PSID Sid, DWORD AccessMask) {
  return AddAceWithFlags(&AddAccessDeniedAce, Acl, Revision, AceFlags, Sid, AccessMask);
}

TSIDSelfRelativeSecurityDescriptorBuilder::~TSIDSelfRelativeSecurityDescriptorBuilder() {
  for (PSID Sid : FAllowedSIDs) FreeSid(Sid);
  for (PSID Sid : FDeniedSIDs) FreeSid(Sid);
}

bool TSIDSelfRelativeSecurityDescriptorBuilder::AddAllowedSID(const QString& SIDString, DWORD AccessMask) {
  for (const TSIDString& Item : FAllowedSIDStrings)
    if (Item.Text == SIDString) return false;
  PSID Sid = nullptr;
  if (!StringToSID(SIDString, Sid)) return false;
  // The string and the SID are appended together, so index i names the same entry in both lists;
  // Build pairs them by that index.
  FAllowedSIDStrings.append({SIDString, AccessMask});
  FAllowedSIDs.push_back(Sid);
  return true;
}

DWORD TSIDSelfRelativeSecurityDescriptorBuilder::GetSIDsLength() const {
  DWORD Length = 0;
  for (PSID Sid : FAllowedSIDs) Length += GetLengthSid(Sid);
  for (PSID Sid : FDeniedSIDs) Length += GetLengthSid(Sid);
  return Length;
}

bool TSIDSelfRelativeSecurityDescriptorBuilder::Build(void*& Descriptor, DWORD& Length) {
  Descriptor = nullptr;
  Length = 0;
  // Each SID gets its own length plus 16 bytes. This covers the header and mask of its entry and
  // leaves room for the ACL's own header.
  const DWORD AclLength = GetSIDsLength() + 16 * static_cast<DWORD>(FAllowedSIDs.size() + FDeniedSIDs.size());
  FAbsoluteSD = static_cast<SECURITY_DESCRIPTOR*>(std::calloc(1, SECURITY_DESCRIPTOR_MIN_LENGTH));
  auto* Dacl = static_cast<ACL*>(std::calloc(1, AclLength));
  bool Ok = FAbsoluteSD && Dacl;
  // The Windows error is set by hand here because calloc sets none, which keeps Build's
  // GetLastError rule.
  if (!Ok) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  Ok = Ok && InitializeSecurityDescriptor(FAbsoluteSD, SECURITY_DESCRIPTOR_REVISION) &&
       InitializeAcl(Dacl, AclLength, ACL_REVISION) && SetSecurityDescriptorOwner(FAbsoluteSD, FOwnerSID, TRUE) &&
       SetSecurityDescriptorGroup(FAbsoluteSD, FGroupSID, TRUE);
  for (qsizetype i = 0; Ok && i < FAllowedSIDStrings.size(); ++i)
    Ok = AddAccessAllowedAceWithFlags(Dacl, ACL_REVISION, 0, FAllowedSIDs[i], FAllowedSIDStrings[i].AccessMask);
  for (qsizetype i = 0; Ok && i < FDeniedSIDStrings.size(); ++i)
    Ok = AddAccessDeniedAceWithFlags(Dacl, ACL_REVISION, 0, FDeniedSIDs[i], FDeniedSIDStrings[i].AccessMask);
  Ok = Ok && SetSecurityDescriptorDacl(FAbsoluteSD, TRUE, Dacl, FALSE);
  DWORD Needed = 0;
  // The first call, with no buffer, is expected to fail with ERROR_INSUFFICIENT_BUFFER and report
  // the size in Needed. Any other error ends the build.
  if (Ok && !MakeSelfRelativeSD(FAbsoluteSD, nullptr, &Needed)) Ok = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  void* SelfRelative = Ok ? std::malloc(Needed) : nullptr;
  if (Ok && !SelfRelative) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    Ok = false;
  }
  if (Ok && MakeSelfRelativeSD(FAbsoluteSD, SelfRelative, &Needed)) {
    Descriptor = SelfRelative;
    Length = Needed;
  } else {
    std::free(SelfRelative);
    Ok = false;
  }
  // The absolute descriptor and its DACL are released on every path. The self-relative block holds
  // its own copy of the ACL, so only that block survives.
  std::free(Dacl);
  std::free(FAbsoluteSD);
  FAbsoluteSD = nullptr;
  return Ok;
}

std::u16string GetCurrentUserNameEx(int NameFormat) {
  HMODULE Module = nullptr;
  FARPROC Function = nullptr;
  if (LoadDllFunction(u"Secur32.dll", "GetUserNameExW", Module, Function)) return {};
  WCHAR Buffer[256] = {};
  // Passing one unit less than the buffer keeps room for a terminator. On success, Size is the
  // name's length, which assign copies.
  ULONG Size = 255;
  auto GetUserNameEx = reinterpret_cast<BOOLEAN (*)(int, WCHAR*, ULONG*)>(Function);
  std::u16string Name;
  if (GetUserNameEx(NameFormat, Buffer, &Size)) Name.assign(Buffer, Size);
  FreeDllKeepError(Module);
  return Name;
}
