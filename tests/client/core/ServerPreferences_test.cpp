// The client's preferences manager against Tarnhub.exe as ADMIN's service:
// the server's groups come with the connection, go back in one call when a
// save changes them, and are greyed while disconnected.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ClientCoreTestSupport.h"
#include "ClientConnection.h"
#include "FakeClientProcess.h"
#include "TClientPreferencesManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"

namespace fs = std::filesystem;

namespace {

class ServerPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(admin.Control("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    prefs = ClientPreferencesManager();
    // With the manager as a state listener, connecting enables the server groups and disconnecting
    // disables them. It is removed before the application is freed.
    app->Controller->AddStateListener(prefs);
  }
  void TearDown() override {
    app->Controller->RemoveStateListener(prefs);
    FreeApplication();
  }
  void Connect() {
    ConnectClientToServer();
    // The WOL group turning enabled is the sign that the server's values have arrived.
    ASSERT_TRUE(
        clienttest::WaitUntil([&] { return prefs->GetGroup(QStringLiteral("WOL Configuration"))->GetEnabled(); }));
  }
  TPrefParameter* Param(const char* Group, const char* Name) {
    return prefs->GetParameter(QString::fromLatin1(Group), QString::fromLatin1(Name));
  }
  // The server's settings file.
  std::string ServerFile() {
    // Reads the server's settings file from ADMIN's drive tree. An empty read is reported but not
    // fatal.
    const std::string bytes = test::ReadFile(admin.net.Root("ADMIN") / "drives" / "C" / "ProgramData" / "Quorlin" /
                                             "Dusklane" / "v5" / "ServerAppRegistry.xml");
    EXPECT_FALSE(bytes.empty());
    // UTF-16LE.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2).toStdString();
  }
  // A fake client's script; its output once "Until" shows.
  std::string FakeClient(const std::string& Script, const std::string& Until) {
    // Runs the script, waits until Until shows in the output, ends the process and returns
    // everything it wrote.
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, output.path() / "fake.out");
    fake.Send(Script);
    EXPECT_TRUE(fake.WaitFor(Until)) << fake.Output();
    fake.Finish();
    return fake.Output();
  }
  // The server's values as a fake client reads them with GetValues, set
  // into the client's groups (unsaved).
  void ReadServerValues() {
    const std::string out = FakeClient("connect\nopen\ncall GetPreferencesManager GetValues\n", "reply GetValues");
    // The reply carries result code 0x00000000 followed by the value stream in hex. A failed call
    // or a missing reply fails the assertion.
    const QRegularExpression reply(QStringLiteral("reply GetValues 0x00000000 ([0-9A-F]+)"));
    const QRegularExpressionMatch match = reply.match(QString::fromStdString(out));
    ASSERT_TRUE(match.hasMatch()) << out;
    TOleSerializationStream stream;
    stream.LoadFromVariant(QVariant(QByteArray::fromHex(match.captured(1).toLatin1())));
    TPreferenceGroupList read;
    TPrefGroupsOLESerializer::DeserializeGroups(stream, read);
  }

  clienttest::OnAdmin admin;
  test::TempFolder output{"dusklane-prefs"};
  TDusklaneApplication* app = nullptr;
  TClientPreferencesManager* prefs = nullptr;
};

TEST_F(ServerPreferences, ConnectingLoadsTheServersValuesAndASaveSendsTheChangedGroups) {
  // The server gets UDPPort 7 before the client connects. The client's group stays disabled until
  // then.
  FakeClient("connect\nopen\nprefs-set \"WOL Configuration\" UDPPort 7\n", "reply SetValues");
  EXPECT_FALSE(prefs->GetGroup(QStringLiteral("WOL Configuration"))->GetEnabled());
  Connect();
  EXPECT_EQ(Param("WOL Configuration", "UDPPort")->GetCurrent().AsInteger(), 7);
  // Values loaded from the server are not counted as a change.
  EXPECT_FALSE(prefs->GetGroup(QStringLiteral("WOL Configuration"))->IsModified());

  Param("WOL Configuration", "UDPPort")->SetAsInteger(4009);
  Param("Email Notifications", "EnableNotifications")->SetAsBoolean(true);
  Param("Mailbox Configuration", "SendTo")->SetAsString(QStringLiteral("ops@example.test"));
  Param("System Tray", "ShowIcon")->SetAsBoolean(false);
  // Only the port and address are looked for in the server's file after the save.
  prefs->Save();
  const std::string file = ServerFile();
  EXPECT_NE(file.find("4009"), std::string::npos);
  EXPECT_NE(file.find("ops@example.test"), std::string::npos);

  // These edits are not saved, so the values read back afterwards must still be the saved ones.
  Param("WOL Configuration", "UDPPort")->SetAsInteger(9);
  Param("Email Notifications", "EnableNotifications")->SetAsBoolean(false);
  Param("Mailbox Configuration", "SendTo")->SetAsString(QString());
  ReadServerValues();
  EXPECT_EQ(Param("WOL Configuration", "UDPPort")->GetCurrent().AsInteger(), 4009);
  EXPECT_TRUE(Param("Email Notifications", "EnableNotifications")->GetCurrent().AsBoolean());
  EXPECT_EQ(Param("Mailbox Configuration", "SendTo")->GetCurrent().AsString(), QStringLiteral("ops@example.test"));
}

TEST_F(ServerPreferences, DisconnectedTheServerGroupsAreDisabledAndASaveChangesNothingThere) {
  Connect();
  app->Controller->Disconnect();
  ASSERT_TRUE(
      clienttest::WaitUntil([&] { return !prefs->GetGroup(QStringLiteral("WOL Configuration"))->GetEnabled(); }));
  // After a save while disconnected, the file must stay byte for byte the same, and the group is
  // no longer marked modified.
  const std::string before = ServerFile();
  Param("WOL Configuration", "UDPPort")->SetAsInteger(4010);
  prefs->Save();
  EXPECT_EQ(ServerFile(), before);
  EXPECT_FALSE(prefs->GetGroup(QStringLiteral("WOL Configuration"))->IsModified());
}

}  // namespace
