// The e-mail sender against a small SMTP server of our own on 127.0.0.1.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "TApplicationRegistry_Unit.h"
#include "TEmailSender_Unit.h"
#include "TEncryptedPrefParameter_Unit.h"
#include "TPrefGroupMailboxConfiguration_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "SmtpSink.h"
#include "TestCertificates.h"
#include "TestFolders.h"
#include "win/NameLookup.h"

namespace fs = std::filesystem;

namespace {

// The non-ASCII letter checks that the password survives storage, encryption and AUTH unchanged;
// Mail also checks that it never shows up in the probe's output.
const QString kPassword = QStringLiteral("s3cr\u00E9t-pw");

using test::TestCertificates;
using test::SmtpSink;

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort() {
  // Binds port 0 so the system picks a free port, reads which one it chose, and closes the socket
  // so nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Result of one probe run: exitCode stays -1 unless the probe finished, and status and error come
// from its "status=" and "error=" lines.
struct MailRun {
  int exitCode = -1;
  QString output;
  QString status, error;
};

// Mail is sent by a separate probe program that reads the same settings file; the fixture writes
// that file and runs the probe against the test's machine root.
class EmailProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates = new TestCertificates; }
  static void TearDownTestSuite() {
    delete certificates;
    certificates = nullptr;
  }
  // The machine resolves names through its own hosts file only.
  void SetUp() override {
    test::WriteFile(machine / "drives/C/Windows/System32/drivers/etc/hosts", "127.0.0.1 localhost\n");
  }

  // The probe finds the machine root through its environment. Its stdout and stderr are joined, so
  // either can be parsed or shown.
  QString RunProbe(const QStringList& args, int* exitCode = nullptr) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(machine.path().string()));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FRAMEWORK_PROBE), args);
    EXPECT_TRUE(probe.waitForFinished(60000));
    if (exitCode) *exitCode = probe.exitCode();
    return QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError());
  }
  // Mailbox preferences straight into the settings file; the password in
  // its stored form.
  void Set(const QString& parameter, const QString& value) {
    // Each call loads the whole settings file, changes one value and saves it again, so calls can
    // come in any order. The password is first turned into its stored form through
    // TEncryptedPrefParameter with MailboxPasswordKeyDefault.
    QVariant stored = value;
    if (parameter == QLatin1String("AuthPassword")) {
      TEncryptedPrefParameter password(parameter, MailboxPasswordKeyDefault, QString());
      password.SetAsString(value);
      password.GetValue(stored);
    }
    const QString key = QStringLiteral("Preferences\\Mailbox Configuration");
    TApplicationRegistry tree;
    TXMLAppRegistryManager file(&tree, SettingsFile());
    ASSERT_EQ(file.Load(), 0u);
    // Port, Encription and EmailFormat go in as integers, and RequireAuthentication goes in as a
    // boolean that is true only for the text "true". Everything else goes in as a string.
    if (parameter == QLatin1String("Port") || parameter == QLatin1String("Encription") ||
        parameter == QLatin1String("EmailFormat"))
      tree.WriteInteger(key, parameter, value.toInt());
    else if (parameter == QLatin1String("RequireAuthentication"))
      tree.WriteBoolean(key, parameter, value == QLatin1String("true"));
    else
      tree.WriteString(key, parameter, stored.toString());
    ASSERT_EQ(file.Save(), 0u);
  }
  QString SettingsFile() const {
    const fs::path path = machine / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml";
    // Makes the folder when it is missing, so that Load and Save work on a fresh machine root.
    fs::create_directories(path.parent_path());
    return QString::fromStdString(path.string());
  }
  // The mailbox preferences of every case: a sender, recipients, and the
  // server at Host:Port.
  void Configure(const QString& host, int port) {
    Set("MailServer", host);
    Set("Port", QString::number(port));
    Set("SenderName", QStringLiteral("Dusklane Server"));
    Set("EmailAddress", QStringLiteral("server@x.test"));
    Set("ReplyEmail", QStringLiteral("admin@x.test"));
    // The blank items and mixed case in this To list come out as two lowercased addresses, as the
    // later checks expect.
    Set("SendTo", QStringLiteral("Ann@X.test; ; BOB@x.test;;"));
    Set("SendCc", QStringLiteral("carl@x.test"));
    Set("SendBcc", QStringLiteral("dora@x.test"));
  }
  // Roots go into certs/roots.pem under the machine root; naming other.pem installs a different
  // CA, under which the server's certificate fails.
  void TrustTestCA(const char* name = "ca.pem") { test::WriteFile(machine / "certs/roots.pem", certificates->Read(name)); }

  MailRun Mail(const QString& subject = QStringLiteral("Report"), const QString& body = QStringLiteral("Gr\u00FC\u00DFe")) {
    MailRun run;
    run.output = RunProbe({"mail", subject, body}, &run.exitCode);
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
      // mid(7) and mid(6) drop the "status=" and "error=" prefixes.
      if (line.startsWith(QLatin1String("status="))) run.status = line.mid(7);
      if (line.startsWith(QLatin1String("error="))) run.error = line.mid(6);
    }
    EXPECT_FALSE(run.output.contains(kPassword));
    return run;
  }

  static inline TestCertificates* certificates = nullptr;
  test::ScopedMachineRoot machine;
};

