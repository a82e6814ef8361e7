// The validation framework and its rules: one table of texts per rule, the
// messages, the group checks and the manager's order and results.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <functional>
#include <memory>

#include "DialogTestSupport.h"
#include "Exception_Unit.h"
#include "FSValidators_Unit.h"
#include "TAccountNameValidator_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TStringInListValidator_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

namespace {

// One table row. name is also the gtest case name, through each suite's name lambda. make builds a
// fresh rule for every run. valid true expects vrValid with an empty message; false expects
// vrError with a nonempty one.
struct RuleCase {
  const char* name;
  std::function<std::unique_ptr<TAbstractValidator>()> make;
  QString text;
  bool valid;
};

// gtest prints a parameter with PrintTo. This prints only the name, since the std::function member
// has no printable form.
void PrintTo(const RuleCase& Case, std::ostream* Stream) { *Stream << Case.name; }

// The rule applied to a line edit holding the text, named "Field".
TValidationResult Check(TAbstractValidator& Rule, const QString& Text, QString* Message = nullptr) {
  // A new edit and validation object are made for every call. "Field" is the field name that
  // appears in every expected message.
  QLineEdit Edit;
  Edit.setText(Text);
  TcxCustomTextEditValidationObject Object(&Edit, QStringLiteral("Field"));
  // Said starts empty, so a rule that writes nothing leaves the returned message empty. The
  // pass/fail test relies on this.
  QString Said;
  const TValidationResult Result = Rule.Validate(&Object, Said);
  if (Message) *Message = Said;
  return Result;
}

class RuleTest : public ::testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override { test::App(); }
};

TEST_P(RuleTest, PassesOrFails) {
  auto Rule = GetParam().make();
  QString Message;
  const TValidationResult Result = Check(*Rule, GetParam().text, &Message);
  EXPECT_EQ(Result, GetParam().valid ? vrValid : vrError);
  // A passing rule must say nothing and a failing rule must say something. On a mismatch, the
  // message is printed.
  EXPECT_EQ(Message.isEmpty(), GetParam().valid) << Message.toStdString();
}

// The arguments are captured by value, so each call of the returned factory builds a new rule with
// the same arguments. That is why one factory, such as Mail, can serve many rows.
template <typename T, typename... Args>
std::function<std::unique_ptr<TAbstractValidator>()> Make(Args... args) {
  return [=] { return std::make_unique<T>(args...); };
}

const auto Mail = Make<TEMailAddressValidator>(false);
const auto MailList = Make<TEMailAddressValidator>(true);

// Blank and surrounding-blank texts pass, so the rule trims. A Latin-1 letter in the local part
// passes, but a Cyrillic one fails. In list mode an empty text passes, yet ";" and " ; " fail.
INSTANTIATE_TEST_SUITE_P(
    EMail, RuleTest,
    ::testing::Values(RuleCase{"shortest", Mail, "a@b.c", true}, RuleCase{"blank", Mail, "   ", true},
                      RuleCase{"dotted_local_part", Mail, "john.smith@mail.example.com", true},
                      RuleCase{"hyphen_in_label", Mail, "x@my-host.example", true},
                      RuleCase{"quoted_blank_and_quote", Mail, "\"john \\\" doe\"@example.com", true},
                      RuleCase{"trimmed", Mail, " a@b.c ", true},
                      RuleCase{"latin1_atom", Mail, QString::fromUtf8("j\xc3\xb6rg@b.de"), true},
                      RuleCase{"no_dot_in_domain", Mail, "a@localhost", false},
                      RuleCase{"dot_before_at", Mail, "a.@b.c", false},
                      RuleCase{"two_dots", Mail, "a..b@c.d", false}, RuleCase{"leading_dot", Mail, ".a@b.c", false},
                      RuleCase{"label_ends_with_hyphen", Mail, "a@b-.c", false},
                      RuleCase{"first_label_starts_with_digit", Mail, "a@1b.c", false},
                      RuleCase{"later_label_starts_with_digit", Mail, "a@b.1c", false},
                      RuleCase{"slash_in_local_part", Mail, "a/b@c.d", false},
                      RuleCase{"beyond_latin1", Mail, QString::fromUtf8("\xd0\xb0@b.c"), false},
                      RuleCase{"two_without_list", Mail, "a@b.c;d@e.f", false},
                      RuleCase{"list_final_semicolon", MailList, "a@b.c;", true},
                      RuleCase{"list_leading_semicolon", MailList, ";a@b.c", true},
                      RuleCase{"list_of_two", MailList, "a@b.c; D@E.F", true},
                      RuleCase{"list_empty", MailList, "", true},
                      RuleCase{"list_lone_semicolon", MailList, ";", false},
                      RuleCase{"list_semicolon_between_blanks", MailList, " ; ", false},
                      RuleCase{"list_word_without_at", MailList, "a@b.c;word", false}),
    [](const auto& Info) { return std::string(Info.param.name); });

