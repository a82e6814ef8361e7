// Domain controller look-up from the machine's table of directory domains.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestDirectoryServer.h"
#include "TestFolders.h"
#include "win/Directory.h"
#include "win/Logon.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// Each [Domains] line gives a short name, then a DNS name and a controller with an optional port.
// BROKEN has a port that is not a number, and ALONE has nothing after the equals sign.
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

// info starts as a non-null sentinel, so a failing call must set it to nullptr itself. On success,
// the strings are copied before the buffer is released with NetApiBufferFree.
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
    // Narrows each UTF-16 unit to a char, which is enough for these ASCII names.
    SCOPED_TRACE(c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "null");
    Found f = Lookup(nullptr, c.name, c.flags);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.domain, c.domain);
    EXPECT_EQ(f.controller, c.controller);
  }
}

TEST_F(DomainLookup, ParsesPortsAndRefusesOtherComputers) {
  // The look-up accepts the short name in any case, or the DNS name. A controller written without
  // a port gets 389.
  auto corp = FindDirectoryDomain(u"Corp");
  ASSERT_TRUE(corp);
  EXPECT_EQ(corp->port, 38901);
  auto child = FindDirectoryDomain(u"CHILD.corp.test");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->port, 389);
  DOMAIN_CONTROLLER_INFOW* info = nullptr;
  // Only the local computer answers; another computer name gives ERROR_BAD_NETPATH.
  EXPECT_EQ(DsGetDcNameW(u"\\\\OTHER", u"CORP", nullptr, nullptr, 0, &info), ERROR_BAD_NETPATH);
}

TEST(DomainLookupWorkgroup, AMachineInAWorkgroupHasNoDomain) {
  test::ScopedMachineRoot root;
  // A workgroup-only machine has no domain of its own, so a null domain name finds nothing.
  test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n");
  EXPECT_EQ(Lookup(nullptr, nullptr, DS_RETURN_DNS_NAME).code, ERROR_NO_SUCH_DOMAIN);
}

// A domain with a GUID, an OU with a computer, and an account.
const char* kCorpEntries =
    "dn: DC=corp,DC=test\nobjectClass: domain\nobjectClass: guidHolder\ndc: corp\n"
    "objectGUID:: ABEiM0RVZneImaq7zN3u/w==\n\n"
    "dn: OU=Sales,DC=corp,DC=test\nobjectClass: organizationalUnit\nou: Sales\n\n"
    "dn: CN=PC21,OU=Sales,DC=corp,DC=test\nobjectClass: computer\ncn: PC21\n"
    "userAccountControl: 4096\ndNSHostName: pc21.corp.test\n\n"
    "dn: CN=Users,DC=corp,DC=test\nobjectClass: container\ncn: Users\n\n"
    "dn: CN=admin,CN=Users,DC=corp,DC=test\nobjectClass: inetOrgPerson\ncn: admin\nsn: admin\n"
    "userPassword: secret\n\n";
// The attributes the test server returns for the root DSE.
const char* kCorpRootDse =
    "dnsHostName: dc1.corp.test\ndefaultNamingContext: DC=corp,DC=test\n"
    "rootDomainNamingContext: DC=corp,DC=test\n"
    "configurationNamingContext: CN=Configuration,DC=corp,DC=test\n";

// GONE points at a port taken from FreePort, where no server listens. server_ is a member, so it
// is already listening when SetUp reads its port.
class DirectoryObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(root_ / "machine.ini",
                    "[Machine]\nName=ADMIN\nDomain=CORP\n[Domains]\nCORP = corp.test 127.0.0.1:" +
                        std::to_string(server_.port()) + "\nGONE = gone.test 127.0.0.1:" +
                        std::to_string(test::DirectoryServer::FreePort()) + "\n");
  }
  test::ScopedMachineRoot root_;
  test::DirectoryServer server_{"DC=corp,DC=test", kCorpEntries, kCorpRootDse};
};

// Fails the test but still returns the (possibly empty) text if the property cannot be read as
// text. The failure message names the property by its first five characters.
std::u16string Text(IADs& o, const char16_t* property) {
  std::u16string v;
  EXPECT_EQ(ADsGetText(o, property, &v), S_OK) << std::string(property, property + 5);
  return v;
}

