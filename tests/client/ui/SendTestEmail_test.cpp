// The test e-mail dialog against the loopback SMTP sink: what it sends, how
// it reports, and that it cannot be closed while the attempt runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

#include "DialogTestSupport.h"
#include "SendTestEmail_Form.h"
#include "SmtpSink.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestCertificates.h"
#include "TestFolders.h"

namespace {

// The password has a non-ASCII character, so comparing it with what the sink received checks that
// it is sent without loss.
const QString kPassword = QStringLiteral("p\u00E4ss-w0rd");
const QString kSent =
    QStringLiteral("The test e-mail message was sent successfully.\n\r\n\rCheck if the message has been received.");

// What the dialog showed when its attempt had ended.
struct Outcome {
  QString caption;
  QString text;
  QString picture;
  // Starts true, so an outcome whose dialog never reached the end of its attempt does not pass a
  // not-animating check.
  bool animating = true;
};

class SendTestEmailTest : public ::testing::Test {
 protected:
  // Suite-wide set-up: the executer class is registered, the threads manager is created only when
  // none exists yet, and the test certificates are made once and shared by every test.
  static void SetUpTestSuite() {
    test::App();
    RegisterRunnableExecuterClass<TClientRunnableExecuter>();
    if (!TThreadsManager::Instance()) TThreadsManager::CreateThreadsManager();
    certificates = new test::TestCertificates;
  }
  static void TearDownTestSuite() {
    delete certificates;
    certificates = nullptr;
  }

  // Runs the dialog with the page's values; Act runs once it is up, then the
  // dialog is closed with Close once the attempt has ended.
  Outcome Run(const QString& host, int port, int encryption, int format,
              const std::function<void(TSendTestEmailForm*)>& act = {}) {
    Outcome outcome;
    bool seen = false;
    // OnModal runs this when SendTestEmail shows the dialog modally; SendTestEmail returns only
    // after the callback's click on Close ends the modal run.
    test::OnModal watch([&](QWidget* modal) {
      auto* form = qobject_cast<TSendTestEmailForm*>(modal);
      ASSERT_NE(form, nullptr);
      seen = true;
      outcome.caption = form->windowTitle();
      if (act) act(form);
      // The Close action becomes enabled when the attempt ends, whatever its result; the wait
      // allows up to a minute.
      ASSERT_TRUE(QTest::qWaitFor([&] { return form->CloseAction()->isEnabled(); }, 60000));
      outcome.text = form->findChild<QLabel*>("lblText")->text();
      outcome.picture = form->findChild<QLabel*>("imgLogo")->property("pictureName").toString();
      outcome.animating = form->IsAnimating();
      // Once the attempt has ended, Terminate is off again.
      EXPECT_FALSE(form->TerminateAction()->isEnabled());
      QTest::mouseClick(form->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    });
    TSendTestEmailForm::SendTestEmail(host, port, encryption, true, QStringLiteral("mailer"), kPassword,
                                      QStringLiteral("admin@example.test"), QStringLiteral("reply@example.test"),
                                      QStringLiteral("Ops"), format);
    // Fails the test when no dialog ever opened.
    EXPECT_TRUE(seen);
    return outcome;
  }

  static inline test::TestCertificates* certificates = nullptr;
  test::ScopedMachineRoot machine;
};

// The established loopback connection to Port, seen from the client's side.
bool ConnectedTo(int port) {
  // Reads the kernel's IPv4 socket table, where each row gives the local and remote addresses as
  // hex address:port and the state in the next field, "01" for an established connection.
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  // The port in four upper-case hex digits: port 2525 becomes ":09DD", matched against the end of
  // the remote address.
  const QByteArray remote = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // After simplified() drops the leading spaces, the fields are the row number, local address,
    // remote address and state.
    if (fields.size() > 3 && fields[2].endsWith(remote) && fields[3] == "01") return true;
  }
  return false;
}

// One send case: the encryption and format values passed to the dialog, the content type the sink
// should see, and whether the sink speaks TLS.
struct SendCase {
  const char* name;
  int encryption;
  int format;
  const char* contentType;
  bool tls;
};

class SendTestEmailSuccess : public SendTestEmailTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTestEmailSuccess, SendsToTheSenderAddressWithThePageValues) {
  const SendCase& c = GetParam();
  std::optional<test::SmtpSink> sink;
  if (c.tls) {
    // For TLS, the CA goes into the machine root's trusted roots, so the client accepts the sink's
    // server certificate.
    test::WriteFile(machine / "certs/roots.pem", certificates->Read("ca.pem"));
    sink.emplace(QStringList{"--starttls", certificates->Path("server.pem"), certificates->Path("server.key"), "--auth",
                             "mailer", kPassword});
  } else {
    // A plain sink that still requires the same login.
    sink.emplace(QStringList{"--auth", "mailer", kPassword});
  }
  const Outcome outcome = Run(QStringLiteral("127.0.0.1"), sink->port, c.encryption, c.format);
  EXPECT_EQ(outcome.caption, QStringLiteral("Send Test E-mail"));
  EXPECT_EQ(outcome.text, kSent);
  EXPECT_EQ(outcome.picture, QStringLiteral("BASEAPP_SendMail_32"));
  EXPECT_FALSE(outcome.animating);