// Flattens a JSON array into strings; a value that is not an array gives an empty list.
QStringList Strings(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& item : value.toArray()) list.append(item.toString());
  return list;
}

}  // namespace

TEST_F(EmailProbeTest, FailuresBeforeAndAfterTheMessageGoesOut) {
  SmtpSink plain({});
  // plain offers no STARTTLS, and rejecting also refuses MAIL FROM.
  SmtpSink rejecting({"--reject-mail-from"});
  const struct {
    QString host;
    int port;
    int encryption;
    const char* status;
    const char* error;
  } cases[] = {
      {"smtp.example.invalid", 25, 0, "Unable to connect to the remote server.", "The SMTP host was not found."},
      {"127.0.0.1", ClosedPort(), 0, "Unable to connect to the remote server.",
       "No connection could be made because the target machine actively refused it"},
      {"127.0.0.1", plain.port, 1, "Unable to connect to the remote server.", "Server does not support encrypted connections."},
      {"127.0.0.1", plain.port, 2, "Unable to connect to the remote server.", "Server does not support encrypted connections."},
      {"127.0.0.1", rejecting.port, 0, "Failure sending mail.", "Server requires encrypted connection."},
  };
  // Cases that fail before the exchange starts report "Unable to connect to the remote server.".
  // The refused MAIL FROM comes after the connection, so it reports "Failure sending mail.". The
  // probe exits with 1 in every case.
  for (const auto& c : cases) {
    Configure(c.host, c.port);
    // Configure rewrites the other settings, so the encryption goes in after it for each case.
    Set("Encription", QString::number(c.encryption));
    const MailRun run = Mail();
    EXPECT_EQ(run.exitCode, 1) << c.error;
    EXPECT_EQ(run.status, QLatin1String(c.status)) << c.error;
    EXPECT_EQ(run.error, QLatin1String(c.error));
  }
  // Without STARTTLS on offer nothing was sent in the clear.
  const QJsonArray sessions = plain.Sessions(2);
  // Only the two encryption cases reached plain. Each stopped after EHLO because no STARTTLS was
  // offered, so neither sent MAIL or credentials.
  ASSERT_EQ(sessions.size(), 2);
  for (const QJsonValue& session : sessions)
    EXPECT_EQ(Strings(session.toObject()["commands"]), (QStringList{"EHLO"})) << QJsonDocument(session.toObject()).toJson().toStdString();
}

