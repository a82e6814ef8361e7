/*
 * Tests the SID, ACL and security-descriptor helpers and the session user-name lookup against the
 * platform security calls. SID strings are run through StringToSID and compared byte for byte, and
 * well-known SIDs are compared with their text forms through EqualSid. The descriptor builder's
 * output is compared with a fixed 80-byte image twice: once as returned, and once after a registry
 * key has stored it and handed it back. Each test releases the SIDs and descriptor it receives,
 * with FreeSid or std::free.
 */
#include "SecurityUtils_Unit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "TestFolders.h"
#include "win/Registry.h"
#include "win/Sessions.h"
#include "win/WinError.h"

namespace {

// Copies GetLengthSid bytes from the start of Sid so two SIDs can be compared as vectors; Sid must
// already be a valid SID.
std::vector<BYTE> SidBytes(PSID Sid) {
  const auto* p = static_cast<const BYTE*>(Sid);
  return std::vector<BYTE>(p, p + GetLengthSid(Sid));
}

TEST(SecurityUtils, SidStrings) {
  struct Case {
    const char* text;
    bool converts;
    std::vector<BYTE> bytes;
  };
  // converts is the expected StringToSID result, and an empty bytes list skips the byte check. The
  // listed images are 16 bytes for two sub-authorities and 12 for one. Eight sub-authorities still
  // convert while nine do not, and lower-case, empty, non-numeric and 2^32 parts are all refused.
  const Case cases[] = {
      {"S-1-5-32-544", true, {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}},
      {"S-1-5-18", true, {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}},
      {"S-1-1-0", true, {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"S-1-5-21-1-2-3-4-5-6-7", true, {}},
      {"S-1-5-21-1-2-3-4-5-6-7-8", false, {}},  // nine sub-authorities
      {"S-1-5", false, {}},
      {".default", false, {}},
      {"S-1-5-21-1000.DEFAULT", false, {}},
      {"S-1-5-21-100_Classes.classes", false, {}},
      {"s-1-5-18", false, {}},
      {"S-1-5-x", false, {}},
      {"S-1-5--18", false, {}},
      {"S-1-5-4294967296", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PSID Sid = nullptr;
    EXPECT_EQ(StringToSID(c.text, Sid), c.converts);
    // Bytes are compared only when a SID came back and the case lists them, so refusals and the
    // unlisted eight-part SID are judged by the return value alone.
    if (Sid && !c.bytes.empty()) {
      EXPECT_EQ(SidBytes(Sid), c.bytes);
    }
    FreeSid(Sid);
  }
  // With the second argument true, the built-in alias S-1-5-32-544 is refused while the S-1-5-21
  // form is accepted.
  EXPECT_FALSE(IsSIDString("S-1-5-32-544", true));
  EXPECT_TRUE(IsSIDString("S-1-5-21-1-2-3-500", true));
}

TEST(SecurityUtils, WellKnownSids) {
  // Index 0 must equal S-1-1-0 and indexes 1 to 8 the aliases 543 + Index, so 1 gives S-1-5-32-544
  // and 8 gives S-1-5-32-551.
  for (int Index = 0; Index <= 8; ++Index) {
    PSID Sid = nullptr, Expected = nullptr;
    ASSERT_TRUE(CreateWellKnownSID(Index, Sid));
    QString Text = Index == 0 ? "S-1-1-0" : QString("S-1-5-32-%1").arg(543 + Index);
    ASSERT_TRUE(StringToSID(Text, Expected));
    EXPECT_TRUE(EqualSid(Sid, Expected)) << Index;
    FreeSid(Sid);
    FreeSid(Expected);
  }
  PSID Sid = nullptr;
  // Index 9 is one past the last well-known index and must fail.
  EXPECT_FALSE(CreateWellKnownSID(9, Sid));
}

TEST(SecurityUtils, BuilderMakesTheExactDescriptor) {
  TSIDSelfRelativeSecurityDescriptorBuilder Builder;
  EXPECT_TRUE(Builder.AddAllowedSID("S-1-5-32-544", 0xF003F));
  // Adding the same SID again is refused, as is the malformed S-1-5, so only two entries go into
  // the descriptor.
  EXPECT_FALSE(Builder.AddAllowedSID("S-1-5-32-544", 0xF003F));
  EXPECT_FALSE(Builder.AddAllowedSID("S-1-5", 1));
  EXPECT_TRUE(Builder.AddAllowedSID("S-1-5-18", 0xF003F));
  // 28 is the 16-byte and 12-byte SID images from SidStrings added together.
  EXPECT_EQ(Builder.GetSIDsLength(), 28u);
  void* Descriptor = nullptr;
  DWORD Length = 0;
  ASSERT_TRUE(Builder.Build(Descriptor, Length));
  // By element count, 20 header bytes, 8 ACL bytes, 24 and 20 bytes for the two entries and 8
  // trailing zero bytes make up the 80 checked below.
  const std::vector<BYTE> Expected = {
      0x01, 0x00, 0x07, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00, 0x00, 0x00,                 // header
      0x02, 0x00, 0x3C, 0x00, 0x02, 0x00, 0x00, 0x00,                                                     // ACL
      0x00, 0x00, 0x18, 0x00, 0x3F, 0x00, 0x0F, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,     //
      0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,                                                     // ACE 1
      0x00, 0x00, 0x14, 0x00, 0x3F, 0x00, 0x0F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,     //
      0x12, 0x00, 0x00, 0x00,                                                                             // ACE 2
      0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Length, 80u);
  const auto* Bytes = static_cast<const BYTE*>(Descriptor);
  EXPECT_EQ(std::vector<BYTE>(Bytes, Bytes + Length), Expected);
  EXPECT_EQ(GetSecurityDescriptorLength(Descriptor), 80u);

  // A registry key keeps it.
  test::ScopedMachineRoot root;
  SECURITY_ATTRIBUTES Attributes;
  Attributes.lpSecurityDescriptor = Descriptor;
  HKEY Key;
  // The key is created with the built descriptor; reading its security back must give the
  // identical 80 bytes, so the registry keeps the builder's layout unchanged.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Guarded", 0, nullptr, 0, KEY_ALL_ACCESS, &Attributes, &Key,
                            nullptr),
            ERROR_SUCCESS);
  // 128 bytes leave room past the 80 expected; BackLength is updated to the size actually
  // returned.
  BYTE Back[128];
  DWORD BackLength = sizeof Back;
  ASSERT_EQ(RegGetKeySecurity(Key, 4, Back, &BackLength), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(Back, Back + BackLength), Expected);
  RegCloseKey(Key);
  std::free(Descriptor);
}

TEST(SecurityUtils, AceFlagsAreSetOnTheEntryJustAdded) {
  // A 64-byte ACL gets two entries for the SID of index 0: one allowed without flags, one denied
  // with CONTAINER_INHERIT_ACE. This shows that each call's flags land on its own entry and not on
  // the other.
  BYTE Buffer[64];
  auto* Acl = reinterpret_cast<ACL*>(Buffer);
  ASSERT_TRUE(InitializeAcl(Acl, sizeof Buffer, ACL_REVISION));
  PSID Sid = nullptr;
  ASSERT_TRUE(CreateWellKnownSID(0, Sid));
  EXPECT_TRUE(AddAccessAllowedAceWithFlags(Acl, ACL_REVISION, 0, Sid, 1));
  EXPECT_TRUE(AddAccessDeniedAceWithFlags(Acl, ACL_REVISION, CONTAINER_INHERIT_ACE, Sid, 2));
  void* Ace = nullptr;
  ASSERT_TRUE(GetAce(Acl, 0, &Ace));
  EXPECT_EQ(static_cast<ACE_HEADER*>(Ace)->AceFlags, 0);
  ASSERT_TRUE(GetAce(Acl, 1, &Ace));
  EXPECT_EQ(static_cast<ACE_HEADER*>(Ace)->AceType, ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(static_cast<ACE_HEADER*>(Ace)->AceFlags, CONTAINER_INHERIT_ACE);
  // No room for a third entry.
  EXPECT_FALSE(AddAccessAllowedAceWithFlags(Acl, ACL_REVISION, 0, Sid, 1) &&
               AddAccessAllowedAceWithFlags(Acl, ACL_REVISION, 0, Sid, 1));
  // Because of the &&, the second add runs only if the first one fit; either way the call that
  // failed sets this error.
  EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  FreeSid(Sid);
}

TEST(SecurityUtils, CurrentUserNameOfASession) {
  test::ScopedMachineRoot root;
  test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n");
  DWORD Session = 0;
  // Logs user1 on to get a session id, which GetCurrentUserNameEx finds through the environment;
  // the machine part of the name, PC1, comes from the machine.ini written above.
  ASSERT_TRUE(LogonSession(u"user1", nullptr, &Session));
  setenv("DUSKLANE_SESSION_ID", std::to_string(Session).c_str(), 1);
  EXPECT_EQ(GetCurrentUserNameEx(NameSamCompatible), u"PC1\\user1");
  // Format 3 gives an empty string rather than a name.
  EXPECT_EQ(GetCurrentUserNameEx(3), u"");
  // Removed so that later tests in the same process run without the session id.
  unsetenv("DUSKLANE_SESSION_ID");
}

}  // namespace