TEST_F(DirectoryObjects, ReadsTheRootDseAndTheDefaultNamingContextAnonymously) {
  std::unique_ptr<IADs> root;
  // No credentials are given and the thread is not impersonating, so the root DSE is read without
  // a bind by password.
  ASSERT_EQ(ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &root), S_OK);
  EXPECT_EQ(Text(*root, u"dnsHostName"), u"dc1.corp.test");
  EXPECT_EQ(Text(*root, u"configurationNamingContext"), u"CN=Configuration,DC=corp,DC=test");

  std::unique_ptr<IADs> domain;
  // A DNS name alone opens the domain's naming context entry. get_Name gives the value of its
  // leading RDN, and get_GUID gives the stored objectGUID bytes as upper-case hex.
  ASSERT_EQ(ADsOpenObject(u"LDAP://corp.test", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &domain), S_OK);
  std::u16string name, guid, className;
  EXPECT_EQ(domain->get_Name(&name), S_OK);
  EXPECT_EQ(name, u"corp");
  EXPECT_EQ(domain->get_GUID(&guid), S_OK);
  EXPECT_EQ(guid, u"00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(domain->get_Class(&className), S_OK);
  // get_Class gives domain, although the entry carries two objectClass values.
  EXPECT_EQ(className, u"domain");
  EXPECT_EQ(Text(*domain, u"distinguishedName"), u"DC=corp,DC=test");
  std::vector<std::string> values;
  EXPECT_EQ(domain->Get(u"nETBIOSName", &values), E_ADS_PROPERTY_NOT_FOUND);
}

TEST_F(DirectoryObjects, ADistinguishedNameAloneGoesToTheDomainHoldingIt) {
  std::unique_ptr<IADs> pc;
  // The path has no server part, so the domain is found from the DC components of the
  // distinguished name.
  ASSERT_EQ(ADsOpenObject(u"LDAP://CN=PC21,OU=Sales,DC=corp,DC=test", nullptr, nullptr, 0, &pc), S_OK);
  std::u16string className, name;
  EXPECT_EQ(pc->get_Class(&className), S_OK);
  EXPECT_EQ(className, u"computer");
  EXPECT_EQ(pc->get_Name(&name), S_OK);
  EXPECT_EQ(name, u"PC21");
  LONGLONG flags = 0;
  EXPECT_EQ(ADsGetInteger(*pc, u"userAccountControl", &flags), S_OK);
  EXPECT_EQ(flags, 4096);
  EXPECT_EQ(Text(*pc, u"dNSHostName"), u"pc21.corp.test");
  flags = 7;
  // A value that is not a number fails with this code and leaves the output integer untouched, so
  // 7 remains.
  EXPECT_EQ(ADsGetInteger(*pc, u"dNSHostName", &flags), static_cast<HRESULT>(0x8000500Cu));  // not a number
  EXPECT_EQ(flags, 7);
  std::u16string guid;
  // The computer entry has no objectGUID, so get_GUID reports the property as missing.
  EXPECT_EQ(pc->get_GUID(&guid), E_ADS_PROPERTY_NOT_FOUND);
}

TEST_F(DirectoryObjects, FailuresGiveTheirDirectoryCodes) {
  struct Case {
    const char16_t* path;
    // An unknown object in a known domain gives the code mapped from the directory's result. A
    // name whose DC part matches no domain, a port with no listener, or a host that is neither a
    // known domain nor in the hosts file all give HRESULT_SERVER_NOT_OPERATIONAL. Parentheses, a
    // space, a backslash, an empty host or a scheme other than LDAP make the path malformed.
    HRESULT code;
  } cases[] = {
      {u"LDAP://CORP/CN=PC99,OU=Sales,DC=corp,DC=test", static_cast<HRESULT>(0x80072030u)},
      {u"LDAP://CN=PC21,DC=elsewhere,DC=test", HRESULT_SERVER_NOT_OPERATIONAL},  // no domain holds it
      {u"LDAP://GONE/RootDSE", HRESULT_SERVER_NOT_OPERATIONAL},                  // nobody listens
      {u"LDAP://nosuchhost/RootDSE", HRESULT_SERVER_NOT_OPERATIONAL},            // not in the hosts file
      {u"LDAP://CORP)(cn=*/RootDSE", E_ADS_BAD_PATHNAME},
      {u"LDAP://CORP RootDSE", E_ADS_BAD_PATHNAME},
      {u"LDAP://corp\\x", E_ADS_BAD_PATHNAME},
      {u"LDAP://", E_ADS_BAD_PATHNAME},
      {u"GC://CORP", E_ADS_BAD_PATHNAME},
  };
  for (const auto& c : cases) {
    std::unique_ptr<IADs> o;
    EXPECT_EQ(ADsOpenObject(c.path, nullptr, nullptr, 0, &o), c.code)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    // On every failure the output pointer must stay null.
    EXPECT_EQ(o, nullptr);
  }
}

