// The decorated dialogs: the header's height and messages, the bottom
// panel, and Esc, Enter, F1 and the close box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "DialogTestSupport.h"
#include "ShowHelp_Unit.h"
#include "SkinUtils_Unit.h"
#include "SkinnedApplication.h"
#include "TBaseDecoratedDialog_Form.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "widgets/Button.h"

namespace {

// A line edit that takes its value only when it loses the focus, as an
// in-place editor does.
class TFocusOutEdit : public QLineEdit {
 public:
  // Holds the text as of the last focus loss. It stays empty if the edit never loses the focus.
  QString Committed;

 protected:
  void focusOutEvent(QFocusEvent* Event) override {
    Committed = text();
    QLineEdit::focusOutEvent(Event);
  }
};

// Supplies the header's title, description and logo through the overrides below, and puts one
// TFocusOutEdit in pnlClient.
class TTestDialog : public TBaseDecoratedDialogForm {
 public:
  explicit TTestDialog(QString Description = "Enter the name of the new layout.")
      : FDescription(std::move(Description)) {
    Edit = new TFocusOutEdit;
    Edit->setObjectName("edtName");
    // Giving the layout pnlClient as parent reparents Edit into pnlClient when it is added.
    auto* Layout = new QVBoxLayout(pnlClient);
    Layout->addWidget(Edit);
  }

  TFocusOutEdit* Edit;
  int OkCalls = 0;
  QString CommittedAtOk;

 protected:
  // Records what the edit had committed at the moment OK runs, then lets the base class end the
  // dialog.
  void DoOk() override {
    ++OkCalls;
    CommittedAtOk = Edit->Committed;
    TBaseDecoratedDialogForm::DoOk();
  }
  void GetDialogDescription(QString& Text) override { Text = FDescription; }
  void GetDialogTitle(QString& Text) override { Text = "New Layout"; }
  void GetDialogLogo(QString& ResName) override { ResName = "PRODUCT_LOGO_48"; }

 private:
  QString FDescription;
};

class DecoratedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
};

// The header fills the top of the dialog at its full width and 66 pixels high. The bottom panel is
// 43 high with 75x25 buttons.
TEST_F(DecoratedDialogTest, HeaderIsFilledFromTheDialogBeforeItShows) {
  TTestDialog Dialog;
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  EXPECT_EQ(Dialog.DialogDecorator->GetTitleLabel()->text(), "New Layout");
  EXPECT_EQ(Dialog.DialogDecorator->GetDescriptionLabel()->text(), "Enter the name of the new layout.");
  EXPECT_EQ(Dialog.DialogDecorator->DefaultDescription(), "Enter the name of the new layout.");
  auto* Logo = Dialog.DialogDecorator->findChild<QLabel*>("imgLogo");
  EXPECT_EQ(Logo->property("pictureName"), "PRODUCT_LOGO_48");
  EXPECT_FALSE(Logo->pixmap().isNull());
  EXPECT_EQ(Dialog.DialogDecorator->geometry(), QRect(0, 0, Dialog.width(), 66));
  // OK and Cancel at the bottom right, Cancel 8 from both edges.
  QRect Cancel = Dialog.BottomPanel->btCancel->geometry();
  QRect Ok = Dialog.BottomPanel->btOk->geometry();
  EXPECT_EQ(Dialog.BottomPanel->height(), 43);
  EXPECT_EQ(Cancel.size(), QSize(75, 25));
  EXPECT_EQ(Ok.size(), QSize(75, 25));
  // QRect::right() is left + width - 1, so the +1 gives the first pixel past the button. It must
  // fall 8 short of the panel's right edge.
  EXPECT_EQ(Cancel.right() + 1, Dialog.BottomPanel->width() - 8);
  EXPECT_EQ(Cancel.bottom() + 1, 43 - 8);
  EXPECT_EQ(Ok.right() + 1, Cancel.left() - 8);
}

