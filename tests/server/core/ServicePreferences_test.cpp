// The preferences of the running service through a client: a text that the
// settings file cannot hold is refused where it enters, and what was stored
// before survives a restart.
#include <gtest/gtest.h>

#include "FakeClientProcess.h"
#include "ServerTestSupport.h"

using namespace servertest;
using fakeclient::TFakeClientProcess;

namespace {

class ServicePreferences : public ServerServiceTest {
 protected:
  // Runs one client script to its end; its output.
  std::string RunClient(const std::string& Script) {
    TFakeClientProcess client(FAKE_CLIENT, net.folder() / ("client" + std::to_string(++clients) + ".out"));
    EXPECT_TRUE(client.Started());
    client.Send(Script);
    EXPECT_EQ(client.Finish(), 0) << client.Output();
    return client.Output();
  }
  // The reply line of GetValues: every group's payload.
  std::string Values() {
    const std::string out = RunClient("connect\ncall GetPreferencesManager GetValues\n");
    const std::size_t at = out.find("reply GetValues ");
    EXPECT_NE(at, std::string::npos) << out;
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  }
  int clients = 0;
};

TEST_F(ServicePreferences, AControlCharacterIsRefusedAndTheOtherSettingsSurviveARestart) {
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  const std::string stored = RunClient(
      "connect\nprefs-set \"Mailbox Configuration\" MailServer mail.corp.test Port 2525\n"
      "prefs-set \"Enumeration Type\" EnumType 1\n");
  int accepted = 0;
  for (std::size_t at = stored.find("reply SetValues 0x00000000"); at != std::string::npos;
       at = stored.find("reply SetValues 0x00000000", at + 1))
    ++accepted;
  ASSERT_EQ(accepted, 2) << stored;
  const std::string before = Values();
  ASSERT_FALSE(before.empty());

  // The refused payload changes nothing, not even the group's other values.
  const std::string refused = RunClient(
      "connect\nprefs-set \"Mailbox Configuration\" MailServer \"mail\x01.corp.test\" Port 26\n");
  EXPECT_NE(refused.find("reply SetValues 0x8004A003"), std::string::npos) << refused;
  EXPECT_EQ(Values(), before);

  StopAndWait();
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Values(), before);
  EXPECT_EQ(SettingsValue(net, "MailServer"), "mail.corp.test");
  EXPECT_TRUE(ReadEventLog(net).empty()) << "the settings file loaded without a warning";
}

}  // namespace