TEST_F(EmailProbeTest, ACertificateFromAnUnknownAuthorityStopsBeforeTheLogin) {
  // A sink with STARTTLS on the test certificate and a login for mailer.
  SmtpSink sink({"--starttls", certificates->Path("server.pem"), certificates->Path("server.key"), "--auth", "mailer",
                 kPassword});
  Configure(QStringLiteral("localhost"), sink.port);
  Set("Encription", "2");
  Set("RequireAuthentication", "true");
  Set("AuthUserName", "mailer");
  Set("AuthPassword", kPassword);
  // A different CA, so the server's certificate cannot be verified.
  TrustTestCA("other.pem");
  const MailRun run = Mail();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.status, QStringLiteral("Unable to connect to the remote server."));
  EXPECT_TRUE(run.error.contains(QStringLiteral("certificate"))) << run.error.toStdString();
  const QJsonArray sessions = sink.Sessions(1);
  ASSERT_EQ(sessions.size(), 1);
  // The session ends right after STARTTLS, and auth_user stays null because no credentials were
  // sent.
  EXPECT_EQ(Strings(sessions[0].toObject()["commands"]), (QStringList{"EHLO", "STARTTLS"}));
  EXPECT_TRUE(sessions[0].toObject()["auth_user"].isNull());
}