TEST_F(DirectoryObjects, APasswordIsNeverSentWithoutTls) {
  // This server offers no StartTLS: an impersonating thread gets no bind.
  HANDLE token = nullptr;
  // A new-credentials logon only records the account. Once the thread impersonates it,
  // ADsOpenObject tries a bind by password, and here that bind is refused before anything is sent.
  ASSERT_TRUE(LogonUserW(u"admin", u"CORP", u"secret", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50,
                         &token));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));
  std::unique_ptr<IADs> o;
  EXPECT_EQ(ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &o),
            HRESULT_SERVER_NOT_OPERATIONAL);
  RevertToSelf();
  CloseHandle(token);
  // After RevertToSelf, the same open goes ahead without a bind and succeeds.
  EXPECT_EQ(ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &o), S_OK);
}

TEST(DirectoryNames, NamingContextsAndResultCodes) {
  // Each DNS label becomes one DC component, in the same order.
  EXPECT_EQ(NamingContextOf(u"corp.test"), u"DC=corp,DC=test");
  EXPECT_EQ(NamingContextOf(u"child.corp.test"), u"DC=child,DC=corp,DC=test");
  EXPECT_EQ(HresultFromLdapResult(49), static_cast<HRESULT>(0x8007052Eu));
  EXPECT_EQ(HresultFromLdapResult(50), static_cast<HRESULT>(0x80070005u));
  EXPECT_EQ(HresultFromLdapResult(32), static_cast<HRESULT>(0x80072030u));
  // Several different result codes map to one value. -1 maps to HRESULT_SERVER_NOT_OPERATIONAL,
  // and a code without its own mapping, such as 80, maps to E_FAIL.
  EXPECT_EQ(HresultFromLdapResult(1), static_cast<HRESULT>(0x80072020u));
  EXPECT_EQ(HresultFromLdapResult(8), static_cast<HRESULT>(0x80072020u));
  EXPECT_EQ(HresultFromLdapResult(53), static_cast<HRESULT>(0x80072020u));
  EXPECT_EQ(HresultFromLdapResult(-1), HRESULT_SERVER_NOT_OPERATIONAL);
  EXPECT_EQ(HresultFromLdapResult(80), E_FAIL);
}

