/*
 * Builds SIDs, ACLs and security descriptors in their binary layouts, directly in memory.
 * AllocateAndInitializeSid callocs each SID, and FreeSid releases it. ACLs are caller buffers:
 * InitializeAcl zeroes them, and the Add*Ace calls append entries one after another. Absolute
 * descriptors hold pointers to the caller's owner, group and ACLs, which the setters store without
 * copying. MakeSelfRelativeSD packs those parts after a fixed header and records each one by its
 * offset. GetSecurityDescriptorLength reads either form, with the control word telling which.
 */
#include "win/Security.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "win/WinError.h"

namespace {

// SID bytes: revision 1, sub-authority count, 6 authority bytes, then the
// sub-authorities as little-endian DWORDs.
BYTE* Bytes(PSID sid) { return static_cast<BYTE*>(sid); }

// The count byte is at offset 1. For example, a SID with 2 sub-authorities is 8 + 4 * 2 = 16
// bytes.
DWORD SidLength(const BYTE* sid) { return 8 + 4 * static_cast<DWORD>(sid[1]); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// An ACE is a 4-byte header, the 4-byte mask and the SID, so a 16-byte SID makes a 28-byte ACE.
// The new ACE goes right after the last existing entry. Any revision from ACL_REVISION upward is
// accepted.
BOOL AddAce(ACL* acl, DWORD revision, BYTE type, DWORD mask, PSID sid) {
  if (!acl || !IsValidSid(sid) || revision < ACL_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  // Walk to the end of the entries present.
  auto* base = reinterpret_cast<BYTE*>(acl);
  DWORD used = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, base + used, sizeof header);
    // Each entry's size comes from its own header, so existing ACEs of any size are stepped over.
    used += header.AceSize;
  }
  DWORD size = 8 + GetLengthSid(sid);
  // Nothing is written when the ACE would run past AclSize.
  if (used + size > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  // The ACE flags are always 0 here.
  ACE_HEADER header{type, 0, static_cast<WORD>(size)};
  std::memcpy(base + used, &header, sizeof header);
  std::memcpy(base + used + 4, &mask, 4);
  std::memcpy(base + used + 8, sid, GetLengthSid(sid));
  ++acl->AceCount;
  return TRUE;
}

SECURITY_DESCRIPTOR* Absolute(PSECURITY_DESCRIPTOR descriptor) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  // Only a descriptor of the expected revision in absolute form can be edited. A self-relative one
  // yields null, which the callers turn into ERROR_INVALID_SECURITY_DESCR.
  return sd && sd->Revision == SECURITY_DESCRIPTOR_REVISION && !(sd->Control & SE_SELF_RELATIVE) ? sd : nullptr;
}

// The value is read little-endian, and the top byte is cast first so that shifting it by 24 stays
// within DWORD.
DWORD ReadDword(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
void WriteDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // At most 8 sub-authorities fit the eight arguments, and arguments past count are ignored. For
  // example, count 2 allocates 16 bytes, with s0 and s1 at offsets 8 and 12.
  if (!authority || !sid || count > 8) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = static_cast<BYTE*>(std::calloc(1, 8 + 4 * count));
  if (!bytes) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  bytes[0] = 1;
  bytes[1] = count;
  std::memcpy(bytes + 2, authority->Value, 6);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (BYTE i = 0; i < count; ++i) WriteDword(bytes + 8 + 4 * i, subs[i]);
  *sid = bytes;
  return TRUE;
}

void* FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

DWORD GetLengthSid(PSID sid) { return sid ? SidLength(Bytes(sid)) : 0; }

// Only the revision byte and the sub-authority count are checked.
BOOL IsValidSid(PSID sid) { return sid && Bytes(sid)[0] == 1 && Bytes(sid)[1] <= SID_MAX_SUB_AUTHORITIES; }

BOOL EqualSid(PSID a, PSID b) {
  // The whole byte images are compared, so the revision, authority and every sub-authority must
  // all match.
  return IsValidSid(a) && IsValidSid(b) && GetLengthSid(a) == GetLengthSid(b) &&
         std::memcmp(a, b, GetLengthSid(a)) == 0;
}

BOOL InitializeAcl(ACL* acl, DWORD aclLength, DWORD revision) {
  // The length must be a multiple of 4 between the header size and 0xFFFF, because AclSize is a
  // WORD. The whole buffer is zeroed.
  if (!acl || aclLength < sizeof(ACL) || aclLength > 0xFFFF || aclLength % 4 || revision != ACL_REVISION)
    return Fail(ERROR_INVALID_PARAMETER);
  std::memset(acl, 0, aclLength);
  acl->AclRevision = static_cast<BYTE>(revision);
  acl->AclSize = static_cast<WORD>(aclLength);
  return TRUE;
}

BOOL AddAccessAllowedAce(ACL* acl, DWORD revision, DWORD accessMask, PSID sid) {
  return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, accessMask, sid);
}

BOOL AddAccessDeniedAce(ACL* acl, DWORD revision, DWORD accessMask, PSID sid) {
  return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, accessMask, sid);
}