TEST_F(EmailProbeTest, AnEncryptedAuthenticatedSendDeliversTheMessage) {
  SmtpSink sink({"--starttls", certificates->Path("server.pem"), certificates->Path("server.key"), "--auth", "mailer",
                 kPassword});
  TrustTestCA();
  Configure(QStringLiteral("localhost"), sink.port);
  Set("Encription", "2");
  Set("RequireAuthentication", "true");
  Set("AuthUserName", "mailer");
  Set("AuthPassword", kPassword);

  const struct {
    int format;
    const char* contentType;
  } formats[] = {{0, "text/html"}, {1, "text/plain"}};
  int count = 0;
  for (const auto& f : formats) {
    Set("EmailFormat", QString::number(f.format));
    const MailRun run = Mail(QStringLiteral("Task \u201CNightly\u201D finished"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.status, QStringLiteral("Sending complete."));
    EXPECT_EQ(run.error, QString());

    // Sessions waits for the running total of sessions on this sink, so the last one is this
    // round's.
    const QJsonArray sessions = sink.Sessions(++count);
    ASSERT_EQ(sessions.size(), count);
    const QJsonObject session = sessions.last().toObject();
    EXPECT_EQ(Strings(session["commands"]),
              (QStringList{"EHLO", "STARTTLS", "EHLO", "AUTH LOGIN", "MAIL", "RCPT", "RCPT", "RCPT", "RCPT", "DATA", "QUIT"}));
    const QString tls = session["tls"].toString();
    EXPECT_TRUE(tls == QLatin1String("TLSv1.2") || tls == QLatin1String("TLSv1.3")) << tls.toStdString();
    EXPECT_EQ(session["auth_user"].toString(), QStringLiteral("mailer"));
    // The sink decodes the password, so this shows it arrived unchanged.
    EXPECT_EQ(session["auth_password"].toString(), kPassword);
    EXPECT_EQ(session["mail_from"].toString(), QStringLiteral("server@x.test"));
    EXPECT_EQ(Strings(session["rcpt_to"]), (QStringList{"ann@x.test", "bob@x.test", "carl@x.test", "dora@x.test"}));

    const QJsonObject message = session["message"].toObject();
    const QJsonObject headers = message["headers"].toObject();
    EXPECT_EQ(headers["From"].toString(), QStringLiteral("Dusklane Server <server@x.test>"));
    EXPECT_EQ(headers["Reply-To"].toString(), QStringLiteral("admin@x.test"));
    EXPECT_EQ(headers["To"].toString(), QStringLiteral("ann@x.test, bob@x.test"));
    EXPECT_EQ(headers["Cc"].toString(), QStringLiteral("carl@x.test"));
    EXPECT_EQ(headers["Subject"].toString(), QStringLiteral("Task \u201CNightly\u201D finished"));
    EXPECT_TRUE(headers.contains(QStringLiteral("Date")));
    EXPECT_EQ(headers["MIME-Version"].toString(), QStringLiteral("1.0"));
    // The Bcc goes out only as an RCPT, never as a header.
    EXPECT_FALSE(Strings(message["header_names"]).contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    EXPECT_EQ(message["content_type"].toString(), QLatin1String(f.contentType));
    // Lowercased, since the charset may come in either case.
    EXPECT_EQ(message["charset"].toString().toLower(), QStringLiteral("utf-8"));
    EXPECT_EQ(message["body"].toString().trimmed(), QStringLiteral("Gr\u00FC\u00DFe"));
  }
}

TEST_F(EmailProbeTest, PlainSmtpWithoutLogin) {
  SmtpSink sink({});
  Configure(QStringLiteral("127.0.0.1"), sink.port);
  const MailRun run = Mail();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.status, QStringLiteral("Sending complete."));
  const QJsonObject session = sink.Sessions(1)[0].toObject();
  // With no encryption or authentication set, the whole session stays in the clear and carries no
  // AUTH.
  EXPECT_EQ(Strings(session["commands"]),
            (QStringList{"EHLO", "MAIL", "RCPT", "RCPT", "RCPT", "RCPT", "DATA", "QUIT"}));
  EXPECT_TRUE(session["tls"].isNull());
}

// LOGIN wherever the server offers it; PLAIN only where it offers no LOGIN
// and only inside TLS; the password goes nowhere else.
TEST_F(EmailProbeTest, AuthenticationTakesLoginWhereOfferedAndPlainOnlyInsideTls) {
  TrustTestCA();
  const QString noPlainInTheClear = QStringLiteral(
      "The server accepts the password only as AUTH PLAIN, which is sent over an encrypted connection only.");
  const QString noMechanism =
      QStringLiteral("The server offers no authentication that can be used (AUTH LOGIN or AUTH PLAIN).");
  const struct {
    const char* offered;
    int encryption;
    QStringList used;  // the mechanism of each session, "-" for none
    QString error;
  } cases[] = {
      {"PLAIN LOGIN", 2, {"LOGIN"}, {}},
      {"LOGIN", 1, {"LOGIN"}, {}},
      {"PLAIN", 2, {"-", "PLAIN"}, {}},
      {"PLAIN", 0, {"-"}, noPlainInTheClear},
      {"CRAM-MD5", 2, {"-"}, noMechanism},
  };
  // With only PLAIN on offer and encryption 2, the sender makes two sessions: the first ends
  // without authenticating or sending MAIL, and the second authenticates with PLAIN. With
  // encryption 0, PLAIN is refused, and CRAM-MD5 alone is never used.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + " encryption " + std::to_string(c.encryption));
    // A new sink for each case, offering only the listed mechanisms.
    SmtpSink sink({"--starttls", certificates->Path("server.pem"), certificates->Path("server.key"), "--auth", "mailer",
                   kPassword, "--mechanisms", c.offered});
    TEmailSender sender;
    sender.SetHost(QStringLiteral("localhost"));
    sender.SetPort(static_cast<std::uint16_t>(sink.port));
    sender.SetEncryption(static_cast<std::uint8_t>(c.encryption));
    sender.SetRequireAuthentication(true);
    sender.SetUserName(QStringLiteral("mailer"));
    sender.SetPassword(kPassword);
    sender.SetSenderAddress(QStringLiteral("server@x.test"));
    sender.SetRecipients(QStringLiteral("ann@x.test"), QStringLiteral(";"));
    // Success is expected exactly where the case has no error text.
    EXPECT_EQ(sender.Send(QStringLiteral("s"), QStringLiteral("b")), c.error.isEmpty());
    EXPECT_EQ(sender.GetErrorText(), c.error);
    EXPECT_EQ(sender.GetStatusText(), c.error.isEmpty() ? QStringLiteral("Sending complete.")
                                                        : QStringLiteral("Unable to connect to the remote server."));
    // Waits for as many sessions as the case lists.
    const QJsonArray sessions = sink.Sessions(static_cast<int>(c.used.size()));
    ASSERT_EQ(sessions.size(), c.used.size());
    for (qsizetype i = 0; i < c.used.size(); ++i) {
      const QJsonObject session = sessions[i].toObject();
      const bool authenticated = c.used[i] != QLatin1String("-");
      EXPECT_EQ(session["auth_mechanism"].toString(QStringLiteral("-")), c.used[i]);
      EXPECT_EQ(session["auth_password"].toString(), authenticated ? kPassword : QString());
      // Whatever was sent with the password went inside TLS.
      if (authenticated) {
        EXPECT_FALSE(session["tls"].isNull());
      }
      // MAIL appears only in a session that authenticated, so no unauthenticated session sent
      // mail.
      EXPECT_EQ(Strings(session["commands"]).contains(QStringLiteral("MAIL")), authenticated);
    }
  }
}