class ImpersonatedBind : public ::testing::Test {
 protected:
  // The test server's CA certificate is written to certs/roots.pem under the machine root, as the
  // set of roots the client checks the server against.
  void SetUp() override {
    test::WriteFile(root_ / "machine.ini", "[Machine]\nName=ADMIN\nDomain=CORP\n[Domains]\nCORP = corp.test 127.0.0.1:" +
                                               std::to_string(server_.port()) + "\n");
    std::filesystem::create_directories(root_ / "certs");
    test::WriteFile(root_ / "certs" / "roots.pem", server_.CaCertificate());
  }
  // Opens the root DSE as the user.
  HRESULT OpenAs(const char16_t* user, const char16_t* domain, const char16_t* password) {
    HANDLE token = nullptr;
    EXPECT_TRUE(LogonUserW(user, domain, password, LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token));
    EXPECT_TRUE(ImpersonateLoggedOnUser(token));
    std::unique_ptr<IADs> o;
    HRESULT hr = ADsOpenObject(u"LDAP://CORP/RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &o);
    RevertToSelf();
    CloseHandle(token);
    return hr;
  }
  test::ScopedMachineRoot root_;
  test::DirectoryServer server_{"DC=corp,DC=test", kCorpEntries, kCorpRootDse, true, true};
};

TEST_F(ImpersonatedBind, BindsAfterAVerifiedStartTls) {
  // Both the domain-and-name form and the user@dns form bind. A wrong password and an unknown user
  // fail with the same code.
  EXPECT_EQ(OpenAs(u"admin", u"CORP", u"secret"), S_OK);
  EXPECT_EQ(OpenAs(u"admin@corp.test", nullptr, u"secret"), S_OK);
  EXPECT_EQ(OpenAs(u"admin", u"CORP", u"wrong"), static_cast<HRESULT>(0x8007052Eu));
  EXPECT_EQ(OpenAs(u"nobody", u"CORP", u"secret"), static_cast<HRESULT>(0x8007052Eu));
  // A domain the machine does not know gives only the down-level name,
  // which this directory does not take.
  EXPECT_EQ(OpenAs(u"admin", u"ELSEWHERE", u"secret"), static_cast<HRESULT>(0x8007052Eu));
}

// Replacing the roots after SetUp means the certificate check fails, and the open then stops with
// HRESULT_SERVER_NOT_OPERATIONAL.
TEST_F(ImpersonatedBind, AnUntrustedCertificateGetsNoPassword) {
  test::WriteFile(root_ / "certs" / "roots.pem", server_.OtherCaCertificate());
  EXPECT_EQ(OpenAs(u"admin", u"CORP", u"secret"), HRESULT_SERVER_NOT_OPERATIONAL);
}

// Paged searches and one-level enumerators on a domain with 250 computers
// in one OU and a nested OU.
std::string BulkEntries() {
  // 250 computers, B1 to B250, sit directly under OU=Bulk, and IN1 sits one level deeper, so a
  // subtree search for computers matches 251 entries.
  std::string ldif =
      "dn: DC=bulk,DC=test\nobjectClass: domain\ndc: bulk\n\n"
      "dn: OU=Bulk,DC=bulk,DC=test\nobjectClass: organizationalUnit\nou: Bulk\n\n"
      "dn: OU=Inner,OU=Bulk,DC=bulk,DC=test\nobjectClass: organizationalUnit\nou: Inner\n\n"
      "dn: CN=IN1,OU=Inner,OU=Bulk,DC=bulk,DC=test\nobjectClass: computer\ncn: IN1\n\n";
  // Each computer entry is followed by an empty line, which separates the LDIF records.
  for (int i = 1; i <= 250; ++i)
    ldif += "dn: CN=B" + std::to_string(i) + ",OU=Bulk,DC=bulk,DC=test\nobjectClass: computer\ncn: B" +
            std::to_string(i) + "\nuserAccountControl: 4096\n\n";
  return ldif;
}

class DirectorySearches : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(root_ / "machine.ini", "[Machine]\nName=ADMIN\n[Domains]\nBULK = bulk.test 127.0.0.1:" +
                                               std::to_string(server_.port()) + "\n");
    // An ASSERT failing in SetUp ends the test before its body runs, so every test can rely on
    // bulk_ and search_.
    ASSERT_EQ(ADsOpenObject(u"LDAP://BULK/OU=Bulk,DC=bulk,DC=test", nullptr, nullptr, 0, &bulk_), S_OK);
    ASSERT_EQ(bulk_->QueryDirectorySearch(&search_), S_OK);
  }
  // Searches the whole subtree below OU=Bulk without caching results, in pages of pageSize, and
  // asks for Name and userAccountControl only.
  HRESULT Execute(LONGLONG pageSize, const char16_t* filter, ADS_SEARCH_HANDLE* handle) {
    ADS_SEARCHPREF_INFO prefs[] = {{ADS_SEARCHPREF_SEARCH_SCOPE, ADS_SCOPE_SUBTREE, 0},
                                   {ADS_SEARCHPREF_CACHE_RESULTS, 0, 0},
                                   {ADS_SEARCHPREF_PAGESIZE, pageSize, 0}};
    EXPECT_EQ(search_->SetSearchPreference(prefs, 3), S_OK);
    const LPCWSTR attributes[] = {u"Name", u"userAccountControl"};
    return search_->ExecuteSearch(filter, attributes, 2, handle);
  }
  test::ScopedMachineRoot root_;
  test::DirectoryServer server_{"DC=bulk,DC=test", BulkEntries(), "defaultNamingContext: DC=bulk,DC=test\n"};
  std::unique_ptr<IADs> bulk_;
  IDirectorySearch* search_ = nullptr;
};

