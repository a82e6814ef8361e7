// The credential dialogs: caption and header, the user-name check, the
// remembered "Remember my credentials" per dialog class, and AskCredentials.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <string>

#include "DialogTestSupport.h"
#include "EnterClientCredentials_Form.h"
#include "EnterProxyCredentials_Form.h"
#include "SkinnedApplication.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "widgets/Button.h"

namespace {

// The Application member is constructed with the fixture, before SetUp runs.
class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }

  // The remembered state as the settings file holds it.
  std::optional<bool> Stored(const QString& Key) const {
    // A new registry is loaded from the settings file on each call, so only what has reached the
    // file is seen. Any ReadBoolean result other than rrrRead gives nullopt, which is how an
    // untouched dialog class shows.
    TApplicationRegistry Registry;
    TXMLAppRegistryManager(&Registry, QString::fromStdString(Application.SettingsFile().string())).Load();
    bool Value = false;
    if (Registry.ReadBoolean(Key, "Save Credentials", Value) != rrrRead) return std::nullopt;
    return Value;
  }

  test::SkinnedApplication Application{DUSKLANE_BIN_DIR};
};

struct TargetCase {
  const char* name;
  QString target, caption, description;
};

class CredentialsTargetTest : public CredentialsTest, public ::testing::WithParamInterface<TargetCase> {};

// A named target puts it in the caption and the description: "PC11" gives "Connect to 'PC11'". The
// header title and logo stay fixed. The edits allow 80 and 127 characters. OK starts enabled
// because the given name is nonblank.
TEST_P(CredentialsTargetTest, CaptionAndHeaderNameTheTarget) {
  TEnterClientCredentialsForm Form(nullptr, GetParam().target, "ADMIN\\alice");
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.windowTitle(), GetParam().caption);
  EXPECT_EQ(Form.DialogDecorator->GetTitleLabel()->text(), "Authentication is Required");
  EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(), GetParam().description);
  EXPECT_EQ(Form.DialogDecorator->findChild<QLabel*>("imgLogo")->property("pictureName"), "BASEAPP_Authenticate_48");
  EXPECT_EQ(Form.edUserName->text(), "ADMIN\\alice");
  EXPECT_EQ(Form.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Form.edUserName->maxLength(), 80);
  EXPECT_EQ(Form.edPassword->maxLength(), 127);
  EXPECT_TRUE(Form.BottomPanel->btOk->isEnabled());
}