// --- in-process ------------------------------------------------------------

namespace {

// A sender from server@x.test to ann@x.test through 127.0.0.1:Port.
void Address(TEmailSender& sender, int port) {
  sender.SetHost(QStringLiteral("127.0.0.1"));
  sender.SetPort(static_cast<std::uint16_t>(port));
  sender.SetSenderAddress(QStringLiteral("server@x.test"));
  sender.SetRecipients(QStringLiteral("ann@x.test"), QStringLiteral(";"));
}

}  // namespace

TEST(EmailSenderTest, AddressListsKeepTheSplitItemsThatAreNotBlank) {
  QStringList list{QStringLiteral("old@x.test")};
  FillAddressList(list, QStringLiteral("Ann@X.test; ; BOB@x.test;;\t;  Carl <C@x.test> "), QStringLiteral(";"));
  EXPECT_EQ(list, (QStringList{"ann@x.test", " bob@x.test", "  carl <c@x.test> "}));
  // An empty string clears the list.
  FillAddressList(list, QString(), QStringLiteral(";"));
  EXPECT_TRUE(list.isEmpty());

  TEmailSender sender;
  sender.SetRecipients(QStringLiteral("a@x.test;b@x.test"), QStringLiteral(";"));
  sender.SetCc(QStringLiteral("c@x.test"), QStringLiteral(";"));
  // " ; " splits into blank items only, so no Bcc is kept.
  sender.SetBcc(QStringLiteral(" ; "), QStringLiteral(";"));
  EXPECT_EQ(sender.GetRecipientCount(), 2);
  EXPECT_EQ(sender.GetCcCount(), 1);
  EXPECT_EQ(sender.GetBccCount(), 0);
  sender.AddRecipient(QStringLiteral("d@x.test"));
  EXPECT_EQ(sender.GetRecipientCount(), 3);
  sender.ClearRecipients();
  EXPECT_EQ(sender.GetRecipientCount(), 0);
}