// '-' is the only separator accepted: colons fail. An empty text passes, but a leading blank
// fails, so nothing is trimmed here. Sixteen hex digits are one too few.
const auto Mac = Make<TMACAddressValidator>(QChar('-'));

INSTANTIATE_TEST_SUITE_P(
    MAC, RuleTest,
    ::testing::Values(RuleCase{"valid", Mac, "00-1A-2b-3C-4d-5E", true}, RuleCase{"empty", Mac, "", true},
                      RuleCase{"sixteen", Mac, "00-1A-2b-3C-4d-5", false},
                      RuleCase{"wrong_grouping", Mac, "001A-2B-3C-4D-5E-", false},
                      RuleCase{"colons", Mac, "00:1A:2B:3C:4D:5E", false},
                      RuleCase{"leading_blank", Mac, " 00-1A-2b-3C-4d-5E", false},
                      RuleCase{"not_hex", Mac, "00-1A-2b-3C-4d-5G", false}),
    [](const auto& Info) { return std::string(Info.param.name); });

const auto NetBIOS = Make<TNetBIOSNameValidator>();

// A blank and a hyphen are allowed inside the name, and a lone blank counts as empty and passes. A
// full stop, '?' and a backslash fail.
INSTANTIATE_TEST_SUITE_P(NetBIOS, RuleTest,
                         ::testing::Values(RuleCase{"blank_and_hyphen", NetBIOS, "MY PC-1", true},
                                           RuleCase{"empty", NetBIOS, " ", true},
                                           RuleCase{"full_stop", NetBIOS, "pc.lan", false},
                                           RuleCase{"question_mark", NetBIOS, "pc?", false},
                                           RuleCase{"backslash", NetBIOS, "a\\b", false}),
                         [](const auto& Info) { return std::string(Info.param.name); });

const auto Dns = Make<TDNSNameValidator>();

// Surrounding blanks are trimmed, but an inner blank or an underscore fails.
INSTANTIATE_TEST_SUITE_P(DNS, RuleTest,
                         ::testing::Values(RuleCase{"letters_digits_hyphen_dot", Dns, "host-1.example.com", true},
                                           RuleCase{"surrounding_blanks", Dns, " host ", true},
                                           RuleCase{"underscore", Dns, "my_host", false},
                                           RuleCase{"inner_blank", Dns, "my host", false}),
                         [](const auto& Info) { return std::string(Info.param.name); });

const auto Account = Make<TAccountNameValidator>();

