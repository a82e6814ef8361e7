// The server account dialog: its header, the account rules, the Local
// System choice, what Execute hands back and the help link.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "PrefGroupControls_Unit.h"
#include "SecurityUtils_Unit.h"
#include "SelectServerAccount_Form.h"
#include "ShowHelp_Unit.h"
#include "SkinnedApplication.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "widgets/Button.h"

namespace {

// The header's own description, shown whenever no account rule is broken.
const QString kDescription = QStringLiteral(
    "Specify an account the Quorlin Dusklane server should log on as. This account is used by default to connect "
    "to remote Machines.");

class SelectServerAccountTest : public ::testing::Test {
 protected:
  // Besides the test application, each test has a skinned application whose program folder is the
  // build's bin folder.
  void SetUp() override { test::App(); }
  test::SkinnedApplication Application{DUSKLANE_BIN_DIR};
};

TEST_F(SelectServerAccountTest, OpensOnAnotherAccountWithTheCurrentUser) {
  TSelectServerAccountForm Form(nullptr);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.windowTitle(), "Switch Quorlin Dusklane Server Account");
  EXPECT_EQ(Form.DialogDecorator->GetTitleLabel()->text(), "Quorlin Dusklane Server Account");
  EXPECT_EQ(Form.DialogDecorator->findChild<QLabel*>("imgLogo")->property("pictureName"),
            "SHUTDOWNAPP_ServiceSwitchAccount_48");
  EXPECT_TRUE(Form.rbUserAccount->isChecked());
  // The dialog starts with the current user's name, so the test asks for the same name and checks
  // that it has the backslash of the Domain\User form.
  const QString Current = QString::fromStdU16String(GetCurrentUserNameEx(2));
  EXPECT_TRUE(Current.contains(QLatin1Char('\\'))) << Current.toStdString();
  EXPECT_EQ(Form.edUserName->text(), Current);
  EXPECT_TRUE(Form.edUserName->hasFocus());
  EXPECT_EQ(Form.edUserPassword->echoMode(), QLineEdit::Password);
  // The empty password keeps OK disabled; the header opens with its description.
  EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(), kDescription);
  EXPECT_FALSE(Form.BottomPanel->btOk->isEnabled());
}

// One account case: the user and password typed, and the header message expected, which is empty
// when the account is valid and OK should be enabled.
struct AccountCase {
  const char* name;
  QString user, password, message;
};

class AccountRules : public SelectServerAccountTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountRules, TheHeaderShowsTheFirstBrokenRule) {
  TSelectServerAccountForm Form(nullptr);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  // The password is set before the user name, and the expected message is the first rule the pair
  // breaks.
  Form.edUserPassword->setText(GetParam().password);
  Form.edUserName->setText(GetParam().user);
  EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(),
            GetParam().message.isEmpty() ? kDescription : GetParam().message);
  // OK is enabled exactly when no rule is broken.
  EXPECT_EQ(Form.BottomPanel->btOk->isEnabled(), GetParam().message.isEmpty());
  // Local System needs neither field.
  Form.rbLocalSystem->click();
  EXPECT_FALSE(Form.edUserName->isEnabled());
  EXPECT_FALSE(Form.edUserPassword->isEnabled());
  EXPECT_TRUE(Form.BottomPanel->btOk->isEnabled());
  EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(), kDescription);
  // Going back to the user account re-enables the fields and brings back the earlier verdict on
  // OK.
  Form.rbUserAccount->click();
  EXPECT_TRUE(Form.edUserName->isEnabled());
  EXPECT_EQ(Form.BottomPanel->btOk->isEnabled(), GetParam().message.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountRules,
    ::testing::Values(
        AccountCase{"valid", " DOM\\user ", "secret", ""},
        AccountCase{"no_domain", "user", "secret", "The 'Account' field should be in  the 'Domain\\User' format."},
        AccountCase{"dot_domain", ".\\user", "secret",
                    "The 'Account' field should be in  the 'Domain\\User' format."},
        AccountCase{"empty_user", "  ", "secret", "The 'Account' field should be nonempty."},
        AccountCase{"empty_password", "DOM\\user", "", "The 'Password' field should be nonempty."}),
    [](const auto& Info) { return std::string(Info.param.name); });

// One Execute case: whether Local System is chosen, whether OK or Cancel closes the dialog, what
// Execute should return, and the user and password expected afterwards.
struct ExecuteCase {
  const char* name;
  bool localSystem;
  bool ok;
  bool accepted;
  QString user, password;
};

class Execute : public SelectServerAccountTest, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(Execute, HandsBackTheTrimmedUserAndThePasswordAsTyped) {
  const ExecuteCase& c = GetParam();
  // Both start as "before", so the cases can show when Execute leaves them untouched.
  QString User = QStringLiteral("before"), Password = QStringLiteral("before");
  test::OnModal Watch([&](QWidget* Modal) {
    auto* Form = qobject_cast<TSelectServerAccountForm*>(Modal);
    ASSERT_NE(Form, nullptr);
    // The padded name and password show that only the name is trimmed.
    Form->edUserName->setText(QStringLiteral("  DOM\\John Smith "));
    Form->edUserPassword->setText(QStringLiteral(" pass word "));
    if (c.localSystem) Form->rbLocalSystem->click();
    (c.ok ? Form->BottomPanel->btOk : Form->BottomPanel->btCancel)->click();
  });
  // Execute blocks while its dialog is modal; the OnModal callback fills in the fields and closes
  // it.
  EXPECT_EQ(TSelectServerAccountForm::Execute(User, Password), c.accepted);
  EXPECT_EQ(User, c.user);
  EXPECT_EQ(Password, c.password);
}

// The account choice hands back "DOM\\John Smith" and " pass word " with its spaces. Local System
// returns true but leaves both strings as "before", just as Cancel does while returning false.
INSTANTIATE_TEST_SUITE_P(
    Choices, Execute,
    ::testing::Values(ExecuteCase{"account", false, true, true, "DOM\\John Smith", " pass word "},
                      ExecuteCase{"local_system", true, true, true, "before", "before"},
                      ExecuteCase{"cancel", false, false, false, "before", "before"}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(SelectServerAccountTest, TheHelpLinkOpensTheAccountPage) {
  std::vector<int> Contexts;
  // The hook stands in for the help viewer and records each context asked for.
  SetShowHelpHook([&](int Context) { Contexts.push_back(Context); });
  TSelectServerAccountForm Form(nullptr);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.lblHelp->text(), "Why is it important to use an user account?");
  QTest::mouseClick(Form.lblHelp, Qt::LeftButton);
  // The hook captures Contexts by reference, so it is cleared before that vector goes out of
  // scope.
  SetShowHelpHook(nullptr);
  // Clicking the label asks for help exactly once, with context 461.
  EXPECT_EQ(Contexts, std::vector<int>{461});
}

}  // namespace