// The header is designed for three lines of description (19 + 3 x 13 + 8);
// more lines make it taller.
TEST_F(DecoratedDialogTest, HeaderGrowsWithALongDescription) {
  struct Case {
    QString Description;
    bool Taller;
  };
  // Three lines fit in 66. A fourth line, or a long string that word-wraps, makes the header
  // taller.
  for (const Case& Each : {Case{"Short.", false}, Case{"First line.\nSecond line.\nThird line.", false},
                           Case{"First line.\nSecond line.\nThird line.\nFourth line.", true},
                           Case{QString("Words that wrap in the header. ").repeated(10), true}}) {
    TTestDialog Dialog(Each.Description);
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    QLabel* Description = Dialog.DialogDecorator->GetDescriptionLabel();
    QFontMetrics Metrics(Description->font());
    // Measured with the label's own font and width and with word wrap, so it matches the height
    // the label lays out.
    int TextHeight =
        Metrics.boundingRect(QRect(0, 0, Description->width(), 0), Qt::TextWordWrap, Each.Description).height();
    SCOPED_TRACE(Each.Description.left(20).toStdString());
    EXPECT_EQ(Description->geometry().topLeft(), QPoint(28, 19));
    // For a dialog 400 wide this gives 400 - 4 - 52 - 28 = 316.
    EXPECT_EQ(Description->width(), Dialog.width() - 4 - 52 - 28);
    // With 13-pixel lines, four lines give 19 + 52 + 8 = 79, which is above 66; one line gives 40,
    // so 66 applies.
    EXPECT_EQ(Dialog.DialogDecorator->height(), std::max(66, TextHeight + 19 + 8));
    EXPECT_EQ(Dialog.DialogDecorator->height() > 66, Each.Taller);
    // A message in place of the description sizes the header as well; the
    // description comes back with its height.
    Dialog.DialogDecorator->ShowMessage("Name is required.", dmkError);
    // A one-line message brings a grown header back to 66.
    EXPECT_EQ(Dialog.DialogDecorator->height(), 66);
    EXPECT_EQ(Dialog.DialogDecorator->MessageKind(), dmkError);
    Dialog.DialogDecorator->ShowDescription();
    EXPECT_EQ(Description->text(), Each.Description);
    EXPECT_EQ(Dialog.DialogDecorator->MessageKind(), dmkNone);
    // The description returns with its earlier height, so the header grows again.
    EXPECT_EQ(Dialog.DialogDecorator->height(), std::max(66, TextHeight + 19 + 8));
  }
}

// A validation message shows the icon of its kind before the text; the
// description comes back without one.
TEST_F(DecoratedDialogTest, MessageKindsShowTheirStateIcon) {
  struct Case {
    TDecoratorMessageKind Kind;
    QString Picture;
  };
  TTestDialog Dialog;
  Dialog.show();
  QLabel* State = Dialog.DialogDecorator->GetStateImage();
  // Each kind has its own 16x16 picture. ShowDescription clears both the picture name and the
  // pixmap.
  for (const Case& Each : {Case{dmkInformation, "BASEAPP_Info_16"}, Case{dmkWarning, "BASEAPP_Warning_16"},
                           Case{dmkError, "BASEAPP_Error_16"}}) {
    Dialog.DialogDecorator->ShowMessage("The name is taken.", Each.Kind);
    EXPECT_EQ(State->property("pictureName"), Each.Picture);
    EXPECT_EQ(State->pixmap().size(), QSize(16, 16));
    EXPECT_EQ(Dialog.DialogDecorator->GetDescriptionLabel()->text(), "The name is taken.");
    Dialog.DialogDecorator->ShowDescription();
    EXPECT_EQ(State->property("pictureName"), "");
    EXPECT_TRUE(State->pixmap().isNull());
    EXPECT_EQ(Dialog.DialogDecorator->GetDescriptionLabel()->text(), "Enter the name of the new layout.");
  }
  // Severity 3 maps to dmkError and 4 to dmkNone.
  EXPECT_EQ(TAbstractDialogDecorator::SeverityToMessageKind(3), dmkError);
  EXPECT_EQ(TAbstractDialogDecorator::SeverityToMessageKind(4), dmkNone);
}

// Where the key goes: the edit, or a button that has the focus, which the
// key presses, as on any dialog.
enum KeyTarget { ktEdit, ktOk, ktCancel };

