// The alternate-credentials editor: how an account name splits, the domain
// it logs on to, and what OK sends for each state of the edits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <optional>

#include "CredentialsEditor_Frame.h"
#include "DialogTestSupport.h"
#include "MessageBoxAnswers.h"
#include "ShowHelp_Unit.h"

namespace {

struct SplitCase {
  const char* name;
  bool split;
  const char* domain;
  const char* user;
};

TEST(SplitAccountName, TheLastDelimiterDecides) {
  const SplitCase cases[] = {
      {"DOM\\u", true, "DOM", "u"},       {"DOM/u", true, "DOM", "u"},       {"u@corp.test", true, "corp.test", "u"},
      {".\\u", true, "[MACHINE]", "u"},   {"a\\b@c.test", true, "c.test", "a\\b"}, {"x@y\\u", true, "x@y", "u"},
      {"u", false, "", ""},               {"", false, "", ""},               {"@", true, "", ""},
  };
  for (const SplitCase& c : cases) {
    QString domain, user;
    EXPECT_EQ(SplitAccountName(QString::fromUtf8(c.name), domain, user), c.split) << c.name;
    // Domain and user are compared only when a split is expected, so the values left after a
    // failed split are never checked.
    if (c.split) {
      EXPECT_EQ(domain, c.domain) << c.name;
      EXPECT_EQ(user, c.user) << c.name;
    }
  }
}

// Only these four fields are set. Every other field of the node, UserName among them, keeps its
// default-constructed value unless the caller assigns it, as CredentialsApply::Open does.
TCredentialsNode Node(int ID, int Kind, const char* MachineName, const char* DefaultDomain) {
  TCredentialsNode node;
  node.ID = ID;
  node.Kind = Kind;
  node.MachineName = QString::fromUtf8(MachineName);
  node.DefaultDomain = QString::fromUtf8(DefaultDomain);
  return node;
}
// PC11 in WORKGROUP, WORKGROUP itself, and the network root above it.
TCredentialsNode Machine() { return Node(11, 3, "PC11", "PC11"); }
TCredentialsNode Group() { return Node(2, 1, "", "WORKGROUP"); }
TCredentialsNode Root() { return Node(1, 0, "", ""); }

TEST(CredentialsEditor, LogOnToFollowsTheNameAndTheNode) {
  // Called before any widget is constructed in the test.
  test::App();
  struct {
    TCredentialsNode node;
    const char* name;
    const char* label;  // nullptr: hidden
  } const cases[] = {
      {Group(), "DOM\\u", "Log on to: DOM"},        {Group(), "u@corp.test", "Log on to: corp.test"},
      {Machine(), ".\\u", "Log on to: PC11"},       {Group(), ".\\u", "Log on to: [MACHINE]"},
      {Group(), "u", "Log on to: WORKGROUP"},       {Machine(), "u", "Log on to: PC11"},
      {Root(), "u", nullptr},                       {Root(), "DOM\\u", "Log on to: DOM"},
  };
  for (const auto& c : cases) {
    // A fresh editor for each case, so nothing typed in one case carries into the next.
    TCredentialsEditorFrame editor;
    // A child's isVisible() stays false while its window is hidden, so the editor must be shown
    // for the label check to mean anything.
    editor.show();
    editor.Open(c.node);
    // The name is typed after Open, so the label must follow later edits, not only the value it
    // was opened with.
    editor.edUserName->setText(QString::fromUtf8(c.name));
    EXPECT_EQ(editor.lblLogonTo->isVisible(), c.label != nullptr) << c.name;
    if (c.label) {
      EXPECT_EQ(editor.lblLogonTo->text(), c.label) << c.name;
    }
  }
}

TEST(CredentialsEditor, TheDomainLinkOpensItsHelpPage) {
  test::App();
  std::vector<int> contexts;
  // The hook records each context instead of opening help.
  SetShowHelpHook([&](int context) { contexts.push_back(context); });
  TCredentialsEditorFrame editor;
  emit editor.lblAnotherDomain->linkActivated(QStringLiteral("help:1"));
  // Removed before the assertion, so the hook, which captures the local vector, is never left
  // installed past this test.
  SetShowHelpHook(nullptr);
  // The link "help:1" must produce exactly one call, with context 1.
  EXPECT_EQ(contexts, std::vector<int>({1}));
}

// The editor on PC11, open; what OK sent, if anything.
class CredentialsApply : public ::testing::Test {
 protected:
  // Every CredentialsApplied request is appended to sent and every Closed adds one to closed. Each
  // test reads these two counters to see whether OK sent anything and whether the editor closed.
  void SetUp() override {
    test::App();
    QObject::connect(&editor, &TCredentialsEditorFrame::CredentialsApplied,
                     [this](const TCredentialsRequest& request) { sent.push_back(request); });
    QObject::connect(&editor, &TCredentialsEditorFrame::Closed, [this] { ++closed; });
    editor.show();
  }
  // The node is always the machine with ID 11, which is why every expected request carries NodeID
  // 11.
  void Open(const QString& stored) {
    TCredentialsNode node = Machine();
    node.UserName = stored;
    editor.Open(node);
  }