BOOL GetAce(ACL* acl, DWORD index, void** ace) {
  if (!acl || !ace || index >= acl->AceCount) return Fail(ERROR_INVALID_PARAMETER);
  auto* base = reinterpret_cast<BYTE*>(acl);
  DWORD offset = sizeof(ACL);
  // The walk reaches entry index by stepping over the header sizes, and index must be below
  // AceCount.
  for (DWORD i = 0; i < index; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, base + offset, sizeof header);
    offset += header.AceSize;
  }
  *ace = base + offset;
  return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{1, 0, 0, nullptr, nullptr, nullptr, nullptr};
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
  if (!sd) return Fail(ERROR_INVALID_SECURITY_DESCR);
  sd->Owner = owner;
  // Only the owner-defaulted bit changes; all other control bits are kept.
  sd->Control = static_cast<WORD>((sd->Control & ~SE_OWNER_DEFAULTED) | (defaulted ? SE_OWNER_DEFAULTED : 0));
  return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
  if (!sd) return Fail(ERROR_INVALID_SECURITY_DESCR);
  sd->Group = group;
  sd->Control = static_cast<WORD>((sd->Control & ~SE_GROUP_DEFAULTED) | (defaulted ? SE_GROUP_DEFAULTED : 0));
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, ACL* dacl, BOOL defaulted) {
  SECURITY_DESCRIPTOR* sd = Absolute(descriptor);
  if (!sd) return Fail(ERROR_INVALID_SECURITY_DESCR);
  // Both DACL bits are cleared first, so a not-present call leaves neither bit set and drops the
  // pointer.
  sd->Control = static_cast<WORD>(sd->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (present) {
    sd->Dacl = dacl;
    sd->Control = static_cast<WORD>(sd->Control | SE_DACL_PRESENT | (defaulted ? SE_DACL_DEFAULTED : 0));
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  // Only the revision byte is checked, which sits at offset 0 in both forms.
  return descriptor && static_cast<BYTE*>(descriptor)[0] == SECURITY_DESCRIPTOR_REVISION;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  if (!IsValidSecurityDescriptor(descriptor)) return 0;
  const auto* p = static_cast<const BYTE*>(descriptor);
  WORD control = static_cast<WORD>(p[2] | (p[3] << 8));
  // In self-relative form, the length is the furthest end of any part named by a nonzero offset.
  // Owner and group sit at offsets 4 and 8 and are sized as SIDs. The SACL and DACL sit at 12 and
  // 16 and are sized by their AclSize word at offset 2. For example, a DACL at offset 20 of size
  // 28 ends at 48.
  if (control & SE_SELF_RELATIVE) {
    DWORD end = SECURITY_DESCRIPTOR_RELATIVE_LENGTH;
    for (std::size_t field : {4u, 8u})  // owner, group
      if (DWORD offset = ReadDword(p + field)) end = std::max(end, offset + SidLength(p + offset));
    for (std::size_t field : {12u, 16u})  // SACL, DACL
      if (DWORD offset = ReadDword(p + field)) end = std::max<DWORD>(end, offset + (p[offset + 2] | (p[offset + 3] << 8)));
    return end;
  }
  // In absolute form, the length is the header plus each part's size, counted as if packed. An ACL
  // counts only when its present bit is set.
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  DWORD length = SECURITY_DESCRIPTOR_RELATIVE_LENGTH;
  if (sd->Sacl && (sd->Control & SE_SACL_PRESENT)) length += sd->Sacl->AclSize;
  if (sd->Dacl && (sd->Control & SE_DACL_PRESENT)) length += sd->Dacl->AclSize;
  if (sd->Owner) length += GetLengthSid(sd->Owner);
  if (sd->Group) length += GetLengthSid(sd->Group);
  return length;
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* length) {
  SECURITY_DESCRIPTOR* sd = Absolute(absolute);
  if (!sd || !length) return Fail(sd ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
  DWORD needed = GetSecurityDescriptorLength(absolute);
  // A null or short buffer gets the needed length and ERROR_INSUFFICIENT_BUFFER, so a caller can
  // first ask for the size and then call again.
  if (!selfRelative || *length < needed) {
    *length = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* out = static_cast<BYTE*>(selfRelative);
  std::memset(out, 0, needed);
  out[0] = sd->Revision;
  WORD control = static_cast<WORD>(sd->Control | SE_SELF_RELATIVE);
  out[2] = static_cast<BYTE>(control);
  out[3] = static_cast<BYTE>(control >> 8);
  DWORD at = SECURITY_DESCRIPTOR_RELATIVE_LENGTH;
  // place writes the current offset into the header field, copies the part there and moves past
  // it, so the parts sit back to back.
  auto place = [&](std::size_t field, const void* part, DWORD size) {
    WriteDword(out + field, at);
    std::memcpy(out + at, part, size);
    at += size;
  };
  // The order is SACL, DACL, owner, group, each included under the same conditions that
  // GetSecurityDescriptorLength uses to count it, so the total equals needed.
  if (sd->Sacl && (sd->Control & SE_SACL_PRESENT)) place(12, sd->Sacl, sd->Sacl->AclSize);
  if (sd->Dacl && (sd->Control & SE_DACL_PRESENT)) place(16, sd->Dacl, sd->Dacl->AclSize);
  if (sd->Owner) place(4, sd->Owner, GetLengthSid(sd->Owner));
  if (sd->Group) place(8, sd->Group, GetLengthSid(sd->Group));
  *length = needed;
  return TRUE;
}
