// "Create New Layout": the proposed name, the base, and the two rules on the
// name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "EnterLayout_Form.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "widgets/Button.h"

namespace {

// Building a QApplication through test::App() comes first, because no form can be made before the
// one QApplication exists.
class EnterLayout : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
};

// Each case gives the existing names, the base and name passed to Prepare, and the expected combo
// text and proposal. The proposal is the shown base plus the first free number, compared without
// case. With "my layout1" and "My Layout2" taken, base "MY LAYOUT" shows as "My Layout" and gets
// "My Layout3". An unknown base "Gone" shows "Default". A non-empty name, as in "Evening", is
// kept.
TEST_F(EnterLayout, ProposesTheFirstFreeNameAfterTheBase) {
  const struct {
    QStringList Names;
    QString Base;
    QString Name;
    QString ShownBase;
    QString Proposal;
  } cases[] = {
      {{"Default", "My Layout"}, "My Layout", "", "My Layout", "My Layout1"},
      {{"Default", "My Layout", "My Layout1"}, "My Layout", "", "My Layout", "My Layout2"},
      {{"Default", "My Layout", "my layout1", "My Layout2"}, "MY LAYOUT", "", "My Layout", "My Layout3"},
      {{"Default", "My Layout"}, "Gone", "", "Default", "Default1"},
      {{"Default", "My Layout"}, "My Layout", "Evening", "My Layout", "Evening"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names.join(',').toStdString() + " / " + c.Base.toStdString());
    TEnterLayoutForm form(nullptr, c.Names);
    form.Prepare(c.Base, c.Name);
    EXPECT_EQ(form.cbSelectBaseLayout->currentText(), c.ShownBase);
    EXPECT_EQ(form.edLayoutName->text(), c.Proposal);
    EXPECT_TRUE(form.BottomPanel->btOk->isEnabled());
  }
  // With no names at all nothing is proposed and OK stays disabled.
  TEnterLayoutForm none(nullptr, {});
  none.Prepare(QStringLiteral("My Layout"), QString());
  EXPECT_EQ(none.edLayoutName->text(), QString());
  EXPECT_FALSE(none.BottomPanel->btOk->isEnabled());
}

// The cases show that the typed name is trimmed before both checks and compared without case. "
// " counts as empty and " My Layout " collides, but the inner double blank makes "My  Layout" a
// new name. The refusal text is read from the decorator's description label.
TEST_F(EnterLayout, RefusesEmptyAndExistingNamesAlsoWithBlanksAround) {
  TEnterLayoutForm form(nullptr, {"Default", "My Layout"});
  form.Prepare(QStringLiteral("My Layout"), QString());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Create New Layout"));
  EXPECT_EQ(form.edLayoutName->maxLength(), 60);
  QLabel* description = form.DialogDecorator->GetDescriptionLabel();
  const struct {
    QString Typed;
    bool Ok;
    QString Message;
  } cases[] = {
      {"my layout", false, "Layout Name 'my layout' already exist."},
      {"", false, "The 'Layout Name' field should be nonempty."},
      {"   ", false, "The 'Layout Name' field should be nonempty."},
      {" My Layout ", false, "Layout Name 'My Layout' already exist."},
      {" Evening ", true, ""},
      {"My  Layout", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    form.edLayoutName->setText(c.Typed);
    EXPECT_EQ(form.BottomPanel->btOk->isEnabled(), c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(description->text(), c.Message);
    }
  }
}

// AskLayoutName answers 1 on OK and 2 on Cancel. Each OnModal has its own block, so its timer is
// gone before the next dialog opens.
TEST_F(EnterLayout, AskLayoutNameAnswersTheTrimmedNameAndTheBaseOnlyOnOk) {
  QString base = QStringLiteral("My Layout");
  QString name;
  {
    test::OnModal type([](QWidget* Dialog) {
      auto* form = static_cast<TEnterLayoutForm*>(Dialog);
      // Index 0 holds "Default", the first listed name, which is why base comes back as "Default".
      form->cbSelectBaseLayout->setCurrentIndex(0);
      form->edLayoutName->setText(QStringLiteral("  Evening  "));
      form->BottomPanel->btOk->click();
    });
    EXPECT_EQ(TEnterLayoutForm::AskLayoutName(nullptr, {"Default", "My Layout"}, base, name), 1);
  }
  EXPECT_EQ(name, QStringLiteral("Evening"));
  EXPECT_EQ(base, QStringLiteral("Default"));
  {
    test::OnModal cancel([](QWidget* Dialog) {
      static_cast<TEnterLayoutForm*>(Dialog)->edLayoutName->setText(QStringLiteral("Night"));
      static_cast<TEnterLayoutForm*>(Dialog)->BottomPanel->btCancel->click();
    });
    // Cancel leaves name and base as the OK call left them, even though "Night" was typed.
    EXPECT_EQ(TEnterLayoutForm::AskLayoutName(nullptr, {"Default", "My Layout"}, base, name), 2);
  }
  EXPECT_EQ(name, QStringLiteral("Evening"));
  EXPECT_EQ(base, QStringLiteral("Default"));
}

}  // namespace