  const QJsonArray sessions = sink->Sessions(1);
  // Exactly one SMTP session reached the sink.
  ASSERT_EQ(sessions.size(), 1);
  const QJsonObject session = sessions[0].toObject();
  EXPECT_EQ(session["mail_from"].toString(), QStringLiteral("admin@example.test"));
  EXPECT_EQ(session["rcpt_to"].toArray(), QJsonArray{QStringLiteral("admin@example.test")});
  EXPECT_EQ(session["auth_user"].toString(), QStringLiteral("mailer"));
  EXPECT_EQ(session["auth_password"].toString(), kPassword);
  // tls is null exactly for the plain cases.
  EXPECT_EQ(session["tls"].isNull(), !c.tls);
  const QJsonObject message = session["message"].toObject();
  const QJsonObject headers = message["headers"].toObject();
  EXPECT_EQ(headers["From"].toString(), QStringLiteral("Ops <admin@example.test>"));
  EXPECT_EQ(headers["Reply-To"].toString(), QStringLiteral("reply@example.test"));
  EXPECT_EQ(headers["Subject"].toString(), QStringLiteral("Quorlin Dusklane Test Message"));
  EXPECT_EQ(message["content_type"].toString(), QLatin1String(c.contentType));
  EXPECT_EQ(message["body"].toString().trimmed(),
            QStringLiteral("This is an e-mail message sent automatically by Quorlin Dusklane while testing the "
                           "application's E-mail Options."));
}

// Encryption 1 and 2 both succeed against the STARTTLS sink, so the SSL choice also ends up as
// STARTTLS; format 0 sends HTML and format 1 plain text.
INSTANTIATE_TEST_SUITE_P(Formats, SendTestEmailSuccess,
                         ::testing::Values(SendCase{"PlainHtml", 0, 0, "text/html", false},
                                           SendCase{"PlainText", 0, 1, "text/plain", false},
                                           SendCase{"SslIsStartTls", 1, 0, "text/html", true},
                                           SendCase{"Tls", 2, 1, "text/plain", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendTestEmailTest, AHostUnderInvalidIsNotFoundWithoutAskingAnyone) {
  // A name under the reserved .invalid domain never resolves, so the attempt ends at lookup with
  // "host was not found".
  const Outcome outcome = Run(QStringLiteral("nohost.invalid"), 25, 0, 0);
  EXPECT_EQ(outcome.text,
            QStringLiteral("Unable to connect to the remote server.\n\r\n\rThe SMTP host was not found."));
  EXPECT_EQ(outcome.picture, QStringLiteral("BASEAPP_EnvelopeCross_32"));
  EXPECT_FALSE(outcome.animating);
}

TEST_F(SendTestEmailTest, StaysOpenWhileTheAttemptRunsAndTerminateEndsIt) {
  // The silent sink accepts the connection but never answers, so the attempt keeps running until
  // it is terminated.
  test::SmtpSink silent({"--silent"});
  const Outcome outcome = Run(QStringLiteral("127.0.0.1"), silent.port, 0, 0, [&](TSendTestEmailForm* form) {
    // Waiting for the established connection makes sure the attempt is past connecting before the
    // close attempts below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ConnectedTo(silent.port); }, 30000));
    EXPECT_TRUE(form->TerminateAction()->isEnabled());
    EXPECT_TRUE(form->findChild<QPushButton*>("btTerminate")->isVisible());
    // Neither the keys nor a close request nor Close itself end it.
    QTest::keyClick(form, Qt::Key_Escape);
    QTest::keyClick(form, Qt::Key_F4, Qt::AltModifier);
    // close() returns false, because the dialog refuses to close while the attempt runs.
    EXPECT_FALSE(form->close());
    QTest::mouseClick(form->findChild<QPushButton*>("btClose"), Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->CloseAction()->isEnabled());
    // The animation runs through its 11 frames and starts again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->property("animationFrame").toInt() == 10; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->property("animationFrame").toInt() == 0; }, 5000));
    EXPECT_TRUE(form->IsAnimating());
    // Terminate aborts the attempt; the abort text below is what the dialog then shows, and Run
    // closes it afterwards.
    QTest::mouseClick(form->findChild<QPushButton*>("btTerminate"), Qt::LeftButton);
  });
  EXPECT_EQ(outcome.text, QStringLiteral("Unable to connect to the remote server.\n\r\n\rThe I/O operation has been "
                                         "aborted because of either a thread exit or an application request"));
  EXPECT_EQ(outcome.picture, QStringLiteral("BASEAPP_EnvelopeCross_32"));
}

TEST_F(SendTestEmailTest, EscClosesOnceTheAttemptHasEnded) {
  bool closed = false;
  test::OnModal watch([&](QWidget* modal) {
    auto* form = static_cast<TSendTestEmailForm*>(modal);
    // Closing becomes possible once CloseAction is enabled, and Close then holds the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CloseAction()->isEnabled(); }, 30000));
    EXPECT_TRUE(form->findChild<QPushButton*>("btClose")->hasFocus());
    // Esc with Alt does not close the dialog; plain Esc does.
    QTest::keyClick(form, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form, Qt::Key_Escape);
    closed = !form->isVisible();
  });
  // Runs without a login, reply address or sender name; only the sender address is given.
  TSendTestEmailForm::SendTestEmail(QStringLiteral("nohost.invalid"), 25, 0, false, {}, {},
                                    QStringLiteral("admin@example.test"), {}, {}, 0);
  EXPECT_TRUE(closed);
}

}  // namespace
