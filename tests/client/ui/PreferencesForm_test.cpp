// The preferences dialog over pages laid out as its table: navigation,
// the page a group opens, OK, Cancel, Apply, Restore Defaults and the keys.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "DialogTestSupport.h"
#include "PreferenceTestSupport.h"
#include "Preferences_Form.h"

namespace {

using test::TRecordingManager;

// Each test gets a new form over the test pages, with the recording manager installed as the
// process's preferences manager for the fixture's lifetime. Members are built in declaration
// order: the application first, then the recording scope, then prefs, which reads the manager that
// recording just created. The form itself is only made in SetUp.
class PreferencesForm : public ::testing::Test {
 protected:
  // The test pages are registered before the form is constructed, and the tests expect the form's
  // pages to be exactly these, with page 11 absent.
  void SetUp() override {
    test::RegisterTestPages();
    form = std::make_unique<TPreferencesForm>();
  }
  // TearDown runs before the members are destroyed, so the form goes while the recording manager
  // is still the process's instance; the recording destructor then destroys that manager.
  void TearDown() override { form.reset(); }
  // Shows the dialog for Group and runs Act inside it; the result.
  int Show(const QString& Group, std::function<void(TPreferencesForm*)> Act) {
    // An ASSERT inside the lambda returns only from the lambda: when the modal window is not the
    // form, Act is skipped.
    test::OnModal onModal([&](QWidget* Modal) {
      ASSERT_EQ(Modal, form.get());
      Act(form.get());
    });
    // In these tests the result is 1 after OK or Return in a control, and 2 after Cancel, Esc or
    // reject().
    return form->ShowPreferences(Group);
  }
  // Page is the table index and Frame the group's position in that page's entries. For example,
  // Box(0, 1) is the Hyper Threading box, because row 0 lists Remote Connection and then Hyper
  // Threading. The cast holds because every test page creates TTestGroupFrame for every group.
  QSpinBox* Box(int Page, int Frame) {
    return static_cast<test::TTestGroupFrame*>(form->Page(Page)->Entries().at(Frame).UIFrame)->Value;
  }
  TPrefParameter* Integer(const char* Group) { return test::FirstInteger(prefs->GetGroup(QString::fromLatin1(Group))); }
  // The button is looked up by object name, inside In when given and otherwise anywhere in the
  // form. Tests pass In for Restore Defaults in the bottom panel and for a page's own Apply.
  void Click(const char* Name, QWidget* In = nullptr) {
    QTest::mouseClick((In ? In : form.get())->findChild<QPushButton*>(QString::fromLatin1(Name)), Qt::LeftButton);
  }