// Unlike most rules here, a text of blanks fails. A domain of "." or an empty part on either side
// of the backslash also fails.
INSTANTIATE_TEST_SUITE_P(AccountName, RuleTest,
                         ::testing::Values(RuleCase{"domain_user", Account, "DOM\\user", true},
                                           RuleCase{"surrounding_blanks", Account, " DOM\\user ", true},
                                           RuleCase{"dot_domain", Account, ".\\user", false},
                                           RuleCase{"leading_backslash", Account, "\\user", false},
                                           RuleCase{"no_backslash", Account, "user", false},
                                           RuleCase{"trailing_backslash", Account, "user\\", false},
                                           RuleCase{"blanks", Account, "   ", false}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// The first argument admits UNC and double-slash paths, as the unc_allowed and unc_refused rows
// show. With the second argument false, as in ServerPath, only drive paths pass: POSIX paths fail
// too.
const auto Path = Make<TFSPathValidator>(false, true);
const auto UncPath = Make<TFSPathValidator>(true, true);
// A folder of the control server.
const auto ServerPath = Make<TFSPathValidator>(false, false);

// A drive needs a root: "C:" and "C:Data" fail. "/" fails while "/s" passes. ".." segments and
// blanks inside are accepted. ServerPath trims surrounding blanks and refuses UNC, double-slash
// and device paths.
INSTANTIATE_TEST_SUITE_P(
    Path, RuleTest,
    ::testing::Values(RuleCase{"drive", Path, "C:\\Data", true}, RuleCase{"drive_slash", Path, "c:/data", true},
                      RuleCase{"blanks_dots_separators", Path, "C:\\My Data\\..\\x", true},
                      RuleCase{"posix", Path, "/srv/data", true}, RuleCase{"posix_short", Path, "/s", true},
                      RuleCase{"drive_only", Path, "C:", false}, RuleCase{"drive_relative", Path, "C:Data", false},
                      RuleCase{"relative", Path, "Data\\Sub", false},
                      RuleCase{"question_after_root", Path, "C:\\Da?ta", false},
                      RuleCase{"posix_question", Path, "/srv/?", false}, RuleCase{"root_only", Path, "/", false},
                      RuleCase{"blanks", Path, "   ", false}, RuleCase{"unc_refused", Path, "\\\\server\\share", false},
                      RuleCase{"double_slash_refused", Path, "//server/share", false},
                      RuleCase{"unc_allowed", UncPath, "\\\\server\\share", true},
                      RuleCase{"double_slash_allowed", UncPath, "//server/share", true},
                      RuleCase{"unc_colon", UncPath, "\\\\server\\c:", false},
                      RuleCase{"server_drive", ServerPath, " C:\\Data ", true},
                      RuleCase{"server_drive_slash", ServerPath, "c:/data/../x", true},
                      RuleCase{"server_posix", ServerPath, "/srv/db", false},
                      RuleCase{"server_posix_short", ServerPath, "/s", false},
                      RuleCase{"server_unc", ServerPath, "\\\\127.0.0.1\\c$\\x", false},
                      RuleCase{"server_double_slash", ServerPath, "//h/s/../../tmp/x", false},
                      RuleCase{"server_device", ServerPath, "\\\\?\\C:\\x", false}),
    [](const auto& Info) { return std::string(Info.param.name); });

const auto Name = Make<TFSNameValidator>();

// "." and " .. " fail even after trimming, along with the reserved characters shown.
INSTANTIATE_TEST_SUITE_P(Name, RuleTest,
                         ::testing::Values(RuleCase{"plain", Name, "Layout 1", true},
                                           RuleCase{"surrounding_blanks", Name, "  My Layout  ", true},
                                           RuleCase{"slash", Name, "a/b", false}, RuleCase{"star", Name, "a*", false},
                                           RuleCase{"one_dot", Name, ".", false},
                                           RuleCase{"two_dots_with_blanks", Name, " .. ", false}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// The existing names. The rule fails when the text is already among them, with an "already exist"
// message.
const QStringList kLayouts{"Default", "My Layout"};
// The second argument makes matching case-sensitive: "my layout" fails with InList but passes with
// InListCased. The third argument trims first: "My Layout " passes untrimmed, but " my layout "
// fails trimmed. Inner double blanks are kept, so " My  Layout" passes.
const auto InList = Make<TStringInListValidator>(kLayouts, false);
const auto InListCased = Make<TStringInListValidator>(kLayouts, true);
const auto InListTrimmed = Make<TStringInListValidator>(kLayouts, false, true);

INSTANTIATE_TEST_SUITE_P(InList, RuleTest,
                         ::testing::Values(RuleCase{"other_case", InList, "my layout", false},
                                           RuleCase{"same", InList, "Default", false},
                                           RuleCase{"trailing_blank", InList, "My Layout ", true},
                                           RuleCase{"new", InList, "Evening", true},
                                           RuleCase{"other_case_cased", InListCased, "my layout", true},
                                           RuleCase{"blanks_trimmed", InListTrimmed, " my layout ", false},
                                           RuleCase{"inner_blank_trimmed", InListTrimmed, " My  Layout", true}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// A row that must fail, with its exact message for the field "Field".
struct MessageCase {
  const char* name;
  std::function<std::unique_ptr<TAbstractValidator>()> make;
  QString text;
  QString message;
};

void PrintTo(const MessageCase& Case, std::ostream* Stream) { *Stream << Case.name; }

class RuleMessageTest : public ::testing::TestWithParam<MessageCase> {
 protected:
  void SetUp() override { test::App(); }
};

// Messages are compared verbatim, so wording and spacing must stay exactly as the rules produce
// them, such as the double blank in the account message.
TEST_P(RuleMessageTest, SaysWhatIsWrong) {
  auto Rule = GetParam().make();
  QString Message;
  EXPECT_EQ(Check(*Rule, GetParam().text, &Message), vrError);
  EXPECT_EQ(Message, GetParam().message);
}

// The pattern row shows the match is case-sensitive: "%S" does not count as the "%s" pattern. The
// server-path row fails for a POSIX path but gets the same text as the plain path rule.
INSTANTIATE_TEST_SUITE_P(
    Messages, RuleMessageTest,
    ::testing::Values(
        MessageCase{"empty", Make<TEmptyStringValidator>(), " ", "The 'Field' field should be nonempty."},
        MessageCase{"mail", Mail, "x", "'Field' should contain valid e-mail address."},
        MessageCase{"netbios", NetBIOS, "a.b",
                    "The 'Field' field should not contain characters that are not allowed. Those are: ` ! @ # $ ^ * ( ) "
                    "= + [ ] { } \\ | ; : ' \" . , < > / and ?"},
        MessageCase{"dns", Dns, "a_b",
                    "The 'Field' field contains characters that are not allowed for a domain name. Standard DNS names "
                    "may contain letters (a-z,A-Z), numbers (0-9), and hyphens, but no spaces. Periods (.) are used to "
                    "separate domains."},
        MessageCase{"blanks", Make<TWhiteSpacesValidator>(), " a b ",
                    "The 'Field' field should not contain whitespaces."},
        MessageCase{"mac", Mac, "x", "'Field' field should contain a valid MAC address."},
        MessageCase{"pattern", Make<TStringIncludePatternValidator>(QString("%s")), "%S",
                    "'Field' should contain %s pattern."},
        MessageCase{"account", Account, "user", "The 'Field' field should be in  the 'Domain\\User' format."},
        MessageCase{"path", Path, "x", "'Field' field should contain a valid absolute local file system path."},
        MessageCase{"server_path", ServerPath, "/srv/db",
                    "'Field' field should contain a valid absolute local file system path."},
        MessageCase{"unc_path", UncPath, "x",
                    "'Field' field should contain a valid absolute local file system or UNC path."},
        MessageCase{"name_characters", Name, "a/b",
                    "'Field' field cannot contain any of the following characters: ?\\/|*:\"<>."},
        MessageCase{"name_dots", Name, "..", "'Field' field contain invalid file system name."},
        MessageCase{"in_list", InList, "my layout", "Field 'my layout' already exist."}),
    [](const auto& Info) { return std::string(Info.param.name); });

class ValidationTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
};

// Both selection rules fail while no item is checked, each with its own text. One checked item of
// two is enough. Message is cleared first, so the final check proves the passing runs wrote
// nothing.
TEST_F(ValidationTest, SelectionRulesCountCheckedItems) {
  QListWidget List;
  for (const char* Text : {"One", "Two"}) {
    auto* Item = new QListWidgetItem(Text, &List);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Unchecked);
  }
  TcxCustomCheckListBoxValidationObject Object(&List, "Groups");
  TEmptyGroupSelectionValidator Groups;
  TEmptyMachinesSelectionValidator Machines;
  QString Message;
  EXPECT_EQ(Groups.Validate(&Object, Message), vrError);
  EXPECT_EQ(Message, "At least one Group should be selected in order to continue.");
  EXPECT_EQ(Machines.Validate(&Object, Message), vrError);
  EXPECT_EQ(Message, "At least one machine should be checked to continue.");
  List.item(1)->setCheckState(Qt::Checked);
  Message.clear();
  EXPECT_EQ(Groups.Validate(&Object, Message), vrValid);
  EXPECT_EQ(Machines.Validate(&Object, Message), vrValid);
  EXPECT_TRUE(Message.isEmpty());
}

// A rule given an object lacking the interface it needs throws Exception naming that interface.
// FAIL is reached only if nothing is thrown.
TEST_F(ValidationTest, ARuleRefusesAnObjectWithoutItsInterface) {
  QListWidget List;
  QComboBox Combo;
  TcxCustomCheckListBoxValidationObject ListObject(&List, "Groups");
  TcxCustomComboBoxValidationObject ComboObject(&Combo, "Base");
  TEmptyStringValidator TextRule;
  TEmptyGroupSelectionValidator CountRule;
  QString Message;
  try {
    TextRule.Validate(&ListObject, Message);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), "Validation object does not support ITextValidator interface.");
  }
  try {
    CountRule.Validate(&ComboObject, Message);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), "Validation object does not support ISelectionCountValidator interface.");
  }
}