// Target defaults to ktEdit, so only the button cases name one.
struct KeyCase {
  const char* Name;
  int Key;
  Qt::KeyboardModifiers Modifiers;
  bool OkEnabled;
  TModalResult Expected;  // mrNone: the dialog stays open
  KeyTarget Target = ktEdit;
};

class DecoratedDialogKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { test::App(); }
};

// Inside the modal loop, the target gets the focus and the key is pressed. Whether the dialog is
// still visible is recorded. If it is, done(99) ends exec with a value that no case expects, so a
// key that does nothing cannot hang the test. DoOk must run only for cases that expect mrOk.
TEST_P(DecoratedDialogKeys, KeyEndsTheDialogOrNot) {
  const KeyCase& Case = GetParam();
  TTestDialog Dialog;
  Dialog.BottomPanel->btOk->setEnabled(Case.OkEnabled);
  bool Open = true;
  test::OnModal Watch([&](QWidget*) {
    // Casting one branch to QWidget* gives the nested conditional a common pointer type.
    QWidget* Target = Case.Target == ktOk       ? Dialog.BottomPanel->btOk
                      : Case.Target == ktCancel ? static_cast<QWidget*>(Dialog.BottomPanel->btCancel)
                                                : Dialog.Edit;
    Target->setFocus();
    QTest::keyClick(Target, static_cast<Qt::Key>(Case.Key), Case.Modifiers);
    Open = Dialog.isVisible();
    if (Open) Dialog.done(99);
  });
  TModalResult Result = Dialog.exec();
  EXPECT_EQ(Result, Case.Expected == mrNone ? 99 : Case.Expected);
  EXPECT_EQ(Open, Case.Expected == mrNone);
  EXPECT_EQ(Dialog.OkCalls, Case.Expected == mrOk ? 1 : 0);
}

// Escape with any modifier leaves the dialog open. Enter with OK disabled does nothing. Enter or
// keypad Enter on a focused Cancel cancels rather than confirming. Space presses whichever button
// has the focus.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecoratedDialogKeys,
    ::testing::Values(KeyCase{"Esc", Qt::Key_Escape, Qt::NoModifier, true, mrCancel},
                      KeyCase{"ShiftEsc", Qt::Key_Escape, Qt::ShiftModifier, true, mrNone},
                      KeyCase{"CtrlEsc", Qt::Key_Escape, Qt::ControlModifier, true, mrNone},
                      KeyCase{"AltEsc", Qt::Key_Escape, Qt::AltModifier, true, mrNone},
                      KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, true, mrOk},
                      KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true, mrOk},
                      KeyCase{"EnterOkDisabled", Qt::Key_Return, Qt::NoModifier, false, mrNone},
                      KeyCase{"EnterOnOk", Qt::Key_Return, Qt::NoModifier, true, mrOk, ktOk},
                      KeyCase{"EnterOnCancel", Qt::Key_Return, Qt::NoModifier, true, mrCancel, ktCancel},
                      KeyCase{"KeypadEnterOnCancel", Qt::Key_Enter, Qt::KeypadModifier, true, mrCancel, ktCancel},
                      KeyCase{"SpaceOnCancel", Qt::Key_Space, Qt::NoModifier, true, mrCancel, ktCancel},
                      KeyCase{"SpaceOnOk", Qt::Key_Space, Qt::NoModifier, true, mrOk, ktOk}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With Cancel disabled, Escape leaves the dialog open. Closing it by close() still yields
// mrCancel.
TEST_F(DecoratedDialogTest, EscWithCancelDisabledLeavesTheDialogOpen) {
  TTestDialog Dialog;
  Dialog.BottomPanel->btCancel->setEnabled(false);
  bool Open = false;
  test::OnModal Watch([&](QWidget*) {
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    Open = Dialog.isVisible();
    Dialog.close();
  });
  EXPECT_EQ(Dialog.exec(), mrCancel);
  EXPECT_TRUE(Open);
}