DWORD LastDirectoryError() {
  // Preset to 99 so a call that writes nothing cannot pass as a 0 result.
  DWORD e = 99;
  EXPECT_EQ(ADsGetLastError(&e, nullptr, 0, nullptr, 0), S_OK);
  return e;
}

TEST_F(DirectorySearches, PagesEndWithMoreDataAndTheLastWithNone) {
  ResetDirectorySearchStatistics();
  ADS_SEARCH_HANDLE handle = nullptr;
  ASSERT_EQ(Execute(100, u"(objectClass=computer)", &handle), S_OK);
  // The count starts at one page. A NOMORE_ROWS with ERROR_MORE_DATA only closes the current page
  // and opens the next; a NOMORE_ROWS with error 0 is the real end.
  std::vector<int> pageRows{0};
  std::set<std::u16string> names;
  for (;;) {
    HRESULT hr = search_->GetNextRow(handle);
    if (hr == S_ADS_NOMORE_ROWS && LastDirectoryError() == ERROR_MORE_DATA) {
      pageRows.push_back(0);
      continue;
    }
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_ADS_NOMORE_ROWS);
      EXPECT_EQ(LastDirectoryError(), 0u);
      break;
    }
    ++pageRows.back();
    ADS_SEARCH_COLUMN name;
    ASSERT_EQ(search_->GetColumn(handle, u"Name", &name), S_OK);
    names.insert(Utf8ToUtf16(name.pADsValues.at(0)));
    ADS_SEARCH_COLUMN absent;
    // dNSHostName was not among the requested attributes, so it is not a column of the row.
    EXPECT_EQ(search_->GetColumn(handle, u"dNSHostName", &absent), E_ADS_COLUMN_NOT_SET);
  }
  // 251 matches in pages of 100 split as 100, 100 and 51, so three pages are counted in the
  // statistics.
  EXPECT_EQ(pageRows, (std::vector<int>{100, 100, 51}));
  EXPECT_EQ(names.size(), 251u);
  EXPECT_TRUE(names.count(u"IN1") && names.count(u"B250"));
  // After the end it stays at the end.
  EXPECT_EQ(search_->GetNextRow(handle), S_ADS_NOMORE_ROWS);
  EXPECT_EQ(search_->CloseSearchHandle(handle), S_OK);
  auto stats = GetDirectorySearchStatistics();
  EXPECT_EQ(stats.pages, 3u);
  EXPECT_EQ(stats.rows, 251u);
  EXPECT_EQ(stats.mostRowsOfOnePage, 100u);
}

TEST_F(DirectorySearches, ASearchClosedAfterOneRowAndFailedSearches) {
  // One row read, the rest abandoned; the connection serves the next search.
  ResetDirectorySearchStatistics();
  ADS_SEARCH_HANDLE handle = nullptr;
  ASSERT_EQ(Execute(100, u"(objectClass=computer)", &handle), S_OK);
  EXPECT_EQ(search_->GetNextRow(handle), S_OK);
  EXPECT_EQ(search_->CloseSearchHandle(handle), S_OK);
  ASSERT_EQ(Execute(100, u"(cn=B7)", &handle), S_OK);
  EXPECT_EQ(search_->GetNextRow(handle), S_OK);
  EXPECT_EQ(search_->GetNextRow(handle), S_ADS_NOMORE_ROWS);
  EXPECT_EQ(LastDirectoryError(), 0u);
  search_->CloseSearchHandle(handle);
  // The largest search counted is 1, so the first search, closed after one row, counts only the
  // row it returned.
  EXPECT_EQ(GetDirectorySearchStatistics().mostRowsOfOneSearch, 1u);

  // No match: the end at once. A malformed filter fails.
  ASSERT_EQ(Execute(100, u"(cn=NOSUCH)", &handle), S_OK);
  EXPECT_EQ(search_->GetNextRow(handle), S_ADS_NOMORE_ROWS);
  search_->CloseSearchHandle(handle);
  // A malformed filter may be refused when the search is run or only at the first row; either way
  // it must fail.
  HRESULT bad = Execute(100, u"(cn=", &handle);
  if (SUCCEEDED(bad)) {
    EXPECT_TRUE(FAILED(search_->GetNextRow(handle)));
    search_->CloseSearchHandle(handle);
  }
  ADS_SEARCHPREF_INFO wrongScope{ADS_SEARCHPREF_SEARCH_SCOPE, 7, 0};
  // Scope 7 is out of range: the call fails with E_INVALIDARG and marks the bad preference through
  // its dwStatus.
  EXPECT_EQ(search_->SetSearchPreference(&wrongScope, 1), E_INVALIDARG);
  EXPECT_EQ(wrongScope.dwStatus, 1u);
}