// The combo object's text is the current item's text, and GetItems returns all items in their
// order.
TEST_F(ValidationTest, ComboObjectGivesTextAndItems) {
  QComboBox Combo;
  Combo.addItems({"Default", "My Layout"});
  Combo.setCurrentIndex(1);
  TcxCustomComboBoxValidationObject Object(&Combo, "Base");
  QString Text;
  Object.GetText(Text);
  EXPECT_EQ(Text, "My Layout");
  EXPECT_EQ(Object.GetItems(), QStringList({"Default", "My Layout"}));
}

// Two texts for the group's two edits, with the result and message expected from the group.
struct GroupCase {
  const char* name;
  QString first, second;
  TValidationResult result;
  QString message;
};

void PrintTo(const GroupCase& Case, std::ostream* Stream) { *Stream << Case.name; }

class MailServerGroupTest : public ::testing::TestWithParam<GroupCase> {
 protected:
  void SetUp() override { test::App(); }
};

// The group demands an address only when the server is nonblank. Blanks count as empty for both
// edits. The message comes from the address member, under its name "From". IsValidatorFor is true
// for the member's control.
TEST_P(MailServerGroupTest, AddressNeededWithAServer) {
  QLineEdit Server, Address;
  Server.setText(GetParam().first);
  Address.setText(GetParam().second);
  TMailServerAndAddressObjectValidator Group(std::make_unique<TcxTextEditObjectValidator>(&Server, "SMTP Server"),
                                             std::make_unique<TcxTextEditObjectValidator>(&Address, "From"));
  QString Message;
  EXPECT_EQ(Group.Validate(Message), GetParam().result);
  EXPECT_EQ(Message, GetParam().message);
  EXPECT_TRUE(Group.IsValidatorFor(&Address));
}