// The recorded commit equals "Layout 1", so the edit had already lost the focus and committed when
// DoOk ran.
TEST_F(DecoratedDialogTest, EnterCommitsTheEditorBeforeOk) {
  TTestDialog Dialog;
  test::OnModal Watch([&](QWidget*) {
    // Waited for so that focus-in and focus-out events are delivered to the edit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    Dialog.Edit->setFocus();
    QTest::keyClicks(Dialog.Edit, "Layout 1");
    QTest::keyClick(Dialog.Edit, Qt::Key_Return);
  });
  EXPECT_EQ(Dialog.exec(), mrOk);
  EXPECT_EQ(Dialog.OkCalls, 1);
  EXPECT_EQ(Dialog.CommittedAtOk, "Layout 1");
}

// Clicking OK gives mrOk, and both Cancel and the close box give mrCancel.
TEST_F(DecoratedDialogTest, ButtonsAndTheCloseBox) {
  struct Case {
    const char* Name;
    std::function<void(TTestDialog&)> Act;
    TModalResult Expected;
  };
  for (const Case& Each : {Case{"ok", [](TTestDialog& D) { D.BottomPanel->btOk->click(); }, mrOk},
                           Case{"cancel", [](TTestDialog& D) { D.BottomPanel->btCancel->click(); }, mrCancel},
                           Case{"close box", [](TTestDialog& D) { D.close(); }, mrCancel}}) {
    TTestDialog Dialog;
    test::OnModal Watch([&](QWidget*) { Each.Act(Dialog); });
    EXPECT_EQ(Dialog.exec(), Each.Expected) << Each.Name;
  }
}

// F1 opens the dialog's own topic, the contents for a dialog without one.
TEST_F(DecoratedDialogTest, F1OpensTheHelpAtTheDialogsTopic) {
  std::vector<int> Contexts;
  SetShowHelpHook([&](int Context) { Contexts.push_back(Context); });
  // Context 0 and context 461 each reach the hook unchanged, in that order.
  for (int Own : {0, 461}) {
    TTestDialog Dialog;
    SetHelpContext(&Dialog, Own);
    test::OnModal Watch([&](QWidget*) {
      Dialog.Edit->setFocus();
      QTest::keyClick(Dialog.Edit, Qt::Key_F1);
      Dialog.close();
    });
    Dialog.exec();
  }
  // Removed so that the hook, which captures the local vector, does not outlive it.
  SetShowHelpHook(nullptr);
  EXPECT_EQ(Contexts, std::vector<int>({0, 461}));
}

// The header follows the theme: Darkroom's own content colour, white under
// every other theme, for a dialog open across the change and one opened
// after it.
TEST_F(DecoratedDialogTest, HeaderTakesTheThemesContentColor) {
  // The skinned application starts under Office2010Blue, as the next assertion requires.
  test::SkinnedApplication Skinned(DUSKLANE_BIN_DIR);
  ASSERT_EQ(SkinManager()->GetActiveSkinName(), "Office2010Blue");
  auto HeaderColor = [](TTestDialog& Dialog) {
    return Dialog.DialogDecorator->TopPanel()->palette().color(QPalette::Window);
  };
  // Made before the first theme change, so it covers a dialog open across the change, while Later
  // is made after it.
  TTestDialog Open;
  EXPECT_EQ(HeaderColor(Open), QColor(Qt::white));

  ASSERT_TRUE(SkinManager()->SetActiveSkin("Darkroom"));
  QColor Dark = TColorToQColor(GetSkinColor("ContentColor"));
  ASSERT_TRUE(Dark.isValid());
  EXPECT_NE(Dark, QColor(Qt::white));
  EXPECT_EQ(HeaderColor(Open), Dark);
  TTestDialog Later;
  EXPECT_EQ(HeaderColor(Later), Dark);

  ASSERT_TRUE(SkinManager()->SetActiveSkin("Blue"));
  EXPECT_EQ(HeaderColor(Open), QColor(Qt::white));
  EXPECT_EQ(HeaderColor(Later), QColor(Qt::white));
}

