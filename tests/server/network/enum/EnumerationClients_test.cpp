// Enumeration started by a client through the operations object of a
// running server (inventory-probe on ADMIN's bus), against a directory that
// wants authentication: the credential questions go to a fake client, which
// answers them by its script.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "EnumFixture.h"
#include "ServerEnumFixture.h"

using namespace enum_test;

namespace {

// CORP is served only by the copy that wants authentication over TLS.
std::string AuthcNetworkDescription(const TDirectories& D) {
  return "[domain CORP]\ndns = corp.test\nldap = 127.0.0.1:" + std::to_string(D.CorpAuthc.port()) +
         "\n\n[domain CHILD]\ndns = child.corp.test\nldap = 127.0.0.1:" + std::to_string(D.Child.port()) +
         "\n\n[machine ADMIN]\naddress = {net}.10\ndomain = CORP\n";
}

class EnumerationClients : public ::testing::Test, protected TServerWithClient {
 protected:
  static void SetUpTestSuite() {
    // A program that ended fails the test instead of ending it.
    ::signal(SIGPIPE, SIG_IGN);
    StartDirectoryNetwork(Directories, Network, AuthcNetworkDescription, [](test::SimNetwork& Net) {
      // ADMIN trusts the test CA.
      test::WriteFile(Net.Root("ADMIN") / "certs" / "roots.pem", Directories->CorpAuthc.CaCertificate());
    });
  }
  static void TearDownTestSuite() { StopDirectoryNetwork(Directories, Network); }

  void SetUp() override { StartServer(); }
  void TearDown() override { Stop(); }

  void StartServer() {
    ::setenv("DUSKLANE_MACHINE_ROOT", Network->Root("ADMIN").c_str(), 1);
    Start();
  }
  void EnumerateCorp() { Enumerate("CORP"); }

  // The first row of the probe's table that holds Text, or "".
  std::string Row(const std::string& Table, const std::string& Text) {
    for (const std::string& Line : Probe->Ok("rows " + Table))
      if (Line.find(Text) != std::string::npos) return Line;
    return "";
  }

  static inline TDirectories* Directories = nullptr;
  static inline test::SimNetwork* Network = nullptr;
};

// The third answer is never tried: were it the right one, a fourth attempt
// would enter CORP's machines.
TEST_F(EnumerationClients, ThreeRefusalsAreThreePromptsAndNoFourthAttempt) {
  for (const std::string Third : {"wrong3", "secret"}) {
    SCOPED_TRACE(Third);
    if (Third == "secret") {
      Stop();
      StartServer();
    }
    for (const std::string& Password : {std::string("wrong1"), std::string("wrong2"), Third})
      Client->Send(std::string("answer-next ") + kAsk + " AUserName=admin APassword=" + Password + " isApplied=1");
    EnumerateCorp();
    // Each later question offers the name entered before.
    EXPECT_EQ(Client->Take(kAsk),
              (bus_test::Lines{R"("corp.test" "")", R"("corp.test" "admin")", R"("corp.test" "admin")"}));
    // The scan then went on without credentials and failed; nothing was
    // entered or saved.
    Probe->Ok("tick");
    const std::vector<std::string> Log = Probe->Ok("applog");
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[1].rfind("applog   2 \"Enumerate 'CORP' group\" 2 \"The 'CORP' Group could not be enumerated via "
                           "Active Directory. An operations error occurred. Error Code: 0x80072020.",
                           0),
              0u)
        << Log[1];
    EXPECT_EQ(Row("entries", "\"PC21\""), "");
    EXPECT_EQ(Probe->One("find-credentials Network/CORP"), "credentials none");
  }
}

TEST_F(EnumerationClients, TheRightAnswerWithSaveServesTheRunAndIsStoredOnCorp) {
  Client->Send(std::string("answer ") + kAsk + " AUserName=admin APassword=secret ASaveCredentials=1 isApplied=1");
  EnumerateCorp();
  EXPECT_EQ(Client->Take(kAsk), (bus_test::Lines{R"("corp.test" "")"}));
  EXPECT_NE(Probe->One("show Network/CORP/Sales/PC21").find("name=\"PC21\" dns=\"pc21.corp.test\""), std::string::npos);
  EXPECT_EQ(Row("entries", "\"PC22\""), "");
  // The save is a command of its own on the operations manager: CORP's row
  // gets the name and the scrambled password.
  std::string Corp;
  for (int i = 0; i < 400 && Corp.find("\"admin\"") == std::string::npos; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Corp = Row("entries", R"("CORP" "corp.test")");
  }
  EXPECT_NE(Corp.find("\"admin\""), std::string::npos) << Corp;
  EXPECT_EQ(Corp.find("\"secret\""), std::string::npos) << Corp;
  EXPECT_EQ(Probe->One("find-credentials Network/CORP/Sales/PC21"), R"(credentials "admin@corp.test" "secret")");

  // A second run in the same server run asks nobody.
  EnumerateCorp();
  EXPECT_TRUE(Client->Take(kAsk).empty());
}

}  // namespace