INSTANTIATE_TEST_SUITE_P(Cases, MailServerGroupTest,
                         ::testing::Values(GroupCase{"both_blank", " ", " ", vrValid, ""},
                                           GroupCase{"server_without_address", "smtp.example.com", "  ", vrError,
                                                     "The 'From' field should be nonempty."},
                                           GroupCase{"both", "smtp.example.com", "a@b.c", vrValid, ""}),
                         [](const auto& Info) { return std::string(Info.param.name); });

class RangeGroupTest : public ::testing::TestWithParam<GroupCase> {
 protected:
  void SetUp() override { test::App(); }
};

TEST_P(RangeGroupTest, ToNotBelowFrom) {
  QLineEdit From, To;
  From.setText(GetParam().first);
  To.setText(GetParam().second);
  TFieldsRangeValidator Group(std::make_unique<TcxTextEditObjectValidator>(&From, "From"),
                              std::make_unique<TcxTextEditObjectValidator>(&To, "To"));
  QString Message;
  EXPECT_EQ(Group.Validate(Message), GetParam().result);
  EXPECT_EQ(Message, GetParam().message);
}

// Texts are read as numbers, and text that is not a number counts as zero. "4294967296" does not
// fit 32 bits, so it counts as zero; zero is greater than -1, so the check fails. "abc" against
// "0" gives 0 and 0, which passes.
INSTANTIATE_TEST_SUITE_P(Cases, RangeGroupTest,
                         ::testing::Values(GroupCase{"ten_nine", "10", "9", vrError,
                                                     "'From' should not be greater than 'To'."},
                                           GroupCase{"not_a_number_counts_as_zero", "abc", "0", vrValid, ""},
                                           GroupCase{"beyond_32_bits_counts_as_zero", "4294967296", "-1", vrError,
                                                     "'From' should not be greater than 'To'."},
                                           GroupCase{"equal", "5", "5", vrValid, ""}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// A rule that answers what it is told, and remembers that it ran.
class TFixedRule : public TAbstractValidator {
 public:
  // Runs is optional. When given, it counts every call of Validate.
  TFixedRule(TValidationResult Result, QString Message, int* Runs = nullptr)
      : FResult(Result), FMessage(std::move(Message)), FRuns(Runs) {}
  TValidationResult Validate(TAbstractValidationObject*, QString& Message) override {
    if (FRuns) ++*FRuns;
    // Only a result other than vrValid writes the message, so a passing rule leaves the caller's
    // text untouched.
    if (FResult != vrValid) Message = FMessage;
    return FResult;
  }

 private:
  TValidationResult FResult;
  QString FMessage;
  int* FRuns;
};

// Wraps the control in a text-edit validator named "X" holding one fixed rule. Further rules can
// be appended to the returned validator.
std::unique_ptr<TObjectValidator> Fixed(QWidget* Control, TValidationResult Result, const QString& Message,
                                        int* Runs = nullptr) {
  auto Validator = std::make_unique<TcxTextEditObjectValidator>(Control, "X");
  Validator->AddValidator(std::make_unique<TFixedRule>(Result, Message, Runs));
  return Validator;
}

// A group whose own check always fails.
class TFailingGroup : public TGroupObjectValidator {
 protected:
  // Sets "group" and fails on every call. ManagerTest shows that a member's warning still hides
  // this error.
  TValidationResult ValidateGroup(QString& Message) override {
    Message = "group";
    return vrError;
  }
};

// Manager is declared after Decorator, so Decorator exists when Manager is built with its address.
// Messages from the manager appear in the decorator's description label.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  QLineEdit X, Y;
  TDialogDecorator Decorator;
  TValidationManager Manager{&Decorator};
  // The description the decorator shows when no message is set.
  void SetUpDecorator() { Decorator.SetDescription("Describe."); }
};

// While X is disabled, its rule never runs (Runs stays 0), no error is recorded and the
// description stays. Once X is enabled, the same call shows the rule's text as an error.
TEST_F(ManagerTest, ADisabledControlPassesWhateverItHolds) {
  SetUpDecorator();
  int Runs = 0;
  Manager.AddValidator(Fixed(&X, vrError, "bad", &Runs));
  X.setEnabled(false);
  Manager.Validate(&X);
  EXPECT_FALSE(Manager.HasErrors());
  EXPECT_EQ(Runs, 0);
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "Describe.");
  X.setEnabled(true);
  Manager.Validate(&X);
  EXPECT_TRUE(Manager.HasErrors());
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "bad");
  EXPECT_EQ(Decorator.MessageKind(), dmkError);
}