// Under a theme with a dark frame and light content the header's title and
// description are dark, as on any light content.
TEST_F(DecoratedDialogTest, HeaderTextReadsOnTheContentUnderADarkFrame) {
  test::SkinnedApplication Skinned(DUSKLANE_BIN_DIR);
  // The || sets a theme only when it is not already active. Lightness runs from 0 to 255, so the
  // text and window colours must differ by more than 150; white on black differs by 255.
  for (const char* Theme : {"Office2010Black", "Darkroom", "Office2010Blue"}) {
    SCOPED_TRACE(Theme);
    ASSERT_TRUE(SkinManager()->GetActiveSkinName() == Theme || SkinManager()->SetActiveSkin(Theme));
    TTestDialog Dialog;
    const QPalette Header = Dialog.DialogDecorator->TopPanel()->palette();
    EXPECT_GT(std::abs(Header.color(QPalette::Window).lightness() - Header.color(QPalette::WindowText).lightness()), 150);
  }
}

// A rule that warns about a short name.
class TShortNameRule : public TAbstractTextValidator {
 public:
  // Three or more characters pass. "ab" has size 2 and gets a warning with this message.
  TValidationResult ValidateText(const QString& Text, const QString&, QString& Message) override {
    if (Text.size() >= 3) return vrValid;
    Message = "Short names are hard to find.";
    return vrWarning;
  }
};

// The name edit checked as the user types: an empty name is an error that
// disables OK, a short one a warning that does not.
class TValidatedDialog : public TTestDialog {
 public:
  // One validator for Edit, labelled "Name", runs the empty check and then the short-name rule. It
  // runs again on every text change. The first call here leaves OK disabled before the dialog is
  // shown.
  TValidatedDialog() {
    auto Validator = std::make_unique<TcxTextEditObjectValidator>(Edit, "Name");
    Validator->AddValidator(std::make_unique<TEmptyStringValidator>());
    Validator->AddValidator(std::make_unique<TShortNameRule>());
    AddValidator(std::move(Validator));
    connect(Edit, &QLineEdit::textChanged, this, [this] { ValidateControls(Edit); });
    ValidateControls(Edit);
  }
};

// Traced: the empty edit opens with the description and OK disabled. "ab" warns and OK is enabled.
// "abc" is valid and the description returns. A single blank, although short, shows the
// empty-field error and disables OK again.
TEST_F(DecoratedDialogTest, ValidationDrivesOkAndTheHeader) {
  TValidatedDialog Dialog;
  QLabel* Description = Dialog.DialogDecorator->GetDescriptionLabel();
  EXPECT_FALSE(Dialog.BottomPanel->btOk->isEnabled());
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  // It opens with its description, not with the error of the empty name.
  EXPECT_EQ(Description->text(), "Enter the name of the new layout.");
  EXPECT_EQ(Dialog.DialogDecorator->MessageKind(), dmkNone);
  EXPECT_FALSE(Dialog.BottomPanel->btOk->isEnabled());
  QTest::keyClicks(Dialog.Edit, "ab");
  EXPECT_EQ(Description->text(), "Short names are hard to find.");
  EXPECT_EQ(Dialog.DialogDecorator->MessageKind(), dmkWarning);
  EXPECT_TRUE(Dialog.BottomPanel->btOk->isEnabled());
  QTest::keyClick(Dialog.Edit, Qt::Key_C);
  EXPECT_EQ(Description->text(), "Enter the name of the new layout.");
  Dialog.Edit->setText(" ");
  EXPECT_EQ(Description->text(), "The 'Name' field should be nonempty.");
  EXPECT_EQ(Dialog.DialogDecorator->MessageKind(), dmkError);
  EXPECT_FALSE(Dialog.BottomPanel->btOk->isEnabled());
}

// A warning raised before show stays in the header after the dialog opens, unlike the empty-name
// error, which opens behind the description.
TEST_F(DecoratedDialogTest, AWarningAtCreationStaysInView) {
  TValidatedDialog Dialog;
  Dialog.Edit->setText("x");
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  EXPECT_EQ(Dialog.DialogDecorator->GetDescriptionLabel()->text(), "Short names are hard to find.");
  EXPECT_TRUE(Dialog.BottomPanel->btOk->isEnabled());
}

}  // namespace