TEST_F(DirectorySearches, TheEnumeratorGivesOneLevelWithPropertiesAndClasses) {
  IADsContainer* container = nullptr;
  ASSERT_EQ(bulk_->QueryContainer(&container), S_OK);
  std::unique_ptr<IADsEnumerator> enumerator;
  ASSERT_EQ(ADsBuildEnumerator(container, &enumerator), S_OK);
  std::vector<std::unique_ptr<IADs>> children;
  ULONG fetched = 0;
  // Fetched children are appended to the vector. Asking for 1000 when only 250 remain returns
  // S_FALSE with the count actually fetched.
  EXPECT_EQ(ADsEnumerateNext(enumerator.get(), 1, &children, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(ADsEnumerateNext(enumerator.get(), 1000, &children, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 250u);
  // The enumeration covers one level only, so IN1, under OU=Inner, is not among the children.
  ASSERT_EQ(children.size(), 251u);  // Inner and 250 computers, not IN1
  std::map<std::u16string, std::u16string> classes;
  for (auto& child : children) {
    std::u16string name, className;
    ASSERT_EQ(child->get_Name(&name), S_OK);
    ASSERT_EQ(child->get_Class(&className), S_OK);
    classes[name] = className;
  }
  EXPECT_EQ(classes[u"Inner"], u"organizationalUnit");
  EXPECT_EQ(classes[u"B1"], u"computer");
  EXPECT_FALSE(classes.count(u"IN1"));
  // Once exhausted, the enumerator keeps answering S_FALSE with nothing fetched.
  EXPECT_EQ(ADsEnumerateNext(enumerator.get(), 1, &children, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // A child searches its own subtree on the shared connection while its
  // parent's enumeration is still open.
  ASSERT_EQ(ADsBuildEnumerator(container, &enumerator), S_OK);
  children.clear();
  // inner points at the object, not at the vector slot, so it stays valid while later fetches grow
  // the vector.
  IADs* inner = nullptr;
  while (!inner && ADsEnumerateNext(enumerator.get(), 1, &children, &fetched) == S_OK) {
    std::u16string name;
    children.back()->get_Name(&name);
    if (name == u"Inner") inner = children.back().get();
  }
  ASSERT_NE(inner, nullptr);
  IDirectorySearch* innerSearch = nullptr;
  ASSERT_EQ(inner->QueryDirectorySearch(&innerSearch), S_OK);
  ADS_SEARCH_HANDLE handle = nullptr;
  const LPCWSTR attributes[] = {u"Name"};
  // No preferences are set on this search, and the only computer it finds below Inner is IN1.
  ASSERT_EQ(innerSearch->ExecuteSearch(u"(objectClass=computer)", attributes, 1, &handle), S_OK);
  ASSERT_EQ(innerSearch->GetNextRow(handle), S_OK);
  ADS_SEARCH_COLUMN name;
  // The column was requested as Name, but it is found as name, so column names ignore case.
  ASSERT_EQ(innerSearch->GetColumn(handle, u"name", &name), S_OK);
  EXPECT_EQ(name.pADsValues, std::vector<std::string>{"IN1"});
  innerSearch->CloseSearchHandle(handle);
  ULONG rest = 0;
  EXPECT_EQ(ADsEnumerateNext(enumerator.get(), 1000, &children, &rest), S_FALSE);
  // The count after the child's search shows the enumeration resumed where it had stopped, with
  // nothing lost or repeated.
  EXPECT_EQ(children.size(), 251u);  // the enumeration went on where it was
}

}  // namespace