// [A(X), B(Y), C(X)] becomes [A, C, B] after Validate(&X): X's validators move to the front in
// their own order, and A, the first error, is shown.
TEST_F(ManagerTest, TheSendersValidatorsMoveToTheFrontAndSpeakFirst) {
  Manager.AddValidator(Fixed(&X, vrError, "A"));
  Manager.AddValidator(Fixed(&Y, vrError, "B"));
  Manager.AddValidator(Fixed(&X, vrError, "C"));
  std::vector<TAbstractObjectValidator*> Before;
  for (const auto& V : Manager.Validators()) Before.push_back(V.get());
  Manager.Validate(&X);
  ASSERT_EQ(Manager.Validators().size(), 3u);
  EXPECT_EQ(Manager.Validators()[0].get(), Before[0]);
  EXPECT_EQ(Manager.Validators()[1].get(), Before[2]);
  EXPECT_EQ(Manager.Validators()[2].get(), Before[1]);
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "A");
  // The control that changed last speaks; without a sender the order stays.
  Manager.Validate(&Y);
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "B");
  Manager.Validate(nullptr);
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "B");
}

// X's warning makes the manager's highest result vrWarning, with no errors, and the warning text
// is shown. The group's own "group" error never surfaces.
TEST_F(ManagerTest, AMembersWarningHidesTheGroupsError) {
  SetUpDecorator();
  auto Group = std::make_unique<TFailingGroup>();
  QLineEdit Z;
  auto Member = std::make_unique<TcxTextEditObjectValidator>(&Z, "Z");
  Member->AddValidator(std::make_unique<TEmptyStringValidator>());
  Group->AddValidator(Fixed(&X, vrWarning, "careful"));
  Group->AddValidator(std::move(Member));
  Z.setText("set");
  TGroupObjectValidator* Raw = Group.get();
  Manager.AddValidator(std::move(Group));
  Manager.Validate(&X);
  EXPECT_EQ(Manager.MaxResult, vrWarning);
  EXPECT_FALSE(Manager.HasErrors());
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "careful");
  EXPECT_EQ(Decorator.MessageKind(), dmkWarning);
  // A member's error wins over its warning; the group stays silent.
  Z.clear();
  QString Message;
  // With Z empty, the member's error becomes the group's result and message.
  EXPECT_EQ(Raw->Validate(Message), vrError);
  EXPECT_EQ(Message, "The 'Z' field should be nonempty.");
}