  TCredentialsEditorFrame editor;
  std::vector<TCredentialsRequest> sent;
  int closed = 0;
};

// Stored credentials show the user name, and both password edits get twenty QChar(1) characters
// under password echo in place of any real password. Opening a node with no stored name leaves the
// edits empty.
TEST_F(CredentialsApply, ANodeWithCredentialsShowsThePlaceholderOnly) {
  Open(QStringLiteral("WORKGROUP\\admin"));
  EXPECT_EQ(editor.edUserName->text(), "WORKGROUP\\admin");
  EXPECT_EQ(editor.edPassword->text(), QString(20, QChar(1)));
  EXPECT_EQ(editor.edConfirmPassword->text(), QString(20, QChar(1)));
  EXPECT_EQ(editor.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(editor.edConfirmPassword->echoMode(), QLineEdit::Password);
  Open(QString());
  EXPECT_TRUE(editor.edUserName->text().isEmpty());
  EXPECT_TRUE(editor.edPassword->text().isEmpty());
}

// Traced rows: an untouched name and password send nothing. A changed name alone sends
// UpdatePassword false with an empty password. A blank or whitespace-only name sends an empty name
// with UpdatePassword true and an empty password, even when the two passwords differ. An empty
// name on a node with no stored name still sends.
TEST_F(CredentialsApply, OkSendsWhatChanged) {
  const QString placeholder = QString(20, QChar(1));
  struct {
    const char* stored;
    const char* user;
    std::optional<QString> password;  // none: left as opened
    std::optional<QString> confirm;
    bool sends;
    // The four values are compared as NodeID, UserName, UpdatePassword and Password.
    TCredentialsRequest expected;
  } const cases[] = {
      {"", "WORKGROUP\\admin", "Secret#1", "Secret#1", true, {11, "WORKGROUP\\admin", true, "Secret#1"}},
      {"WORKGROUP\\admin", "WORKGROUP\\admin", {}, {}, false, {}},
      {"WORKGROUP\\admin", "admin2", {}, {}, true, {11, "admin2", false, ""}},
      {"WORKGROUP\\admin", "WORKGROUP\\admin", "New#2", "New#2", true, {11, "WORKGROUP\\admin", true, "New#2"}},
      {"WORKGROUP\\admin", "", "one", "two", true, {11, "", true, ""}},
      {"WORKGROUP\\admin", "   ", {}, {}, true, {11, "", true, ""}},
      {"", "", {}, {}, true, {11, "", true, ""}},
  };
  for (const auto& c : cases) {
    // The fixture lives across the whole loop, so both counters are reset for each row.
    sent.clear();
    closed = 0;
    Open(QString::fromUtf8(c.stored));
    editor.edUserName->setText(QString::fromUtf8(c.user));
    if (c.password) editor.edPassword->setText(*c.password);
    if (c.confirm) editor.edConfirmPassword->setText(*c.confirm);
    editor.ApplyCredentials();
    // OK closes the editor exactly once in every row, whether or not it sent anything.
    EXPECT_EQ(closed, 1) << c.user;
    EXPECT_FALSE(editor.IsOpen());
    ASSERT_EQ(sent.size(), c.sends ? 1u : 0u) << c.stored << " / " << c.user;
    if (!c.sends) continue;
    EXPECT_EQ(sent[0].NodeID, c.expected.NodeID);
    EXPECT_EQ(sent[0].UserName, c.expected.UserName) << c.user;
    EXPECT_EQ(sent[0].UpdatePassword, c.expected.UpdatePassword) << c.user;
    EXPECT_EQ(sent[0].Password, c.expected.Password) << c.user;
    // The placeholder characters must never reach the request, even when the password edits were
    // left as opened.
    EXPECT_FALSE(sent[0].Password.contains(QChar(1)));
  }
}

// With a nonblank name and different passwords, OK shows one message box and sends nothing. The
// editor stays open and no Closed is emitted. Compare the blank-name row above, where different
// passwords are sent without a box.
TEST_F(CredentialsApply, ADifferentConfirmationKeepsTheEditorOpen) {
  clienttest::TBoxAnswers boxes(QStringLiteral("OK"));
  Open(QString());
  editor.edUserName->setText("WORKGROUP\\admin");
  editor.edPassword->setText("Secret#1");
  editor.edConfirmPassword->setText("Secret#2");
  editor.ApplyCredentials();
  // boxes.Boxes lists the message boxes shown while boxes lives.
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, "Cannot Apply Alternate Credentials");
  EXPECT_EQ(boxes.Boxes[0].Text,
            "The password was not retyped correctly.\n\r\n\rPlease specify your credentials adain and make sure the "
            "password exactly matches its retyped confirmation.");
  EXPECT_EQ(boxes.Boxes[0].Icon, "BASEAPP_AltCredentials_32");
  EXPECT_TRUE(editor.IsOpen());
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(sent.empty());
}

TEST_F(CredentialsApply, ANodeGoneMeanwhileEndsQuietly) {
  // Set before Open, so when OK checks the node it finds it gone.
  editor.NodeExists = [](int) { return false; };
  Open(QString());
  editor.edUserName->setText("WORKGROUP\\admin");
  editor.edPassword->setText("Secret#1");
  editor.edConfirmPassword->setText("Secret#1");
  // A vanished node ends the apply with no request and no box, but the editor still closes once.
  editor.ApplyCredentials();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(editor.IsOpen());
}

// For each of the three edits, Return applies once and Escape closes without sending. sent stays
// at 1 after Escape.
TEST_F(CredentialsApply, EnterRunsOkAndEscCancelsInEveryEdit) {
  for (QLineEdit* edit : {editor.edUserName, editor.edPassword, editor.edConfirmPassword}) {
    sent.clear();
    Open(QString());
    editor.edUserName->setText("admin");
    editor.edPassword->setText("pw");
    editor.edConfirmPassword->setText("pw");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1u) << edit->objectName().toStdString();
    Open(QString());
    editor.edUserName->setText("admin");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(editor.IsOpen());
    EXPECT_EQ(sent.size(), 1u);
  }
  // Closed: OK and Cancel do nothing.
  const int before = closed;
  // Once closed, neither OK nor Cancel emits Closed again.
  editor.ApplyCredentials();
  editor.CancelCredentials();
  EXPECT_EQ(closed, before);
}

}  // namespace
