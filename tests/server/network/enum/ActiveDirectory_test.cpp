// A real Active Directory domain: Samba's domain controller
// (TestDomainController.h), provisioned once for this test binary. DUSK holds
// computers in two OUs (one with a nested OU), a disabled computer, an OU
// without computers, and the accounts alice, bob and carol in OU People,
// whose CNs are their full names. Logons of the directory client against it,
// and the enumeration through a running server (inventory-probe on a
// simulated ADMIN's bus) with a fake client answering the credential
// questions.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EnumFixture.h"
#include "ServerEnumFixture.h"
#include "StringUtils_Unit.h"
#include "TestDomainController.h"
#include "win/Directory.h"
#include "win/Logon.h"

using namespace enum_test;

namespace {

struct TDomain {
  test::DomainController Dc{"DUSK", "dusk.test"};
  // Passwords of this run: alice logs on, bob is given wrong passwords,
  // carol shows what one wrong password costs.
  std::string AlicePassword, BobPassword, CarolPassword;
};
TDomain* Domain = nullptr;

std::string Account(const std::string& Cn, const std::string& Login, const std::string& Password) {
  const std::string nc = Domain->Dc.NamingContext();
  return "dn: CN=" + Cn + ",OU=People," + nc + "\nobjectClass: user\nsAMAccountName: " + Login +
         "\nuserPrincipalName: " + Login + "@dusk.test\nunicodePwd:: " +
         Base64(test::DomainController::UnicodePwdBytes(Password)) + "\nuserAccountControl: 512\n\n";
}

std::string Computer(const std::string& Name, const std::string& Parent, int Control) {
  std::string lower = Name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "dn: CN=" + Name + "," + Parent + "\nobjectClass: computer\nsAMAccountName: " + Name +
         "$\nuserAccountControl: " + std::to_string(Control) + "\ndNSHostName: " + lower + ".dusk.test\n\n";
}

std::string Unit(const std::string& Name, const std::string& Parent) {
  return "dn: OU=" + Name + "," + Parent + "\nobjectClass: organizationalUnit\n\n";
}

// Sales with PC21 and the disabled PC22, Sales/Laptops with PC23, Plant
// with PC31, Empty, People with the accounts; five wrong passwords lock an
// account out.
std::string DomainEntries() {
  const std::string nc = Domain->Dc.NamingContext(), sales = "OU=Sales," + nc;
  return Unit("Sales", nc) + Computer("PC21", sales, 4096) + Computer("PC22", sales, 4098) + Unit("Laptops", sales) +
         Computer("PC23", "OU=Laptops," + sales, 4096) + Unit("Plant", nc) + Computer("PC31", "OU=Plant," + nc, 4096) +
         Unit("Empty", nc) + Unit("People", nc) + Account("Alice Smith", "alice", Domain->AlicePassword) +
         Account("Bob Jones", "bob", Domain->BobPassword) + Account("Carol White", "carol", Domain->CarolPassword) +
         "dn: " + nc + "\nchangetype: modify\nreplace: lockoutThreshold\nlockoutThreshold: 5\n-\n\n";
}

class DomainEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the domain controller's port 389 needs root";
    try {
      Domain = new TDomain;
      Domain->AlicePassword = "Alice-" + std::to_string(::getpid()) + "-Pw!";
      Domain->BobPassword = "Bob-" + std::to_string(::getpid()) + "-Pw!";
      Domain->CarolPassword = "Carol-" + std::to_string(::getpid()) + "-Pw!";
      Domain->Dc.Apply(DomainEntries());
    } catch (const std::exception& e) {
      delete Domain;
      Domain = nullptr;
      GTEST_FAIL() << e.what();
    }
  }
  void TearDown() override {
    delete Domain;
    Domain = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new DomainEnvironment);

// ---------------------------------------------------------------------------
// Logons of the directory client.

class DomainLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Domain) GTEST_SKIP() << "no domain controller";
    test::WriteFile(root_ / "machine.ini",
                    "[Machine]\nName=ADMIN\nDomain=DUSK\n[Domains]\nDUSK = dusk.test " + Domain->Dc.Address() + "\n");
    std::filesystem::create_directories(root_ / "certs");
    test::WriteFile(root_ / "certs" / "roots.pem", Domain->Dc.CaCertificate());
  }
  // Opens the domain's object as the user.
  static HRESULT OpenAs(const char16_t* User, const char16_t* DomainName, const std::string& Password) {
    const std::u16string password(Password.begin(), Password.end());
    HANDLE token = nullptr;
    EXPECT_TRUE(
        LogonUserW(User, DomainName, password.c_str(), LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token));
    EXPECT_TRUE(ImpersonateLoggedOnUser(token));
    std::unique_ptr<IADs> domain;
    HRESULT hr = ADsOpenObject(u"LDAP://DUSK", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, &domain);
    RevertToSelf();
    CloseHandle(token);
    return hr;
  }
  test::ScopedMachineRoot root_;
};

TEST_F(DomainLogon, AnAccountLogsOnByItsLogonNameWhateverItsCn) {
  struct Case {
    const char16_t* user;
    const char16_t* domain;
    std::string password;
    HRESULT expected;
  } cases[] = {
      {u"alice", u"DUSK", Domain->AlicePassword, S_OK},
      {u"alice", u"dusk.test", Domain->AlicePassword, S_OK},
      {u"alice@dusk.test", nullptr, Domain->AlicePassword, S_OK},
      {u"ALICE", u"dusk", Domain->AlicePassword, S_OK},
      {u"bob", u"DUSK", Domain->AlicePassword, static_cast<HRESULT>(0x8007052Eu)},
      {u"nobody", u"DUSK", Domain->AlicePassword, static_cast<HRESULT>(0x8007052Eu)},
      {u"Alice Smith", u"DUSK", Domain->AlicePassword, static_cast<HRESULT>(0x8007052Eu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user, c.user + std::char_traits<char16_t>::length(c.user)));
    EXPECT_EQ(OpenAs(c.user, c.domain, c.password), c.expected);
  }
  // Without an account, the domain controller wants a bind first.
  std::unique_ptr<IADs> domain;
  EXPECT_EQ(ADsOpenObject(u"LDAP://DUSK", nullptr, nullptr, 0, &domain), static_cast<HRESULT>(0x80072020u));
}

TEST_F(DomainLogon, AnUntrustedCertificateGetsNoPassword) {
  test::WriteFile(root_ / "certs" / "roots.pem", Domain->Dc.OtherCaCertificate());
  EXPECT_EQ(OpenAs(u"alice", u"DUSK", Domain->AlicePassword), HRESULT_SERVER_NOT_OPERATIONAL);
}