// A disabled validator is skipped, so nothing runs. The old error is replaced by the description,
// and the message kind returns to dmkNone.
TEST_F(ManagerTest, WithoutValidatorsTheDescriptionShows) {
  SetUpDecorator();
  Decorator.ShowMessage("old", dmkError);
  auto Validator = Fixed(&X, vrError, "bad");
  Validator->Enabled = false;
  Manager.AddValidator(std::move(Validator));
  Manager.Validate(nullptr);
  EXPECT_FALSE(Manager.HasErrors());
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "Describe.");
  EXPECT_EQ(Decorator.MessageKind(), dmkNone);
}

// The first rule gives information, then "stop" fails. The run ends at that error: neither the
// third rule nor Y's validator runs, so Runs stays 0, and "stop" replaces "note".
TEST_F(ManagerTest, AnErrorEndsTheRun) {
  int Runs = 0;
  auto Validator = Fixed(&X, vrInformation, "note");
  Validator->AddValidator(std::make_unique<TFixedRule>(vrError, "stop"));
  Validator->AddValidator(std::make_unique<TFixedRule>(vrError, "never", &Runs));
  Manager.AddValidator(std::move(Validator));
  Manager.AddValidator(Fixed(&Y, vrError, "later", &Runs));
  Manager.Validate(nullptr);
  EXPECT_EQ(Runs, 0);
  EXPECT_EQ(Decorator.GetDescriptionLabel()->text(), "stop");
}

// Captions lose surrounding blanks and exactly one trailing colon, so "Ratio::" keeps one.
// IsEmptyText treats tab, CR, LF and blank as empty, but not the no-break space U+00A0.
TEST(FieldNames, ComeFromCaptions) {
  EXPECT_EQ(GetFieldNameFromCaption(" User Name: "), "User Name");
  EXPECT_EQ(GetFieldNameFromCaption("Account (Domain\\User):"), "Account (Domain\\User)");
  EXPECT_EQ(GetFieldNameFromCaption("Ratio::"), "Ratio:");
  EXPECT_TRUE(IsEmptyText(QString("\t \r\n")));
  EXPECT_FALSE(IsEmptyText(QString::fromUtf8("\xc2\xa0")));
}

}  // namespace