// The last argument names each instance "named" or "none" from TargetCase::name.
INSTANTIATE_TEST_SUITE_P(Targets, CredentialsTargetTest,
                         ::testing::Values(TargetCase{"named", "PC11", "Connect to 'PC11'",
                                                      "Access to 'PC11' requires user name and password."},
                                           TargetCase{"none", "", "Connect",
                                                      "The user name and password are required to proceed."}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// A name of only blanks keeps OK disabled from the start, but the header keeps its description
// until the first keystroke. The error then names the 'User Name' field with dmkError. Appending
// "bob" makes the name nonblank, which enables OK and restores the description.
TEST_F(CredentialsTest, ABlankUserNameKeepsOkDisabled) {
  TEnterClientCredentialsForm Form(nullptr, "PC11", "  ");
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QLabel* Description = Form.DialogDecorator->GetDescriptionLabel();
  EXPECT_FALSE(Form.BottomPanel->btOk->isEnabled());
  EXPECT_EQ(Description->text(), "Access to 'PC11' requires user name and password.");
  QTest::keyClick(Form.edUserName, Qt::Key_Space);
  EXPECT_EQ(Description->text(), "The 'User Name' field should be nonempty.");
  EXPECT_EQ(Form.DialogDecorator->MessageKind(), dmkError);
  EXPECT_FALSE(Form.BottomPanel->btOk->isEnabled());
  // The password may stay empty.
  QTest::keyClicks(Form.edUserName, "bob");
  EXPECT_TRUE(Form.BottomPanel->btOk->isEnabled());
  EXPECT_EQ(Description->text(), "Access to 'PC11' requires user name and password.");
}

// Runs AskCredentials and, in its dialog, Act; the dialog is left as Act
// leaves it (accepted, cancelled).
bool Ask(QString& User, QString& Password, bool& Save, std::function<void(TEnterClientCredentialsForm*)> Act) {
  // qobject_cast yields nullptr if the modal widget is not a client-credentials form, which is why
  // each Act asserts it first.
  test::OnModal Watch([&](QWidget* Modal) { Act(qobject_cast<TEnterClientCredentialsForm*>(Modal)); });
  return TEnterClientCredentialsForm::AskCredentials("PC11", User, Password, Save);
}

// Cancel returns false and leaves User, Password and Save as they were. The checkbox ticked in the
// cancelled dialog is still ticked when the next one opens. OK returns the text as typed.
TEST_F(CredentialsTest, OkReturnsWhatWasTypedAndCancelChangesNothing) {
  QString User = "ADMIN\\alice", Password = "old";
  bool Save = false;
  EXPECT_FALSE(Ask(User, Password, Save, [](TEnterClientCredentialsForm* Form) {
    ASSERT_NE(Form, nullptr);
    Form->edUserName->setText("ADMIN\\bob");
    Form->edPassword->setText(" secret ");
    Form->cbSavePassword->setChecked(true);
    QTest::mouseClick(Form->BottomPanel->btCancel, Qt::LeftButton);
  }));
  EXPECT_EQ(User, "ADMIN\\alice");
  EXPECT_EQ(Password, "old");
  EXPECT_FALSE(Save);
  EXPECT_TRUE(Ask(User, Password, Save, [](TEnterClientCredentialsForm* Form) {
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(Form->edUserName->text(), "ADMIN\\alice");
    EXPECT_TRUE(Form->cbSavePassword->isChecked());  // remembered from the cancelled one
    Form->edUserName->setText("ADMIN\\bob");
    Form->edPassword->setText(" secret ");
    QTest::keyClick(Form->edPassword, Qt::Key_Return);
  }));
  EXPECT_EQ(User, "ADMIN\\bob");
  // The password comes back untrimmed, with its leading and trailing blanks.
  EXPECT_EQ(Password, " secret ");
  EXPECT_TRUE(Save);
}

// The dialog opens on the user name: a name typed at once, a blank in it
// included, goes there; Tab takes the password and Return confirms.
TEST_F(CredentialsTest, ANameTypedAsTheDialogOpensGoesIntoTheUserName) {
  QString User, Password;
  bool Save = false;
  EXPECT_TRUE(Ask(User, Password, Save, [](TEnterClientCredentialsForm* Form) {
    ASSERT_NE(Form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    QWindow* Window = Form->windowHandle();
    // The keys go to the window, not to an edit, so they reach whichever widget has the focus. The
    // name arriving whole, blank included, shows that the focus starts in the user name.
    for (const char Key : std::string("ADMIN\\Ann Lee")) QTest::keyClick(Window, Key);
    QTest::keyClick(Window, Qt::Key_Tab);
    for (const char Key : std::string("secret")) QTest::keyClick(Window, Key);
    QTest::keyClick(Window, Qt::Key_Return);
  }));
  EXPECT_EQ(User, "ADMIN\\Ann Lee");
  EXPECT_EQ(Password, "secret");
}

// The checkbox state is stored per dialog class. Ticking it in a rejected client dialog writes
// true under the client key only. The proxy dialog starts unticked and writes its own key.
// Unticking a later client dialog writes false there and leaves the proxy key true.
TEST_F(CredentialsTest, EachDialogClassRemembersItsOwnBox) {
  const QString ClientKey = "Dialogs\\TEnterClientCredentialsForm";
  const QString ProxyKey = "Dialogs\\TEnterProxyCredentialsForm";
  QString User, Password;
  bool Save = false;
  EXPECT_FALSE(Ask(User, Password, Save, [](TEnterClientCredentialsForm* Form) {
    EXPECT_FALSE(Form->cbSavePassword->isChecked());
    Form->cbSavePassword->setChecked(true);
    Form->reject();
  }));
  // Rejecting the dialog does not stop the tick from being stored.
  EXPECT_EQ(Stored(ClientKey), true);
  EXPECT_EQ(Stored(ProxyKey), std::nullopt);
  {
    TEnterProxyCredentialsForm Proxy(nullptr, "Proxy Server", "");
    Proxy.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Proxy));
    EXPECT_FALSE(Proxy.cbSavePassword->isChecked());
    Proxy.cbSavePassword->setChecked(true);
  }
  // Read after the dialog's block has ended and the dialog is destroyed.
  EXPECT_EQ(Stored(ProxyKey), true);
  {
    TEnterClientCredentialsForm Client(nullptr, "PC11", "");
    Client.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Client));
    // A new client dialog opens ticked, from the state the rejected one stored.
    EXPECT_TRUE(Client.cbSavePassword->isChecked());
    Client.cbSavePassword->setChecked(false);
  }
  EXPECT_EQ(Stored(ClientKey), false);
  EXPECT_EQ(Stored(ProxyKey), true);
}

}  // namespace
