// The server's credential question during a scan of a directory domain that
// wants a logon (a test slapd over TLS), answered by the client's dialog:
// Tarnhub.exe as ADMIN's service, the client's application object in this
// process, a fake client that starts the scan.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QStringList>

#include <memory>
#include <string>

#include "ClientCoreTestSupport.h"
#include "DialogTestSupport.h"
#include "EnterClientCredentials_Form.h"
#include "FakeClientProcess.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TestCorpDirectory.h"
#include "TestDirectoryServer.h"
#include "TestFolders.h"

using namespace clienttest;

namespace {

const char kService[] = "QuorlinDusklaneControlServer5";

// CORP served only by the copy of the directory that wants a logon over TLS.
class DirectoryCredentials : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartClientProcess();
    Directory = new test::DirectoryServer(enum_test::kCorp, enum_test::CorpEntries(), enum_test::CorpRootDse(), true,
                                          true);
  }
  static void TearDownTestSuite() {
    delete Directory;
    Directory = nullptr;
  }

  // Each case on a network of its own: the server keeps what it saved.
  void SetUp() override {
    Net = std::make_unique<test::SimNetwork>(
        "[domain CORP]\ndns = corp.test\nldap = 127.0.0.1:" + std::to_string(Directory->port()) +
            "\n\n[machine ADMIN]\naddress = {net}.10\ndomain = CORP\naccounts = admin:Secret1:admin\n",
        false);
    // ADMIN trusts the directory's certificate authority.
    test::WriteFile(Net->Root("ADMIN") / "certs" / "roots.pem", Directory->CaCertificate());
    std::string output;
    ASSERT_EQ(Net->Simnet({"up"}, &output), 0) << output;
    const std::filesystem::path folder = test::LayOutProgramFolder(*Net, "ADMIN", {.Service = true, .Without = {}});
    on = std::make_unique<test::OnMachine>(Net->Root("ADMIN"));
    COMClient()->LoadTypeLibrary(QString::fromStdString((folder / "Tarnhub.exe").string()));
    ASSERT_TRUE(Service("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    ASSERT_TRUE(ConnectController(*app->Controller));
    ASSERT_TRUE(WaitUntil([] { return ClientDatabaseManager()->GetCacheDatabase()->IsOpen(); }));
  }
  void TearDown() override {
    if (app) FreeApplication();
    Service("stop");
    on.reset();
    Net.reset();
  }

  bool Service(const std::string& Verb) {
    Net->Simnet({"sc", "ADMIN", Verb, kService});
    const std::string want = Verb == "start" ? "RUNNING" : "STOPPED";
    return WaitUntil([&] {
      std::string output;
      Net->Simnet({"sc", "ADMIN", "query", kService}, &output);
      return output.find(want) != std::string::npos;
    });
  }

  // The directory alone, without address look-ups, then a scan of CORP by
  // name; the fake client ends once the server has taken the scan.
  void ScanCorp() {
    TOleSerializationStream names;
    names.WriteStrings(QStringList{QStringLiteral("CORP")});
    QVariant data;
    names.SaveToVariant(data);
    fakeclient::TFakeClientProcess client(FAKE_CLIENT, Net->folder() / "scan.out");
    ASSERT_TRUE(client.Started());
    client.Send(
        "connect\n"
        "prefs-set \"Enumeration Type\" EnumType 0\n"
        "prefs-set \"MAC Retrieving Methods\" ScanViaARP 0 ScanViaNetBIOS 0 ScanViaWinAPI 0 ScanViaWMI 0\n"
        "call GetOperationsManager CMD_EnumerateNetwork ay:" +
        data.toByteArray().toHex().toStdString() + "\n");
    ASSERT_TRUE(WaitUntil([&] { return client.WaitFor("reply CMD_EnumerateNetwork", 1, 0); })) << client.Output();
  }

  // The entries mirror's node named Name, or none.
  static const TServerAbstractNetEntry* Entry(const QString& Name) {
    const TServerModelContainer* nodes = TClientNetworkManager::Instance()->EntriesSink()->GetContainer();
    for (int i = 0; i < nodes->GetCount(); ++i)
      if (const auto* entry = dynamic_cast<const TServerAbstractNetEntry*>(nodes->GetNode(i)))
        if (entry->Name == Name) return entry;
    return nullptr;
  }
  // The server log mirror's messages of Operation.
  static QStringList ServerLog(const QString& Operation) {
    const TServerModelContainer* nodes = ClientLogManager()->GetServerLogSink()->GetContainer();
    QStringList messages;
    for (int i = 0; i < nodes->GetCount(); ++i)
      if (const auto* entry = dynamic_cast<const TServerLogModelNode*>(nodes->GetNode(i)))
        if (entry->Operation == Operation) messages << entry->Message;
    return messages;
  }

  static inline test::DirectoryServer* Directory = nullptr;
  std::unique_ptr<test::SimNetwork> Net;
  std::unique_ptr<test::OnMachine> on;
  TDusklaneApplication* app = nullptr;
};

TEST_F(DirectoryCredentials, OkWithTheAccountScansAndTheEntryShowsItsUser) {
  QString title;
  int asked = 0;
  test::OnModal answer([&](QWidget* Modal) {
    auto* form = qobject_cast<TEnterClientCredentialsForm*>(Modal);
    ASSERT_NE(form, nullptr);
    ++asked;
    title = form->windowTitle();
    form->edUserName->setText(QStringLiteral("admin"));
    form->edPassword->setText(QStringLiteral("secret"));
    form->cbSavePassword->setChecked(true);
    form->accept();
  });
  ScanCorp();
  ASSERT_TRUE(WaitUntil([] { return Entry(QStringLiteral("PC21")) != nullptr; })) << asked;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(title, QStringLiteral("Connect to 'corp.test'"));
  // The saved account shows as the domain entry's user; the password stays
  // with the server.
  ASSERT_TRUE(WaitUntil([] {
    const TServerAbstractNetEntry* corp = Entry(QStringLiteral("CORP"));
    return corp && corp->UserName == QStringLiteral("admin");
  }));
}

TEST_F(DirectoryCredentials, CancelRefusesAndTheScanFails) {
  int asked = 0;
  test::OnModal answer([&](QWidget* Modal) {
    ASSERT_NE(qobject_cast<TEnterClientCredentialsForm*>(Modal), nullptr);
    ++asked;
    static_cast<QDialog*>(Modal)->reject();
  });
  ScanCorp();
  ASSERT_TRUE(WaitUntil([] { return !ServerLog(QStringLiteral("Enumerate 'CORP' group")).isEmpty(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ServerLog(QStringLiteral("Enumerate 'CORP' group"))
                  .front()
                  .startsWith(QStringLiteral("The 'CORP' Group could not be enumerated via Active Directory.")))
      << ServerLog(QStringLiteral("Enumerate 'CORP' group")).join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Entry(QStringLiteral("PC21")), nullptr);
}

}  // namespace
