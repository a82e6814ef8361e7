// The e-mail sender against a real mail server (exim) on a loopback address
// of the test's own: STARTTLS with the test's CA, AUTH LOGIN where it is
// offered and AUTH PLAIN where only that is, and mail that Python's email
// package reads back whole, with a Message-ID and no line over 998
// characters.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

#include "LoopbackBlocks.h"
#include "MailServer.h"
#include "TEmailSender_Unit.h"
#include "TestCertificates.h"
#include "TestFolders.h"

namespace {

// A non-ASCII letter and a space in the password test how the sender encodes it for AUTH.
const QString kPassword = QStringLiteral("s3cr\u00E9t pw");

// What Python's email package reads from a delivered file.
QJsonObject ReadMail(const std::filesystem::path& File) {
  // Runs the READ_MAIL script on one delivered file and parses the JSON it prints. A failed or
  // garbled run is reported through EXPECT and gives an empty object.
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(READ_MAIL), QString::fromStdString(File.string())});
  EXPECT_TRUE(reader.waitForFinished(30000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// The certificates, the loopback block and the mail server are made once per suite and shared by
// its tests, while each test gets its own machine root.
class EmailThroughMta : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates = new test::TestCertificates;
    block = new test::LoopbackBlock;
    // The server listens on the block's first address and accepts the user mailer with kPassword.
    server = new test::MailServer(block->Address(1), *certificates, "mailer", kPassword.toStdString());
  }
  static void TearDownTestSuite() {
    // Freed in reverse order of creation, the server first, since it was built from the block and
    // the certificates.
    delete server;
    delete block;
    delete certificates;
  }
  // The machine finds mail.test on the server's address and trusts the
  // test CA.
  void SetUp() override {
    // Written afresh for each test, because each test has a new machine root.
    test::WriteFile(machine / "drives/C/Windows/System32/drivers/etc/hosts",
                    "127.0.0.1 localhost\n" + block->Address(1) + " mail.test\n");
    test::WriteFile(machine / "certs/roots.pem", certificates->Read("ca.pem"));
  }
  // A sender that authenticates as mailer and mails two recipients; only the port, the encryption
  // setting and the password vary. Format 1 gives text/plain, as the checks below expect.
  std::unique_ptr<TEmailSender> Sender(int Port, int Encryption, const QString& Password = kPassword) {
    auto sender = std::make_unique<TEmailSender>();
    sender->SetHost(QStringLiteral("mail.test"));
    sender->SetPort(static_cast<std::uint16_t>(Port));
    sender->SetEncryption(static_cast<std::uint8_t>(Encryption));
    sender->SetRequireAuthentication(true);
    sender->SetUserName(QStringLiteral("mailer"));
    sender->SetPassword(Password);
    sender->SetSenderName(QStringLiteral("Dusklane Server \u00C5s"));
    sender->SetSenderAddress(QStringLiteral("server@x.test"));
    sender->SetRecipients(QStringLiteral("ann@x.test;bob@x.test"), QStringLiteral(";"));
    sender->SetEmailFormat(1);
    return sender;
  }

  static inline test::TestCertificates* certificates = nullptr;
  static inline test::LoopbackBlock* block = nullptr;
  static inline test::MailServer* server = nullptr;
  test::ScopedMachineRoot machine;
};

TEST_F(EmailThroughMta, DeliveredMailIsWholeWithAMessageIdAndShortLines) {
  QString words;
  // Words are added until the text passes 1,100 characters, so the subject must be folded to keep
  // every line within 998.
  for (int i = 0; words.size() < 1100; ++i) words += QStringLiteral("word%1 ").arg(i);
  words = words.trimmed();
  const struct {
    const char* name;
    int port, encryption;
    QString subject;
    const char* mechanism;  // as the server logs it
  } cases[] = {
      {"LOGIN and PLAIN offered", test::MailServer::kLoginAndPlain, 2, words, "A=login:mailer"},
      {"only PLAIN offered", test::MailServer::kPlainOnly, 1, QStringLiteral("Gr\u00FC\u00DFe \u201Cnightly\u201D"),
       "A=plain:mailer"},
  };
  QStringList ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the log written after this point belongs to this case, and the substr below skips the
    // earlier part.
    const std::string logBefore = server->DaemonLog();
    auto sender = Sender(c.port, c.encryption);
    ASSERT_TRUE(sender->Send(c.subject, QStringLiteral("Gr\u00FC\u00DFe, \u00E9l\u00E8ve \u2713"))) << sender->GetErrorText().toStdString();
    EXPECT_EQ(sender->GetStatusText(), QStringLiteral("Sending complete."));
    // Waits for the two delivered files, one per recipient.
    const auto files = server->Deliver(2);
    // One copy for each recipient.
    ASSERT_EQ(files.size(), 2u) << server->Log();
    const std::string log = server->DaemonLog().substr(logBefore.size());
    EXPECT_NE(log.find(c.mechanism), std::string::npos) << log;
    // Both cases must have run inside TLS, whether their encryption setting is 2 or 1.
    EXPECT_NE(log.find("X=TLS1."), std::string::npos) << log;
    for (const auto& file : files) {
      const QJsonObject mail = ReadMail(file);
      const QJsonObject headers = mail["headers"].toObject();
      EXPECT_TRUE(mail["defects"].toArray().isEmpty()) << QJsonDocument(mail).toJson().toStdString();
      EXPECT_LE(mail["longest_line"].toInt(), 998);
      EXPECT_EQ(headers["Subject"].toString(), c.subject);
      EXPECT_EQ(headers["From"].toString(), QStringLiteral("Dusklane Server \u00C5s <server@x.test>"));
      EXPECT_EQ(headers["To"].toString(), QStringLiteral("ann@x.test, bob@x.test"));
      EXPECT_EQ(mail["content_type"].toString(), QStringLiteral("text/plain"));
      EXPECT_EQ(mail["body"].toString().trimmed(), QStringLiteral("Gr\u00FC\u00DFe, \u00E9l\u00E8ve \u2713"));
      const QString id = headers["Message-ID"].toString();
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}@x\\.test>$")).match(id).hasMatch()) << id.toStdString();
      ids.append(id);
    }
  }
  // The two copies of a message share its id; the messages do not.
  ids.removeDuplicates();
  // Each message's two copies collapse to one id, leaving one per case.
  EXPECT_EQ(ids.size(), 2);
}

TEST_F(EmailThroughMta, RefusalsOfTheServerAreReported) {
  const struct {
    const char* name;
    int port, encryption;
    QString password;
    QString status, error;
  } cases[] = {
      {"wrong password over PLAIN", test::MailServer::kPlainOnly, 2, QStringLiteral("wrong"),
       QStringLiteral("Unable to connect to the remote server."), QStringLiteral("Incorrect authentication data")},
      {"wrong password over LOGIN", test::MailServer::kLoginAndPlain, 2, QStringLiteral("wrong"),
       QStringLiteral("Unable to connect to the remote server."), QStringLiteral("Incorrect authentication data")},
      // No authentication is offered without TLS: the server refuses the
      // recipients.
      {"no TLS", test::MailServer::kLoginAndPlain, 0, kPassword, QStringLiteral("Failure sending mail."),
       QStringLiteral("Authentication required")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sender = Sender(c.port, c.encryption, c.password);
    // Each case fails before any mail is queued, so the server has nothing to deliver at the end.
    EXPECT_FALSE(sender->Send(QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_EQ(sender->GetStatusText(), c.status);
    EXPECT_EQ(sender->GetErrorText(), c.error);
  }
  EXPECT_TRUE(server->Deliver(0).empty());
}

}  // namespace