  QApplication* app = test::App();
  test::RecordingPreferences recording;
  TPreferencesManager* prefs = recording.Manager;
  std::unique_ptr<TPreferencesForm> form;
};

// The table puts pages 4 to 6 under category 1 between the category-0 pages, yet the tree groups
// each category's pages together in table order. Each child shows "caption=index", the index being
// what the item stores under Qt::UserRole.
TEST_F(PreferencesForm, TheNavigationHoldsTheCategoriesWithTheirPagesInTableOrder) {
  auto* bar = form->findChild<QTreeWidget*>(QStringLiteral("NavBar"));
  ASSERT_NE(bar, nullptr);
  QStringList tree;
  for (int i = 0; i < bar->topLevelItemCount(); ++i) {
    QTreeWidgetItem* category = bar->topLevelItem(i);
    QStringList items;
    for (int j = 0; j < category->childCount(); ++j)
      items << category->child(j)->text(0) + QLatin1Char('=') + category->child(j)->data(0, Qt::UserRole).toString();
    tree << category->text(0) + QStringLiteral("[") + items.join(QLatin1Char(' ')) + QStringLiteral("]");
  }
  EXPECT_EQ(tree.join(QLatin1Char(' ')),
            QStringLiteral("Dusklane[Scan Settings=0 Enumeration Options=1 MAC Address Scan=2 WOL Configuration=3 "
                           "Notifications=7 E-mail Options=8] Tasks and Schedule[Calendar Options=4 Scheduler "
                           "Configuration=5 Confirmations=6] Miscellaneous[General Settings=9 Application "
                           "Database=10 Proxy Settings=12 Application Log=13 System Tray=14]"));
  // Page 11 is registered with a null factory, so it has neither a page nor a navigation item.
  EXPECT_EQ(form->Page(11), nullptr);
  // An item selects its page.
  bar->setCurrentItem(bar->topLevelItem(2)->child(1));
  EXPECT_EQ(form->CurrentPage(), 10);
}

TEST_F(PreferencesForm, AGroupOpensItsPageAndAnyOtherNameTheFirst) {
  struct TCase {
    QString Group;
    int Page;
  };
  // An empty or unknown name opens page 0. "mailbox configuration" still reaches page 8, so the
  // group name is matched without regard to case.
  for (const TCase& c : {TCase{QString(), 0}, TCase{QStringLiteral("No Such Group"), 0},
                         TCase{QStringLiteral("Application Log Configuration"), 13},
                         TCase{QStringLiteral("mailbox configuration"), 8}, TCase{QStringLiteral("System Tray"), 14}}) {
    // Page 5 is selected before each show, so the page seen inside the dialog must come from the
    // group asked for, not from an earlier selection.
    form->SelectPage(5);
    int shown = -1;
    EXPECT_EQ(Show(c.Group,
                   [&](TPreferencesForm* f) {
                     shown = f->CurrentPage();
                     f->reject();
                   }),
              2);
    EXPECT_EQ(shown, c.Page) << c.Group.toStdString();
  }
}

// Shift+Esc must leave the dialog open. Plain Esc then closes it with result 2 and triggers no
// save.
TEST_F(PreferencesForm, EscCancelsAndShiftEscDoesNothing) {
  bool openAfterShiftEsc = false;
  const int result = Show(QString(), [&](TPreferencesForm* f) {
    QTest::keyClick(f, Qt::Key_Escape, Qt::ShiftModifier);
    openAfterShiftEsc = f->isVisible();
    QTest::keyClick(f, Qt::Key_Escape);
  });
  EXPECT_TRUE(openAfterShiftEsc);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(TRecordingManager::Saves().isEmpty());
}

// Box(3, 0) is the WOL Configuration frame, the first group of page 3.
TEST_F(PreferencesForm, OkStoresWhatTheControlsShowAndCancelStoresNothing) {
  const int before = Integer("WOL Configuration")->GetCurrent().AsInteger();
  EXPECT_EQ(Show(QStringLiteral("WOL Configuration"),
                 [&](TPreferencesForm*) {
                   Box(3, 0)->setValue(before + 1);
                   Click("btCancel");
                 }),
            2);
  EXPECT_TRUE(TRecordingManager::Saves().isEmpty());
  EXPECT_EQ(Integer("WOL Configuration")->GetCurrent().AsInteger(), before);

  int shownAgain = -1;
  EXPECT_EQ(Show(QStringLiteral("WOL Configuration"),
                 [&](TPreferencesForm*) {
                   // What Cancel left in the box is replaced by the group's value.
                   shownAgain = Box(3, 0)->value();
                   Box(3, 0)->setValue(before + 2);
                   Click("btOk");
                 }),
            1);
  EXPECT_EQ(shownAgain, before);
  // Each SaveGroups call appends one string. Here there is one call, naming only the group whose
  // value changed.
  EXPECT_EQ(TRecordingManager::Saves(), QStringList{QStringLiteral("WOL Configuration")});
  EXPECT_EQ(Integer("WOL Configuration")->GetCurrent().AsInteger(), before + 2);
}

TEST_F(PreferencesForm, RestoreDefaultsThenCancelStoresNothingAndApplyKeepsThroughCancel) {
  // Values are set and saved first, so the groups start unmodified and away from their defaults.
  // The entry that this save adds is then cleared.
  Integer("Hyper Threading")->SetAsInteger(50);
  Integer("Calendar Work Week")->SetAsInteger(65);
  prefs->Save();
  TRecordingManager::Saves().clear();

  EXPECT_EQ(Show(QString(),
                 [&](TPreferencesForm*) {
                   Click("btRestoreDefaults", form->findChild<QWidget*>(QStringLiteral("BottomPanel")));
                   // Restore Defaults fills the boxes with the parameters' defaults (25 and 62
                   // here) without storing them; Cancel then keeps the stored 50.
                   EXPECT_EQ(Box(0, 1)->value(), 25);
                   EXPECT_EQ(Box(4, 0)->value(), 62);
                   Click("btCancel");
                 }),
            2);
  EXPECT_TRUE(TRecordingManager::Saves().isEmpty());
  EXPECT_EQ(Integer("Hyper Threading")->GetCurrent().AsInteger(), 50);

  EXPECT_EQ(Show(QStringLiteral("Calendar Work Week"),
                 [&](TPreferencesForm* f) {
                   Box(4, 0)->setValue(30);
                   Box(0, 1)->setValue(40);
                   // Apply is pressed on page 4 while page 0's box has also changed. Only page 4's
                   // group is stored, and Hyper Threading keeps 50.
                   Click("btApply", f->Page(4));
                   Click("btCancel");
                 }),
            2);
  // Apply stored its own page only; Cancel undid nothing.
  EXPECT_EQ(TRecordingManager::Saves(), QStringList{QStringLiteral("Calendar Work Week")});
  EXPECT_EQ(Integer("Calendar Work Week")->GetCurrent().AsInteger(), 30);
  EXPECT_EQ(Integer("Hyper Threading")->GetCurrent().AsInteger(), 50);
}

// Return presses the button that has the focus (Restore Defaults leaves
// the dialog open); in any other control it is OK.
TEST_F(PreferencesForm, ReturnPressesTheFocusedButtonAndElseOk) {
  Integer("Hyper Threading")->SetAsInteger(50);
  prefs->Save();
  TRecordingManager::Saves().clear();
  bool open = false;
  int restored = -1;
  EXPECT_EQ(Show(QString(),
                 [&](TPreferencesForm* f) {
                   auto* restore = f->findChild<QWidget*>(QStringLiteral("BottomPanel"))
                                       ->findChild<QPushButton*>(QStringLiteral("btRestoreDefaults"));
                   restore->setFocus();
                   // Return on the focused Restore Defaults button presses that button, so the
                   // dialog stays open and the box shows the default 25.
                   QTest::keyClick(restore, Qt::Key_Return);
                   open = f->isVisible();
                   restored = Box(0, 1)->value();
                   // If the dialog had closed, the remaining steps would act on a hidden form;
                   // returning early leaves the expectations below to report it.
                   if (!open) return;
                   Box(0, 1)->setFocus();
                   // Return in the spin box acts as OK: the result is 1, and the restored 25 is
                   // stored.
                   QTest::keyClick(Box(0, 1), Qt::Key_Return);
                 }),
            1);
  EXPECT_TRUE(open);
  EXPECT_EQ(restored, 25);
  EXPECT_EQ(Integer("Hyper Threading")->GetCurrent().AsInteger(), 25);
}

TEST_F(PreferencesForm, ServerGroupsDisabledWhileShownAreNeitherSavedNorReset) {
  for (const char* name : {"Remote Connection", "Hyper Threading"})
    prefs->GetGroup(QString::fromLatin1(name))->SetEnabled(false);
  Integer("Hyper Threading")->SetAsInteger(50);
  prefs->Save();
  TRecordingManager::Saves().clear();
  bool greyed = false;
  Show(QString(), [&](TPreferencesForm*) {
    greyed = !Box(0, 1)->isEnabled();
    Click("btRestoreDefaults", form->findChild<QWidget*>(QStringLiteral("BottomPanel")));
    Click("btOk");
  });
  EXPECT_TRUE(greyed);
  // SaveGroups was still called once, but with no modified group. Joining an empty list of names
  // gives one empty string, so Saves holds exactly that.
  EXPECT_EQ(TRecordingManager::Saves(), QStringList{QString()});
  EXPECT_EQ(Integer("Hyper Threading")->GetCurrent().AsInteger(), 50);
}

}  // namespace
