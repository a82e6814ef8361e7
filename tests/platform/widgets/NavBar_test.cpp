// The navigation bar: groups hosting one control each, the active group and
// its change signal, removal of groups hosting nothing and the state as ini
// text.
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/NavBar.h"

namespace {

class NavBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    // Tree is added first, so it sits at index 0 and is the group that starts out active.
    Tree = Bar.AddGroup(QStringLiteral("nbgMachineTree"), QStringLiteral("Machine Tree"));
    Credentials = Bar.AddGroup(QStringLiteral("nbgAlternateCredentials"), QStringLiteral("Alternate Credentials"));
    TreeControl = new QLabel(QStringLiteral("trees"));
    CredentialsControl = new QLabel(QStringLiteral("credentials"));
    // Handing each label to its group makes the bar responsible for it; AGroupHostsOneControl
    // shows that replacing a control destroys the old one.
    Bar.SetGroupControl(Tree, TreeControl);
    Bar.SetGroupControl(Credentials, CredentialsControl);
    Bar.resize(240, 400);
    Bar.show();
    // The visibility checks on the labels only mean something once the window is really shown; the
    // ASSERT ends the test here if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Bar));
  }

  // The groups as "Name:Caption" in order, the active one marked with "*".
  QString Groups() const {
    // With Credentials active this yields "nbgMachineTree:Machine Tree
    // nbgAlternateCredentials:Alternate Credentials*", which lets a single comparison check order,
    // captions and the active index together.
    QStringList out;
    for (int i = 0; i < Bar.GroupCount(); ++i)
      out.append(Bar.Group(i)->objectName() + QLatin1Char(':') + Bar.Group(i)->Caption() +
                 (i == Bar.ActiveGroupIndex() ? QStringLiteral("*") : QString()));
    return out.join(QLatin1Char(' '));
  }

  // Declared before the raw pointers, so Bar is destroyed last; the pointers own nothing and only
  // name what SetUp made.
  TNavBar Bar;
  TNavBarGroup* Tree = nullptr;
  TNavBarGroup* Credentials = nullptr;
  QLabel* TreeControl = nullptr;
  QLabel* CredentialsControl = nullptr;
};

TEST_F(NavBarTest, HeaderButtonsSwitchTheActiveGroupAndItsControl) {
  // The spy starts before any change, so every emission counted comes from this test's own
  // actions.
  QSignalSpy changed(&Bar, &TNavBar::ActiveGroupChanged);
  EXPECT_EQ(Bar.ActiveGroup(), Tree);
  EXPECT_TRUE(TreeControl->isVisible());
  EXPECT_FALSE(CredentialsControl->isVisible());

  // A header button click both switches the shown control and emits the new index, here 1.
  QTest::mouseClick(Credentials->Button(), Qt::LeftButton);
  EXPECT_EQ(Bar.ActiveGroupIndex(), 1);
  EXPECT_TRUE(CredentialsControl->isVisible());
  EXPECT_FALSE(TreeControl->isVisible());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 1);

  // The active group again, or an index out of range: no change.
  QTest::mouseClick(Credentials->Button(), Qt::LeftButton);
  // With two groups, index 2 is one past the end and -1 is below the start; both are ignored, so
  // no signal fires and Credentials stays checked.
  Bar.SetActiveGroupIndex(2);
  Bar.SetActiveGroupIndex(-1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(Credentials->Button()->isChecked());

  Bar.SetActiveGroupIndex(0);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(Tree->Button()->isChecked());
  EXPECT_FALSE(Credentials->Button()->isChecked());
  EXPECT_EQ(Bar.FindGroup(QStringLiteral("nbgAlternateCredentials")), Credentials);
  EXPECT_EQ(Bar.IndexOf(Credentials), 1);
}

TEST_F(NavBarTest, AGroupHostsOneControl) {
  // A QPointer turns null when its object is destroyed, which is how the test sees that the
  // replaced label is gone.
  QPointer<QLabel> old = TreeControl;
  auto* replacement = new QLabel(QStringLiteral("new"));
  Bar.SetGroupControl(Tree, replacement);
  EXPECT_EQ(Tree->Control(), replacement);
  EXPECT_TRUE(old.isNull());
  EXPECT_TRUE(replacement->isVisible());
  // A null control leaves the group hosting nothing, which makes it a target for
  // RemoveGroupsWithoutControl.
  Bar.SetGroupControl(Tree, nullptr);
  EXPECT_EQ(Tree->Control(), nullptr);
}