// A wrong password is refused with the invalid-credentials text, after one
// bind: it counts once against the lockout.
TEST_F(DomainLogon, AWrongPasswordCountsOnce) {
  const HRESULT refused = OpenAs(u"carol", u"DUSK", "Wrong-Pw-1");
  EXPECT_EQ(SysErrorText(static_cast<std::uint32_t>(refused)),
            "The user name or password is incorrect. Error Code: 0x8007052E.");
  std::string output;
  EXPECT_EQ(Domain->Dc.AsAdministrator("ldapsearch", {"-LLL", "-b", "CN=Carol White,OU=People," +
                                                                        Domain->Dc.NamingContext(),
                                                      "-s", "base", "badPwdCount"},
                                       &output),
            0)
      << output;
  EXPECT_NE(output.find("badPwdCount: 1\n"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// The enumeration through the server.

// The fields of a probe row line: row "a" NULL "b c" ...
std::vector<std::string> RowFields(const std::string& Line) {
  std::vector<std::string> fields;
  for (std::size_t at = Line.find(' '); at != std::string::npos && at + 1 < Line.size();) {
    ++at;
    if (Line[at] == '"') {
      const std::size_t end = Line.find('"', at + 1);
      fields.push_back(Line.substr(at + 1, end - at - 1));
      at = Line.find(' ', end);
    } else {
      const std::size_t end = Line.find(' ', at);
      fields.push_back(Line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
  }
  return fields;
}

class DomainThroughServer : public ::testing::Test, protected TServerWithClient {
 protected:
  static void SetUpTestSuite() {
    if (!Domain) return;
    ::signal(SIGPIPE, SIG_IGN);
    Network = new test::SimNetwork("[domain DUSK]\ndns = dusk.test\nldap = " + Domain->Dc.Address() +
                                       ":389\n\n[machine ADMIN]\naddress = {net}.10\ndomain = DUSK\n",
                                   false);
    test::WriteFile(Network->Root("ADMIN") / "certs" / "roots.pem", Domain->Dc.CaCertificate());
    std::string output;
    if (Network->Simnet({"up"}, &output) != 0) throw std::runtime_error("simnet up: " + output);
  }
  static void TearDownTestSuite() {
    delete Network;
    Network = nullptr;
  }

  void SetUp() override {
    if (!Domain) GTEST_SKIP() << "no domain controller";
    ::setenv("DUSKLANE_MACHINE_ROOT", Network->Root("ADMIN").c_str(), 1);
    Start();
  }
  void TearDown() override { Stop(); }

  // Every entry below the network root as "path dns", names joined by "/".
  std::set<std::string> Inventory() {
    struct Row {
      std::string parent, name, dns;
    };
    std::map<std::string, Row> rows;
    for (const std::string& Line : Probe->Ok("rows entries")) {
      const std::vector<std::string> f = RowFields(Line);
      if (Line.rfind("row ", 0) == 0 && f.size() > 3) rows[f[0]] = Row{f[1], f[2], f[3]};
    }
    // The network root is the entry without a parent among them.
    auto isRoot = [&rows](const Row& row) { return rows.find(row.parent) == rows.end(); };
    std::set<std::string> paths;
    for (const auto& [id, row] : rows) {
      if (isRoot(row)) continue;
      std::string path = row.name;
      for (auto up = rows.find(row.parent); !isRoot(up->second); up = rows.find(up->second.parent))
        path = up->second.name + "/" + path;
      paths.insert(path + (row.dns == "NULL" ? "" : " " + row.dns));
    }
    return paths;
  }

  static inline test::SimNetwork* Network = nullptr;
};

// alice, whose CN is "Alice Smith" and who lives in an OU, is asked for
// once and sees the domain in its structure: the OUs that hold computers and
// the enabled computers, the domain controller among them.
TEST_F(DomainThroughServer, AnAccountWhoseCnIsItsFullNameEnumeratesTheDomain) {
  Client->Send(std::string("answer ") + kAsk + " AUserName=alice APassword=" + Domain->AlicePassword +
               " isApplied=1");
  Enumerate("DUSK");
  EXPECT_EQ(Client->Take(kAsk), (bus_test::Lines{R"("dusk.test" "")"}));
  EXPECT_EQ(Inventory(), (std::set<std::string>{"DUSK dusk.test", "DUSK/Domain Controllers",
                                                "DUSK/Domain Controllers/DC1 DC1.dusk.test", "DUSK/Plant",
                                                "DUSK/Plant/PC31 pc31.dusk.test", "DUSK/Sales",
                                                "DUSK/Sales/Laptops", "DUSK/Sales/Laptops/PC23 pc23.dusk.test",
                                                "DUSK/Sales/PC21 pc21.dusk.test"}));
  Probe->Ok("tick");
  const std::vector<std::string> Log = Probe->Ok("applog");
  for (const std::string& Line : Log) EXPECT_EQ(Line.find("could not be enumerated"), std::string::npos) << Line;
}

// Three wrong passwords are three refused binds: three questions, then the
// scan goes on without an account, which the domain controller refuses
// with its operations error; nothing is entered.
TEST_F(DomainThroughServer, ThreeWrongPasswordsEndInTheDomainControllersRefusal) {
  for (const char* Password : {"Wrong-1", "Wrong-2", "Wrong-3"})
    Client->Send(std::string("answer-next ") + kAsk + " AUserName=bob APassword=" + Password + " isApplied=1");
  Enumerate("DUSK");
  EXPECT_EQ(Client->Take(kAsk),
            (bus_test::Lines{R"("dusk.test" "")", R"("dusk.test" "bob")", R"("dusk.test" "bob")"}));
  Probe->Ok("tick");
  const std::vector<std::string> Log = Probe->Ok("applog");
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[1].rfind("applog   2 \"Enumerate 'DUSK' group\" 2 \"The 'DUSK' Group could not be enumerated via "
                         "Active Directory. An operations error occurred. Error Code: 0x80072020.",
                         0),
            0u)
      << Log[1];
  EXPECT_EQ(Inventory(), (std::set<std::string>{"DUSK dusk.test"}));
}

}  // namespace