TEST(EmailSenderTest, AnAddressThatCouldAddCommandsOrHeadersIsRefused) {
  SmtpSink sink({});
  // An address holding CR LF, a bare LF or a NUL makes Send fail with the address error.
  for (const QString& address : {QStringLiteral("a@x.test\r\nRCPT TO:<evil@x.test>"), QStringLiteral("a@x.test\nBcc: e@x.test"),
                                 QStringLiteral("a@x.test") + QChar(0) + QStringLiteral("b")}) {
    TEmailSender sender;
    sender.SetHost(QStringLiteral("127.0.0.1"));
    sender.SetPort(static_cast<std::uint16_t>(sink.port));
    sender.SetSenderAddress(QStringLiteral("server@x.test"));
    sender.SetRecipients(address, QStringLiteral(";"));
    EXPECT_FALSE(sender.Send(QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_EQ(sender.GetStatusText(), QStringLiteral("Unable to connect to the remote server."));
    EXPECT_EQ(sender.GetErrorText(), QStringLiteral("The e-mail address is not valid."));
  }
  // A subject or sender name with line breaks stays inside its header.
  TEmailSender sender;
  sender.SetHost(QStringLiteral("127.0.0.1"));
  sender.SetPort(static_cast<std::uint16_t>(sink.port));
  sender.SetSenderName(QStringLiteral("x\r\nBcc: evil@x.test"));
  sender.SetSenderAddress(QStringLiteral("server@x.test"));
  sender.SetRecipients(QStringLiteral("ann@x.test"), QStringLiteral(";"));
  // The line breaks do not start a new header: the only recipient is ann, and no Bcc header
  // appears.
  EXPECT_TRUE(sender.Send(QStringLiteral("Hi\r\nBcc: evil@x.test"), QStringLiteral("b"))) << sender.GetErrorText().toStdString();
  const QJsonObject session = sink.Sessions(1)[0].toObject();
  EXPECT_EQ(Strings(session["rcpt_to"]), QStringList{QStringLiteral("ann@x.test")});
  EXPECT_FALSE(Strings(session["message"].toObject()["header_names"]).contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
}

TEST(EmailSenderTest, AnErrorReplyGivesItsTextAndNoRecipientsNoConnection) {
  SmtpSink rejecting({"--reject-rcpt"});
  TEmailSender sender;
  // The sink rejects RCPT. The server's reply text becomes the error text, and the status is the
  // one for a failure after connecting.
  Address(sender, rejecting.port);
  EXPECT_FALSE(sender.Send(QStringLiteral("s"), QStringLiteral("b")));
  EXPECT_EQ(sender.GetStatusText(), QStringLiteral("Failure sending mail."));
  EXPECT_EQ(sender.GetErrorText(), QStringLiteral("5.1.1 <ann@x.test>: Recipient address rejected"));

  sender.ClearRecipients();
  // With no recipients left, Send fails up front; the sink still counts one session, so no second
  // connection was made.
  EXPECT_FALSE(sender.Send(QStringLiteral("s"), QStringLiteral("b")));
  EXPECT_EQ(sender.GetStatusText(), QStringLiteral("Unable to connect to the remote server."));
  EXPECT_EQ(sender.GetErrorText(), QStringLiteral("No recipients have been specified."));
  EXPECT_EQ(rejecting.Sessions(1).size(), 1);
}

TEST(EmailSenderTest, AServerThatNeverAnswersTimesOut) {
  SmtpSink silent({"--silent"});
  TEmailSender sender;
  Address(sender, silent.port);
  // These short limits make the silent server's wait end in a time-out error.
  sender.SetTimeouts(2000, 1);
  EXPECT_FALSE(sender.Send(QStringLiteral("s"), QStringLiteral("b")));
  EXPECT_EQ(sender.GetStatusText(), QStringLiteral("Unable to connect to the remote server."));
  EXPECT_EQ(sender.GetErrorText(),
            QStringLiteral("A connection attempt failed because the connected party did not properly respond after a period "
                           "of time, or established connection failed because connected host has failed to respond"));
}

TEST(EmailSenderTest, AbortEndsARunningSend) {
  SmtpSink silent({"--silent"});
  TEmailSender sender;
  Address(sender, silent.port);
  // Starts true, so a false afterwards shows that Send itself returned false.
  bool sent = true;
  // Send blocks on the silent server, so it runs on its own thread while this thread aborts it.
  std::thread sending([&] { sent = sender.Send(QStringLiteral("s"), QStringLiteral("b")); });
  // Abort once the connection stands; with the default 60 s idle limit only
  // the abort can end the send.
  ASSERT_TRUE(silent.Accepted(1));
  sender.Abort();
  sending.join();
  EXPECT_FALSE(sent);
  EXPECT_EQ(sender.GetErrorText(),
            QStringLiteral("The I/O operation has been aborted because of either a thread exit or an application request"));
}

// Terminate pressed before the attempt has opened its connection: the
// attempt ends at once instead of waiting out the server's silence; the
// attempt after it runs as usual.
TEST(EmailSenderTest, AnAbortBeforeTheSendEndsItAtOnceAndOnlyIt) {
  SmtpSink silent({"--silent"});
  TEmailSender sender;
  Address(sender, silent.port);
  sender.SetTimeouts(20000, 20);
  // An Abort before Send makes Send end with the abort error in under 5 s, instead of waiting out
  // the long limits set above.
  sender.Abort();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sender.Send(QStringLiteral("s"), QStringLiteral("b")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(sender.GetErrorText(),
            QStringLiteral("The I/O operation has been aborted because of either a thread exit or an application request"));
  // The abort ended only the send it caught: the next Send on the same object, to a working sink,
  // succeeds.
  SmtpSink sink({});
  Address(sender, sink.port);
  EXPECT_TRUE(sender.Send(QStringLiteral("s"), QStringLiteral("b"))) << sender.GetErrorText().toStdString();
}

TEST(NameLookupTest, AddressesNamesAndTheInvalidDomain) {
  test::ScopedMachineRoot machine;
  // The trailing comment in the hosts line must not disturb the mailhost entry.
  test::WriteFile(machine / "drives/C/Windows/System32/drivers/etc/hosts",
                  "127.0.0.1 localhost\n127.0.0.25 mailhost # the test's own\n");
  std::string address;
  // A dotted address comes back as it is.
  EXPECT_EQ(LookupHostIPv4("127.0.0.9", address), 0u);
  EXPECT_EQ(address, "127.0.0.9");
  EXPECT_EQ(LookupHostIPv4("localhost", address), 0u);
  EXPECT_EQ(address, "127.0.0.1");
  // Names match hosts entries regardless of case.
  EXPECT_EQ(LookupHostIPv4("MailHost", address), 0u);
  EXPECT_EQ(address, "127.0.0.25");
  // The .invalid domain in any case or with a trailing dot, the empty name and a name missing from
  // hosts all give 11001 and leave address as it was.
  for (const char* invalid : {"smtp.example.invalid", "INVALID", "x.Invalid.", "", "not-in-hosts.example"}) {
    address = "unchanged";
    EXPECT_EQ(LookupHostIPv4(invalid, address), 11001u) << invalid;
    EXPECT_EQ(address, "unchanged");
  }
}

// Every message has a Message-ID of its own at the sender's domain, and no
// line longer than 78 characters (998 at most), whatever its subject and
// sender name; the fields read back as they were given.
TEST(EmailSenderTest, HeadersAreFoldedAndEveryMessageHasAMessageId) {
  SmtpSink sink({});
  QString words;
  // Over 1,100 characters, so the subject needs several folded lines.
  for (int i = 0; words.size() < 1100; ++i) words += QStringLiteral("word%1 ").arg(i);
  words = words.trimmed();
  const struct {
    const char* name;
    QString subject, sender;
  } cases[] = {
      {"short", QStringLiteral("Report"), QStringLiteral("Dusklane Server")},
      {"long ASCII subject", words, QStringLiteral("Dusklane Server")},
      {"one word of 1,100 letters", QString(1100, QLatin1Char('x')), QStringLiteral("Dusklane Server")},
      {"long subject of other letters", QString(600, QChar(0x00E9)) + QStringLiteral(" \u201Cdone\u201D"),
       QStringLiteral("Dusklane Server")},
      {"long sender name", QStringLiteral("Report"), words.left(400)},
      {"sender name of other letters", QStringLiteral("Report"), QStringLiteral("Dusklane \u00C5s")},
  };
  QStringList ids;
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEmailSender sender;
    Address(sender, sink.port);
    sender.SetSenderName(c.sender);
    ASSERT_TRUE(sender.Send(c.subject, QStringLiteral("b"))) << sender.GetErrorText().toStdString();
    const QJsonArray sessions = sink.Sessions(++count);
    ASSERT_EQ(sessions.size(), count);
    const QJsonObject message = sessions.last().toObject()["message"].toObject();
    const QJsonObject headers = message["headers"].toObject();
    // At most 78 characters per line for every case, including one word of 1,100 letters that has
    // no space to fold at.
    EXPECT_LE(message["longest_line"].toInt(), 78);
    EXPECT_EQ(headers["Subject"].toString(), c.subject);
    EXPECT_EQ(headers["From"].toString(), c.sender + QStringLiteral(" <server@x.test>"));
    const QString id = headers["Message-ID"].toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}@x\\.test>$")).match(id).hasMatch()) << id.toStdString();
    ids.append(id);
  }
  ids.removeDuplicates();
  // One distinct id per message sent.
  EXPECT_EQ(ids.size(), count);
}