TEST_F(NavBarTest, GroupsHostingNothingAreRemovedAndTheActiveOneKept) {
  // nbgEmpty and nbgLast land at indices 2 and 3, both without a control.
  TNavBarGroup* empty = Bar.AddGroup(QStringLiteral("nbgEmpty"), QStringLiteral("Empty"));
  Bar.AddGroup(QStringLiteral("nbgLast"), QStringLiteral("Last"));
  // Activating the empty group and then index 1 happens before the spy exists, so only what the
  // removal itself does is counted.
  Bar.SetActiveGroupIndex(Bar.IndexOf(empty));
  Bar.SetActiveGroupIndex(1);
  QSignalSpy changed(&Bar, &TNavBar::ActiveGroupChanged);
  Bar.RemoveGroupsWithoutControl();
  EXPECT_EQ(Groups(), QStringLiteral("nbgMachineTree:Machine Tree nbgAlternateCredentials:Alternate Credentials*"));
  EXPECT_EQ(changed.count(), 0);  // the active group stays where it was
  // Each remaining group keeps one header QToolButton, so the buttons of removed groups must be
  // gone as well.
  EXPECT_EQ(Bar.findChildren<QToolButton*>().size(), 2);

  // With the active group removed, the first becomes active.
  TNavBarGroup* first = Bar.AddGroup(QStringLiteral("nbgExtra"), QStringLiteral("Extra"));
  // nbgExtra is at index 2 and active; removing it falls back to index 0, and a single signal
  // carries 0.
  Bar.SetActiveGroupIndex(Bar.IndexOf(first));
  changed.clear();
  Bar.RemoveGroupsWithoutControl();
  EXPECT_EQ(Groups(), QStringLiteral("nbgMachineTree:Machine Tree* nbgAlternateCredentials:Alternate Credentials"));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 0);
  EXPECT_TRUE(TreeControl->isVisible());
}

TEST_F(NavBarTest, StateKeepsOrderCaptionsAndTheActiveGroup) {
  Bar.SetActiveGroupIndex(1);
  const QByteArray state = Bar.SaveState();
  Tree->SetCaption(QStringLiteral("Renamed"));
  Bar.SetActiveGroupIndex(0);
  QSignalSpy changed(&Bar, &TNavBar::ActiveGroupChanged);
  // Restoring brings back the old caption and index 1; the signal fires once because the active
  // group moves from 0.
  Bar.RestoreState(state);
  EXPECT_EQ(Groups(), QStringLiteral("nbgMachineTree:Machine Tree nbgAlternateCredentials:Alternate Credentials*"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(CredentialsControl->isVisible());

  // Another order; a group the bar lacks comes as a group hosting nothing.
  changed.clear();
  // In the ini text, [NavBar] lists the order and the active index, and each group has its own
  // section holding a Caption.
  Bar.RestoreState(
      "[NavBar]\nGroups=nbgAlternateCredentials,nbgOld,nbgMachineTree\nActiveGroup=0\n"
      "[nbgAlternateCredentials]\nCaption=Credentials\n[nbgOld]\nCaption=Old\n[nbgMachineTree]\nCaption=Machine Tree\n");
  EXPECT_EQ(Groups(), QStringLiteral("nbgAlternateCredentials:Credentials* nbgOld:Old nbgMachineTree:Machine Tree"));
  // The same group stays active, at another index.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 0);
  EXPECT_EQ(Bar.FindGroup(QStringLiteral("nbgOld"))->Control(), nullptr);
  // A header button's object name is the group name plus "Header", and its text follows the
  // caption.
  EXPECT_EQ(Bar.findChild<QToolButton*>(QStringLiteral("nbgMachineTreeHeader"))->text(), QStringLiteral("Machine Tree"));
  Bar.RemoveGroupsWithoutControl();
  EXPECT_EQ(Groups(), QStringLiteral("nbgAlternateCredentials:Credentials* nbgMachineTree:Machine Tree"));
  // The header buttons follow the order.
  Bar.layout()->activate();
  EXPECT_LT(Credentials->Button()->y(), Tree->Button()->y());
  // Saving and restoring straight away is a round trip that must leave everything unchanged.
  Bar.RestoreState(Bar.SaveState());
  EXPECT_EQ(Groups(), QStringLiteral("nbgAlternateCredentials:Credentials* nbgMachineTree:Machine Tree"));
}

TEST_F(NavBarTest, DamagedStateIsRefusedWhole) {
  // Each text fails for its own reason: it is empty, has no [NavBar] section, has no ActiveGroup,
  // has a non-numeric one, has 2 or -1 with one group, lists a group without a section, repeats a
  // group in the list, or repeats a section.
  const char* damaged[] = {
      "",
      "[Other]\nActiveGroup=0\n",
      "[NavBar]\nGroups=nbgMachineTree\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree\nActiveGroup=x\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree\nActiveGroup=2\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree\nActiveGroup=-1\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree,nbgNew\nActiveGroup=0\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree,nbgMachineTree\nActiveGroup=0\n[nbgMachineTree]\nCaption=A\n",
      "[NavBar]\nGroups=nbgMachineTree\nActiveGroup=0\n[nbgMachineTree]\nCaption=A\n[nbgMachineTree]\nCaption=B\n",
  };
  // Making index 1 active, not the default, means a half-applied restore would show up in the
  // comparison.
  Bar.SetActiveGroupIndex(1);
  const QString before = Groups();
  for (const char* text : damaged) {
    // Each text must throw ELayoutError and leave the groups exactly as they were, so nothing is
    // applied partway.
    EXPECT_THROW(Bar.RestoreState(QByteArray(text)), ELayoutError) << text;
    EXPECT_EQ(Groups(), before) << text;
  }
}

}  // namespace
