// Domain controller look-up from the machine's table of directory domains.
#include <gtest/gtest.h>

#include "TestFolders.h"
#include "win/Directory.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"

namespace {

class DomainLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(root_ / "machine.ini",
                    "[Machine]\nName=ADMIN\nDomain=CORP\n"
                    "[Domains]\n"
                    "CORP = corp.test 127.0.0.1:38901\n"
                    "Child = child.corp.test dc2.child.corp.test\n"
                    "BROKEN = broken.test 127.0.0.1:notaport\n"
                    "ALONE =\n");
  }
  test::ScopedMachineRoot root_;
};

struct Found {
  DWORD code;
  std::u16string domain, controller;
};

Found Lookup(const char16_t* computer, const char16_t* name, ULONG flags) {
  DOMAIN_CONTROLLER_INFOW* info = reinterpret_cast<DOMAIN_CONTROLLER_INFOW*>(1);
  Found f{DsGetDcNameW(computer, name, nullptr, nullptr, flags, &info), {}, {}};
  if (f.code == ERROR_SUCCESS) {
    f.domain = info->DomainName;
    f.controller = info->DomainControllerName;
    NetApiBufferFree(info);
  } else {
    EXPECT_EQ(info, nullptr);
  }
  return f;
}

TEST_F(DomainLookup, AnswersTheDnsNameAndServerOfAKnownDomain) {
  const ULONG ask = DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME;
  struct Case {
    const char16_t* name;
    ULONG flags;
    DWORD code;
    std::u16string domain, controller;
  } cases[] = {
      {u"CORP", ask, ERROR_SUCCESS, u"corp.test", u"\\\\127.0.0.1"},
      {u"corp.TEST", ask, ERROR_SUCCESS, u"corp.test", u"\\\\127.0.0.1"},
      {u"child", ask | DS_FORCE_REDISCOVERY, ERROR_SUCCESS, u"child.corp.test", u"\\\\dc2.child.corp.test"},
      {nullptr, ask, ERROR_SUCCESS, u"corp.test", u"\\\\127.0.0.1"},  // the machine's own domain
      {u"WORKGROUP", ask, ERROR_NO_SUCH_DOMAIN, {}, {}},
      {u"WORKGROUP", ask | DS_FORCE_REDISCOVERY, ERROR_NO_SUCH_DOMAIN, {}, {}},
      {u"BROKEN", ask, ERROR_NO_SUCH_DOMAIN, {}, {}},
      {u"ALONE", ask, ERROR_NO_SUCH_DOMAIN, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "null");
    Found f = Lookup(nullptr, c.name, c.flags);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.domain, c.domain);
    EXPECT_EQ(f.controller, c.controller);
  }
}

TEST_F(DomainLookup, ParsesPortsAndRefusesOtherComputers) {
  auto corp = FindDirectoryDomain(u"Corp");
  ASSERT_TRUE(corp);
  EXPECT_EQ(corp->port, 38901);
  auto child = FindDirectoryDomain(u"CHILD.corp.test");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->port, 389);
  DOMAIN_CONTROLLER_INFOW* info = nullptr;
  EXPECT_EQ(DsGetDcNameW(u"\\\\OTHER", u"CORP", nullptr, nullptr, 0, &info), ERROR_BAD_NETPATH);
}

TEST(DomainLookupWorkgroup, AMachineInAWorkgroupHasNoDomain) {
  test::ScopedMachineRoot root;
  test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n");
  EXPECT_EQ(Lookup(nullptr, nullptr, DS_RETURN_DNS_NAME).code, ERROR_NO_SUCH_DOMAIN);
}

}  // namespace
