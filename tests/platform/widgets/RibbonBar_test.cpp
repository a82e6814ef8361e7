// The ribbon: tabs of groups with buttons bound to actions, drop-down
// arrows, the application menu with its extra pane, the quick access toolbar
// with its customizing pop-up and state, the update bracket, the window
// title and the skin's colours.
#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/RibbonApplicationMenu.h"
#include "widgets/RibbonBar.h"
#include "widgets/ScreenTip.h"
#include "widgets/SkinEngine.h"

namespace {

// The action is parented to Owner, so it is freed with the fixture's window; its object name is
// what button names, the quick access state and lookups by name go by.
QAction* Action(QObject* Owner, const char* Name, const char* Text) {
  auto* action = new QAction(QString::fromLatin1(Text), Owner);
  action->setObjectName(QLatin1String(Name));
  return action;
}

// Closes the pop-up that a blocking menu call is about to open, noting its
// name in Shown.
void CloseNextPopup(QString& Shown) {
  // A zero-delay single shot runs only once control reaches an event loop, which is the blocking
  // loop of the menu about to open, so the active pop-up it finds is that menu; Shown is captured
  // by reference and must outlive that loop.
  QTimer::singleShot(0, [&Shown] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      Shown = popup->objectName();
      popup->close();
    }
  });
}

class RibbonBarTest : public ::testing::Test {
 protected:
  // One application object is made ready before any test in the suite builds a widget.
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    // setMenuWidget gives the ribbon to Window, which then owns and deletes it, so the fixture
    // keeps only a raw pointer.
    Ribbon = new TRibbonBar;
    Window.setMenuWidget(Ribbon);
    // Home, added first, is the active tab unless a test changes it, as the tab test checks.
    Home = Ribbon->AddTab(QStringLiteral("HomeTab"), QStringLiteral("Dusklane"));
    App = Ribbon->AddTab(QStringLiteral("AppTab"), QStringLiteral("Application"));
    Network = Home->AddGroup(QStringLiteral("GroupNetwork"), QStringLiteral("Network"));
    Wizard = Action(&Window, "aiNewtorkWizard", "Enumeration Wizard");
    Scan = Action(&Window, "aiEnumerateWizard", "Scan Network");
    Add = Action(&Window, "aiAddMachinesWizard", "Add Manually");
    Remove = Action(&Window, "aiRemoveSelected", "Remove");
    // One large button and three small ones fill exactly two columns, which the column test builds
    // on.
    Network->AddLargeButton(Wizard);
    Network->AddSmallButton(Scan, true);
    Network->AddSmallButton(Add);
    Network->AddSmallButton(Remove);
    // A fixed starting size gives every geometry check the same width.
    Window.resize(900, 500);
  }

  // Matching on defaultAction finds the button bound to an action wherever it sits; skipping
  // hidden buttons means In picks between the group's copy and the quick access copy, and null
  // comes back when no copy is visible.
  QToolButton* Button(QAction* A, QWidget* In = nullptr) const {
    for (auto* button : (In ? In : Ribbon)->findChildren<QToolButton*>())
      if (button->defaultAction() == A && button->isVisible()) return button;
    return nullptr;
  }
  void Show() {
    Window.show();
    // Geometry and visibility checks need the window really exposed on screen, not merely told to
    // show.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
  // Three more groups of two large buttons each, with pictures; their
  // actions in order.
  QList<QAction*> AddThreeGroups() {
    QList<QAction*> actions;
    const char* groups[][3] = {{"GroupAlternateCredentials", "Set Credentials", "Reset Credentials"},
                               {"GroupShutdownActions", "Wake On LAN", "Hibernate"},
                               {"GroupSchedulerNavigation", "Backward", "Forward"}};
    for (const auto& g : groups) {
      // The caption is the name less its first five characters, so "GroupSchedulerNavigation" is
      // captioned "SchedulerNavigation", the text the collapse test expects on its drop-down.
      TRibbonGroup* group = Home->AddGroup(QLatin1String(g[0]), QLatin1String(g[0]).mid(5));
      // A picture lets a collapsed group's drop-down show an icon.
      group->SetPicture(QIcon(QPixmap(16, 16)));
      for (int i = 1; i < 3; ++i) {
        actions.append(Action(&Window, g[i], g[i]));
        group->AddLargeButton(actions.last());
      }
    }
    return actions;
  }
  QStringList QuickAccessNames() const {
    QStringList names;
    // Names come in the quick access order, so comparisons check order as well as membership.
    for (QAction* item : Ribbon->QuickAccessItems()) names.append(item->objectName());
    return names;
  }

  QMainWindow Window;
  TRibbonBar* Ribbon = nullptr;
  TRibbonTab* Home = nullptr;
  TRibbonTab* App = nullptr;
  TRibbonGroup* Network = nullptr;
  QAction* Wizard = nullptr;
  QAction* Scan = nullptr;
  QAction* Add = nullptr;
  QAction* Remove = nullptr;
};

TEST_F(RibbonBarTest, WindowTitleIsTheDocumentNameBeforeTheApplicationTitle) {
  struct Case {
    const char* Document;
    const char* Expected;
  };
  // The last case goes back to an empty name, checking that the " - " separator is removed again
  // and not only added.
  const Case cases[] = {{"", "Quorlin Dusklane"},
                        {"Default", "Default - Quorlin Dusklane"},
                        {"[Not Connected]", "[Not Connected] - Quorlin Dusklane"},
                        {"", "Quorlin Dusklane"}};
  Ribbon->SetApplicationTitle(QStringLiteral("Quorlin Dusklane"));
  for (const Case& c : cases) {
    Ribbon->SetDocumentName(QString::fromLatin1(c.Document));
    // The window's title and the ribbon's own Caption both follow each change at once.
    EXPECT_EQ(Window.windowTitle(), QString::fromLatin1(c.Expected)) << c.Document;
    EXPECT_EQ(Ribbon->Caption(), QString::fromLatin1(c.Expected));
  }
  // A ribbon given to a window later titles that window.
  QMainWindow other;
  auto* second = new TRibbonBar;
  second->SetApplicationTitle(QStringLiteral("Quorlin Dusklane"));
  second->SetDocumentName(QStringLiteral("Lab"));
  // The second ribbon got its title before it had a window; giving it to one applies the stored
  // title there.
  other.setMenuWidget(second);
  EXPECT_EQ(other.windowTitle(), QStringLiteral("Lab - Quorlin Dusklane"));
}

TEST_F(RibbonBarTest, TabsShowTheirGroupsAndSwitchWithTheTabBar) {
  App->AddGroup(QStringLiteral("GroupServerManagement"), QStringLiteral("Server Management"));
  App->AddGroup(QStringLiteral("GroupLayout"), QStringLiteral("Layout"));
  Show();
  // The spy is made after Show, so only the tab click below is counted.
  QSignalSpy changed(Ribbon, &TRibbonBar::ActiveTabChanged);
  EXPECT_EQ(Ribbon->ActiveTab(), Home);
  EXPECT_TRUE(Network->isVisible());
  auto* bar = Ribbon->findChild<QTabBar*>(QStringLiteral("dxRibbonTabs"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->tabText(0), QStringLiteral("Dusklane"));
  EXPECT_EQ(bar->tabText(1), QStringLiteral("Application"));
  // Clicking the second tab's centre switches through the tab bar itself rather than through
  // SetActiveTab.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(Ribbon->ActiveTab(), App);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<TRibbonTab*>(), App);
  EXPECT_FALSE(Network->isVisible());
  QStringList names;
  for (TRibbonGroup* group : App->Groups()) names.append(group->objectName());
  EXPECT_EQ(names, (QStringList{QStringLiteral("GroupServerManagement"), QStringLiteral("GroupLayout")}));
  // A hidden tab cannot be made active.
  Ribbon->SetTabVisible(Home, false);
  // Asking to activate a hidden tab is ignored, so App stays active.
  Ribbon->SetActiveTab(Home);
  EXPECT_EQ(Ribbon->ActiveTab(), App);
  EXPECT_FALSE(Ribbon->IsTabVisible(Home));
}

TEST_F(RibbonBarTest, ButtonsRunTheirActionsAndFollowTheirState) {
  auto* connect = Action(&Window, "aiServerConnection", "Connect");
  // A checkable action makes its button latch.
  connect->setCheckable(true);
  TRibbonGroup* server = App->AddGroup(QStringLiteral("GroupServerManagement"), QStringLiteral("Server Management"));
  server->AddLargeButton(connect);
  // Home must be active for Wizard's button to be visible, and Button finds visible buttons only.
  Ribbon->SetActiveTab(Home);
  Show();
  QSignalSpy triggered(Wizard, &QAction::triggered);
  QTest::mouseClick(Button(Wizard), Qt::LeftButton);
  EXPECT_EQ(triggered.count(), 1);
  Wizard->setEnabled(false);
  EXPECT_FALSE(Button(Wizard)->isEnabled());
  // A click on the disabled button does not run the action, so the count stays at one.
  QTest::mouseClick(Button(Wizard), Qt::LeftButton);
  EXPECT_EQ(triggered.count(), 1);
  Wizard->setText(QStringLiteral("Wizard"));
  EXPECT_EQ(Button(Wizard)->text(), QStringLiteral("Wizard"));
  // A hidden action hides its button, in the group and in the quick access
  // toolbar, until it shows again.
  Ribbon->AddToQuickAccess(Scan);
  Scan->setVisible(false);
  // Button skips hidden widgets, so null here means both the group's copy and the quick access
  // copy were hidden with the action.
  EXPECT_EQ(Button(Scan), nullptr);
  Scan->setVisible(true);
  EXPECT_NE(Button(Scan, Network), nullptr);
  EXPECT_NE(Button(Scan, Ribbon->QuickAccessBar()), nullptr);
  // Its text until the action gets a picture, then the picture alone.
  EXPECT_EQ(Button(Scan, Ribbon->QuickAccessBar())->toolButtonStyle(), Qt::ToolButtonTextOnly);
  QPixmap picture(16, 16);
  picture.fill(Qt::darkBlue);
  Scan->setIcon(QIcon(picture));
  EXPECT_EQ(Button(Scan, Ribbon->QuickAccessBar())->toolButtonStyle(), Qt::ToolButtonIconOnly);
  auto* hidden = Action(&Window, "aiTutorials", "Tutorials");
  hidden->setVisible(false);
  Network->AddSmallButton(hidden);
  // The button is looked up by name because Button skips hidden ones; isVisibleTo checks it
  // against its group, not against the screen.
  EXPECT_FALSE(Network->findChild<QToolButton*>(QStringLiteral("aiTutorials"))->isVisibleTo(Network));
  Ribbon->AddToQuickAccess(hidden);
  EXPECT_FALSE(Ribbon->QuickAccessBar()->findChild<QToolButton*>(QStringLiteral("aiTutorials"))->isVisibleTo(Ribbon));

  // A latching button stays down with its action's tick.
  Ribbon->SetActiveTab(App);
  QToolButton* latch = Button(connect);
  ASSERT_NE(latch, nullptr);
  EXPECT_TRUE(latch->isCheckable());
  QTest::mouseClick(latch, Qt::LeftButton);
  EXPECT_TRUE(connect->isChecked());
  EXPECT_TRUE(latch->isChecked());
  // Unchecking the action from code releases the button as well.
  connect->setChecked(false);
  EXPECT_FALSE(latch->isChecked());
}

TEST_F(RibbonBarTest, ColumnsHoldOneLargeOrThreeSmallItems) {
  auto* properties = Action(&Window, "aiShowProperties", "Properties...");
  auto* custom = Action(&Window, "aiAddToCustomGrouping", "Add to Custom Grouping");
  Network->AddSmallButton(properties);
  Network->AddSeparator();
  Network->AddSmallButton(custom);
  Show();
  // Positions are mapped into the group's coordinates so buttons can be compared within it.
  const auto at = [this](QAction* A) { return Button(A)->mapTo(Network, QPoint(0, 0)); };
  const QPoint large = at(Wizard), scan = at(Scan), add = at(Add), remove = at(Remove), props = at(properties),
               grouping = at(custom);
  // The large button has a column to itself, left of the three small ones stacked in the next
  // column.
  EXPECT_LT(large.x(), scan.x());
  EXPECT_EQ(scan.x(), add.x());
  EXPECT_EQ(add.x(), remove.x());
  EXPECT_LT(scan.y(), add.y());
  EXPECT_LT(add.y(), remove.y());
  // The fourth small item starts a column; a separator closes one.
  EXPECT_GT(props.x(), scan.x());
  EXPECT_EQ(props.y(), scan.y());
  // After the separator, the single custom item still starts its own column at the top.
  EXPECT_GT(grouping.x(), props.x());
  EXPECT_EQ(grouping.y(), scan.y());
  EXPECT_GT(Button(Wizard)->height(), Button(Scan)->height());
  // A button is named after its action, for automation.
  EXPECT_EQ(Button(Scan)->objectName(), QStringLiteral("aiEnumerateWizard"));
}

// Each group shows whole or not at all, never squeezed under the width it
// asks for: true when every shown group lies whole inside the page and no
// caption or button is narrower than it asks.
::testing::AssertionResult GroupsWholeOrOutOfView(TRibbonTab* Tab, int& Shown) {
  // Shown counts only groups lying wholly inside the viewport; callers read it only after success.
  Shown = 0;
  auto* viewport = Tab->findChild<QWidget*>(QStringLiteral("GroupViewport"));
  if (!viewport) return ::testing::AssertionFailure() << "no viewport";
  const QRect view = viewport->geometry();
  for (TRibbonGroup* group : Tab->Groups()) {
    // Every group is checked for squeezing, whether in view or scrolled away.
    if (group->width() < group->sizeHint().width())
      return ::testing::AssertionFailure() << group->objectName().toStdString() << " squeezed to " << group->width();
    // Hidden children are skipped; a shown child narrower than its minimum size hint counts as
    // cut.
    for (QWidget* child : group->findChildren<QWidget*>())
      if (!child->isHidden() && child->width() < child->minimumSizeHint().width())
        return ::testing::AssertionFailure() << child->objectName().toStdString() << " cut in "
                                             << group->objectName().toStdString();
    const QRect place(group->mapTo(Tab, QPoint(0, 0)), group->size());
    const QRect seen = place.intersected(view);
    // A group wholly outside the viewport is fine and not counted, while one that overlaps it only
    // in part fails.
    if (seen.isEmpty()) continue;
    if (seen != place)
      return ::testing::AssertionFailure() << group->objectName().toStdString() << " shown in part";
    // A group in view must also lie within the tab's own width.
    if (place.left() < 0 || place.right() >= Tab->width())
      return ::testing::AssertionFailure() << group->objectName().toStdString() << " beyond the page";
    ++Shown;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RibbonBarTest, NarrowPageScrollsWholeGroupsInsteadOfSqueezingThem) {
  const QList<QAction*> actions = AddThreeGroups();
  // The width that shows every group whole is taken before the resize, for the later wide cases.
  const int needed = Home->sizeHint().width();
  // Narrower than even the collapsed groups.
  int collapsedWidth = 4;
  for (TRibbonGroup* group : Home->Groups()) collapsedWidth += Home->CollapsedButton(group)->sizeHint().width();
  Window.resize(collapsedWidth - 10, 500);
  Show();
  // When even collapsing would not make the groups fit, none is collapsed and scrolling takes
  // over.
  for (TRibbonGroup* group : Home->Groups()) EXPECT_FALSE(Home->IsCollapsed(group)) << group->objectName().toStdString();
  QToolButton* left = Home->LeftScrollButton();
  QToolButton* right = Home->RightScrollButton();
  int shown = 0;
  ASSERT_TRUE(GroupsWholeOrOutOfView(Home, shown));
  // With four groups and the page this narrow, between one and three are in view.
  EXPECT_GE(shown, 1);
  EXPECT_LT(shown, 4);
  // At offset zero only the right arrow shows.
  EXPECT_TRUE(right->isVisible());
  EXPECT_FALSE(left->isVisible());
  // A button out of view is still a shown widget that runs its action.
  QToolButton* last = Button(actions.last());
  ASSERT_NE(last, nullptr);
  QSignalSpy triggered(actions.last(), &QAction::triggered);
  // click is used rather than a mouse click at a position because the button may lie outside the
  // viewport.
  last->click();
  EXPECT_EQ(triggered.count(), 1);

  // The right arrow brings group after group into view, up to the last.
  int steps = 0;
  while (right->isVisible() && steps++ < 10) {
    const int before = Home->ScrollOffset();
    QTest::mouseClick(right, Qt::LeftButton);
    // Each step strictly raises the offset and still leaves every group whole or out of view.
    EXPECT_GT(Home->ScrollOffset(), before);
    ASSERT_TRUE(GroupsWholeOrOutOfView(Home, shown)) << "after step " << steps;
    EXPECT_GE(shown, 1);
  }
  EXPECT_FALSE(right->isVisible());
  EXPECT_TRUE(left->isVisible());
  const QRect lastGroup(Home->Groups().last()->mapTo(Home, QPoint(0, 0)), Home->Groups().last()->size());
  EXPECT_TRUE(Home->rect().contains(lastGroup));
  // The left arrow goes back to the start.
  steps = 0;
  while (left->isVisible() && steps++ < 10) QTest::mouseClick(left, Qt::LeftButton);
  EXPECT_EQ(Home->ScrollOffset(), 0);
  EXPECT_TRUE(right->isVisible());
  ASSERT_TRUE(GroupsWholeOrOutOfView(Home, shown));

  // A button that takes the keyboard focus brings its group into view.
  last->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !right->isVisible(); }));
  const QRect focusedGroup(last->parentWidget()->mapTo(Home, QPoint(0, 0)), last->parentWidget()->size());
  EXPECT_TRUE(Home->findChild<QWidget*>(QStringLiteral("GroupViewport"))->geometry().contains(focusedGroup));
  // Focusing a button of the first group scrolls back to zero.
  Button(Wizard)->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Home->ScrollOffset() == 0; }));
  ASSERT_TRUE(GroupsWholeOrOutOfView(Home, shown));

  // Wide enough, everything shows without arrows, where it was scrolled.
  QTest::mouseClick(right, Qt::LeftButton);
  Window.resize(needed + 200, 500);
  QApplication::processEvents();
  EXPECT_EQ(Home->ScrollOffset(), 0);
  EXPECT_FALSE(left->isVisible());
  EXPECT_FALSE(right->isVisible());
  ASSERT_TRUE(GroupsWholeOrOutOfView(Home, shown));
  EXPECT_EQ(shown, 4);
  // A caption that grows widens its group, and the last group collapses
  // when they no longer fit.
  Window.resize(needed + 20, 500);
  QApplication::processEvents();
  EXPECT_FALSE(right->isVisible());
  actions.first()->setText(QStringLiteral("Set Alternate Credentials For The Selected Machines"));
  // The new size climbs from the button to the page one posted layout
  // request at a time.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Home->IsCollapsed(Home->Groups().last()); }));
  // The extra width is absorbed by collapsing the last group, not by scrolling arrows.
  EXPECT_FALSE(right->isVisible());
}

// Narrower than its groups, a page collapses them from the right, each into
// one drop-down button with its caption and picture, which opens the group
// in a pop-up; a command run there closes it and the group goes back.
TEST_F(RibbonBarTest, NarrowPageCollapsesGroupsFromTheRightIntoDropDowns) {
  const QList<QAction*> actions = AddThreeGroups();
  const QList<TRibbonGroup*> all = Home->Groups();
  ASSERT_EQ(all.size(), 4);
  // Room for the first two groups whole and the last two collapsed.
  auto drop = [&](int Index) { return Home->CollapsedButton(all[Index])->sizeHint().width(); };
  // The whole width less groups 3 and 2, plus their two drop-downs and a 10-pixel margin, fits
  // groups 0 and 1 whole with 2 and 3 collapsed.
  const int width = Home->sizeHint().width() - all[3]->sizeHint().width() - all[2]->sizeHint().width() + drop(2) +
                    drop(3) + 10;
  // Guards the set-up: the width must be too small for collapsing group 3 alone, or group 2 would
  // stay whole.
  ASSERT_LT(width, Home->sizeHint().width() - all[3]->sizeHint().width() + drop(3));
  Window.resize(width, 500);
  Show();
  EXPECT_FALSE(Home->IsCollapsed(all[0]));
  EXPECT_FALSE(Home->IsCollapsed(all[1]));
  EXPECT_TRUE(Home->IsCollapsed(all[2]));
  EXPECT_TRUE(Home->IsCollapsed(all[3]));
  EXPECT_FALSE(Home->RightScrollButton()->isVisible());
  // The collapsed group's own widget is hidden and its drop-down stands in its place.
  EXPECT_FALSE(all[3]->isVisible());
  QToolButton* button = Home->CollapsedButton(all[3]);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  // The drop-down is named after its group with "DropDown" appended and shows the group's caption.
  EXPECT_EQ(button->objectName(), QStringLiteral("GroupSchedulerNavigationDropDown"));
  EXPECT_EQ(button->text(), QStringLiteral("SchedulerNavigation"));
  EXPECT_FALSE(button->icon().isNull());
  // Its pop-up holds the group; a command closes it and the group goes back.
  QTest::mouseClick(button, Qt::LeftButton);
  // Opening moves the group's widget into a pop-up window, which only becomes visible after the
  // click is handled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return all[3]->isVisible(); }));
  // The pop-up is named after its group with "Popup" appended.
  EXPECT_EQ(all[3]->window()->objectName(), QStringLiteral("GroupSchedulerNavigationPopup"));
  QSignalSpy triggered(actions.last(), &QAction::triggered);
  QToolButton* forward = Button(actions.last(), all[3]);
  ASSERT_NE(forward, nullptr);
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(triggered.count(), 1);
  // Once the command has run, the group returns to the main window and stays hidden, since it is
  // still collapsed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return all[3]->window() == &Window; }));
  EXPECT_FALSE(all[3]->isVisible());
  EXPECT_TRUE(Home->IsCollapsed(all[3]));
  // Wide again, every group stands whole.
  Window.resize(Home->sizeHint().width() + 200, 500);
  // Each group is waited on in turn, as layout after the resize is not immediate.
  for (TRibbonGroup* group : all) EXPECT_TRUE(QTest::qWaitFor([&] { return group->isVisible(); }));
  EXPECT_FALSE(button->isVisible());
}

// A collapsed group's pop-up and the application menu open below what
// opens them, moved left at the screen's right edge and above it at the
// bottom edge, always within the screen's available area.
TEST_F(RibbonBarTest, PopUpsStayWithinTheScreen) {
  AddThreeGroups();
  TRibbonApplicationMenu* menu = Ribbon->ApplicationMenu();
  for (const char* name : {"Open Database", "Create Database", "Check for Updates", "Help"})
    menu->AddItem(Action(&Window, "", name));
  menu->SetExtraPaneCaption(QStringLiteral("Recent Databases"));
  menu->SetExtraPaneWidth(200);
  const QList<TRibbonGroup*> all = Home->Groups();
  // Room for the first group whole, the others collapsed.
  int width = all[0]->sizeHint().width() + 30;
  for (int i = 1; i < all.size(); ++i) width += Home->CollapsedButton(all[i])->sizeHint().width();
  Window.resize(width, 300);
  Show();
  ASSERT_TRUE(Home->IsCollapsed(all[3]));
  // The available geometry leaves out screen areas the desktop reserves, so pop-ups must fit
  // inside it.
  const QRect area = Window.screen()->availableGeometry();
  QToolButton* last = Home->CollapsedButton(all[3]);
  // A widget's rectangle in screen coordinates.
  auto global = [](const QWidget* W) { return QRect(W->mapToGlobal(QPoint(0, 0)), W->size()); };

  enum Place { Roomy, RightEdge, BottomEdge, BottomRightCorner };
  for (const Place place : {Roomy, RightEdge, BottomEdge, BottomRightCorner}) {
    SCOPED_TRACE(int(place));
    // The window's right end, or its ribbon's bottom, at the area's edge.
    const QRect frame = Window.frameGeometry();
    QPoint at = area.topLeft() + QPoint(10, 10);
    // QRect::right is the last pixel column, hence the + 1: the frame's right edge then touches
    // the area's right edge.
    if (place == RightEdge || place == BottomRightCorner) at.setX(area.right() + 1 - frame.width());
    // The ribbon's bottom in window client coordinates plus the frame's top border gives its
    // bottom within the frame; e.g. area bottom 1079, ribbon bottom 140 and a 30-pixel border put
    // the frame at 910, so the ribbon's last row is 1079.
    if (place == BottomEdge || place == BottomRightCorner)
      at.setY(area.bottom() + 1 - (Ribbon->mapTo(&Window, QPoint(0, Ribbon->height())).y() +
                                   (Window.geometry().top() - frame.top())));
    Window.move(at);
    // A window move can take effect later, so the checks wait until the frame really stands where
    // it was put.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window.frameGeometry().topLeft() == at; }));

    struct Opener {
      QWidget* Button;
      std::function<QWidget*()> Popup;
    };
    // Each Popup returns the pop-up only while it is open; the collapsed group counts as open
    // while its widget sits in a window other than Window.
    const Opener openers[] = {
        {last, [&] { return all[3]->window() != &Window ? all[3]->window() : nullptr; }},
        {Ribbon->ApplicationButton(), [&] { return menu->isVisible() ? menu : nullptr; }},
    };
    for (const Opener& opener : openers) {
      SCOPED_TRACE(opener.Button->objectName().toStdString());
      const QRect anchor = global(opener.Button);
      QTest::mouseClick(opener.Button, Qt::LeftButton);
      QWidget* popup = nullptr;
      // The assignment inside the wait keeps the found pop-up for the checks below.
      ASSERT_TRUE(QTest::qWaitFor([&] { return (popup = opener.Popup()) && popup->isVisible(); }));
      const QRect shown = popup->frameGeometry();
      EXPECT_TRUE(area.contains(shown)) << "area " << area.x() << "," << area.y() << " " << area.width() << "x"
                                        << area.height() << ", shown " << shown.x() << "," << shown.y() << " "
                                        << shown.width() << "x" << shown.height();
      if (place == Roomy || place == RightEdge) {
        // Below means the pop-up's top row lies directly under the opener's last row.
        EXPECT_EQ(shown.top(), anchor.bottom() + 1) << "below";
      }
      if (place == BottomEdge || place == BottomRightCorner) {
        EXPECT_EQ(shown.bottom() + 1, anchor.top()) << "above";
      }
      if (place == Roomy || place == BottomEdge) {
        EXPECT_EQ(shown.left(), anchor.left()) << "at its left end";
      }
      if (opener.Button == last && (place == RightEdge || place == BottomRightCorner)) {
        // Only the group's pop-up is held to end exactly at the area's right edge; the application
        // menu need only stay inside.
        EXPECT_EQ(shown.right(), area.right()) << "moved left no further than it needs";
      }
      popup->close();
      // The next opener starts with nothing open.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.Popup(); }));
    }
  }
}

TEST_F(RibbonBarTest, LargeButtonsShowLongCaptionsOnTwoLines) {
  struct Case {
    const char* Caption;
    const char* Shown;
  };
  // Each caption of several words is expected with one line break; a single word stays on one
  // line.
  const Case cases[] = {{"Enumeration Wizard", "Enumeration\nWizard"},
                        {"Check for Updates", "Check for\nUpdates"},
                        {"Set Credentials", "Set\nCredentials"},
                        {"Shutdown", "Shutdown"}};
  Show();
  for (const Case& c : cases) {
    Wizard->setText(QLatin1String(c.Caption));
    // Ribbon buttons are TRibbonButton, which alone offers ShownCaption.
    auto* button = static_cast<TRibbonButton*>(Button(Wizard));
    // The button's text keeps the caption as given; only ShownCaption carries the break.
    EXPECT_EQ(button->text(), QLatin1String(c.Caption));
    EXPECT_EQ(button->ShownCaption(), QLatin1String(c.Shown));
    const QFontMetrics metrics = button->fontMetrics();
    // Only a wrapped caption is checked to be narrower than its one-line text and at least two
    // lines tall.
    if (QLatin1String(c.Shown) != QLatin1String(c.Caption)) {
      // Narrower than the caption on one line, tall enough for two.
      EXPECT_LT(button->sizeHint().width(), metrics.horizontalAdvance(button->text())) << c.Caption;
      EXPECT_GE(button->sizeHint().height(), 2 * metrics.height()) << c.Caption;
    }
    EXPECT_GE(button->width(), button->sizeHint().width()) << c.Caption;
  }
  // Small buttons keep their caption on one line.
  auto* small = static_cast<TRibbonButton*>(Button(Scan));
  EXPECT_EQ(small->ShownCaption(), QStringLiteral("Scan Network"));
}

TEST_F(RibbonBarTest, CaptionButtonCarriesItsHintAndScreenTipAndCaptionsChange) {
  // The repository keeps tips by name and maps widgets back to their tips.
  TdxBarScreenTipRepository tips;
  TdxBarScreenTip* tip = tips.Add(QStringLiteral("STNetworkConfigure"));
  tip->Header = QStringLiteral("Network");
  QToolButton* button = Network->SetCaptionButton(QStringLiteral("Network"), tip);
  Show();
  QSignalSpy clicked(Network, &TRibbonGroup::CaptionButtonClicked);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Network"));
  EXPECT_EQ(tips.TipOf(button), tip);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // Setting the caption button again reuses the same button and only replaces its hint, here with
  // no tip.
  EXPECT_EQ(Network->SetCaptionButton(QStringLiteral("Configure"), nullptr), button);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Configure"));

  Network->SetCaption(QStringLiteral("Show/Hide"));
  EXPECT_EQ(Network->Caption(), QStringLiteral("Show/Hide"));
  EXPECT_EQ(Network->findChild<QLabel*>(QStringLiteral("Caption"))->text(), QStringLiteral("Show/Hide"));
  // Without a caption button none shows.
  TRibbonGroup* plain = Home->AddGroup(QStringLiteral("GroupShutdownActions"), QStringLiteral("Remote Actions"));
  EXPECT_EQ(plain->CaptionButton(), nullptr);
}

TEST_F(RibbonBarTest, DropDownArrowTellsWhichButtonOpensTheSharedMenu) {
  QMenu shared;
  shared.setObjectName(QStringLiteral("pmRemoteActions"));
  QAction* launch = shared.addAction(QStringLiteral("Execute..."));
  launch->setObjectName(QStringLiteral("btLanuchAction"));
  auto* execute = Action(&Window, "aiExecuteRemoteAction", "Execute Remote Action");
  TRibbonGroup* actions = Home->AddGroup(QStringLiteral("GroupShutdownActions"), QStringLiteral("Remote Actions"));
  // Both buttons share one action and one menu; what tells them apart is which button
  // DropDownOpening reports.
  TRibbonButton* shutdown = actions->AddDropDownButton(execute, &shared, true);
  TRibbonButton* reboot = actions->AddDropDownButton(execute, &shared, false);
  shutdown->setObjectName(QStringLiteral("btShutdown"));
  reboot->setObjectName(QStringLiteral("btReboot"));
  Show();

  QStringList openers;
  // The handler checks the menu is still hidden, proving the signal comes before the menu opens.
  QObject::connect(Ribbon, &TRibbonBar::DropDownOpening, [&](TRibbonButton* From, QMenu* Menu) {
    EXPECT_EQ(Menu, &shared);
    EXPECT_FALSE(Menu->isVisible());  // told before the menu opens
    openers.append(From->objectName());
  });
  QSignalSpy ran(execute, &QAction::triggered);
  QString shown;

  // The closer must be armed before the blocking open, since nothing here runs until the menu's
  // own loop.
  CloseNextPopup(shown);
  // The arrow's rectangle comes from the style for a menu-button pop-up, so the press lands on the
  // arrow and not on the body.
  QStyleOptionToolButton option;
  option.initFrom(reboot);
  option.features = QStyleOptionToolButton::MenuButtonPopup;
  option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
  const QRect arrow = reboot->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, reboot);
  ASSERT_TRUE(arrow.isValid());
  QTest::mousePress(reboot, Qt::LeftButton, {}, arrow.center());
  QTest::mouseRelease(reboot, Qt::LeftButton, {}, arrow.center());
  EXPECT_EQ(shown, QStringLiteral("pmRemoteActions"));
  // Opening the menu by its arrow does not run the action.
  EXPECT_EQ(ran.count(), 0);

  CloseNextPopup(shown);
  // DropDown opens the menu from code and reports its button like a press does.
  shutdown->DropDown();
  EXPECT_EQ(openers, (QStringList{QStringLiteral("btReboot"), QStringLiteral("btShutdown")}));

  // The keyboard's way to the arrow; a plain Down opens nothing.
  shown.clear();
  CloseNextPopup(shown);
  // Alt+Down opens the menu; a plain Down opens nothing and reports no opener.
  QTest::keyClick(reboot, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(shown, QStringLiteral("pmRemoteActions"));
  shown.clear();
  QTest::keyClick(reboot, Qt::Key_Down);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(openers, (QStringList{QStringLiteral("btReboot"), QStringLiteral("btShutdown"), QStringLiteral("btReboot")}));

  // The body of the button runs the action and opens nothing.
  shown.clear();
  // The point (4, 4) near the top-left corner lies on the button's body, away from the arrow.
  QTest::mouseClick(shutdown, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(ran.count(), 1);
  EXPECT_EQ(openers.size(), 3);
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(RibbonBarTest, SubMenusComboAndTrackBarLiveInGroups) {
  QMenu advanced(QStringLiteral("Advanced"));
  advanced.setObjectName(QStringLiteral("bsiAdvanced"));
  advanced.addAction(QStringLiteral("Lock Devices"));
  QMenu nested(QStringLiteral("More"));
  advanced.addMenu(&nested);
  TRibbonGroup* actions = Home->AddGroup(QStringLiteral("GroupShutdownActions"), QStringLiteral("Remote Actions"));
  TRibbonButton* sub = actions->AddSubMenu(&advanced, false);
  TRibbonGroup* layout = App->AddGroup(QStringLiteral("GroupLayout"), QStringLiteral("Layout"));
  // The combo's width comes from the call, here 114 pixels.
  QComboBox* combo = layout->AddCombo(QStringLiteral("cbCurrentLayout"), 114);
  QSlider* zoom = layout->AddTrackBar(QStringLiteral("tbZoomLevel"), 0, 5);
  EXPECT_EQ(sub->objectName(), QStringLiteral("bsiAdvanced"));
  EXPECT_EQ(sub->text(), QStringLiteral("Advanced"));
  EXPECT_EQ(sub->DropMenu(), &advanced);
  // Instant pop-up means the whole button opens the menu and runs no action.
  EXPECT_EQ(sub->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(combo->width(), 114);
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(zoom->minimum(), 0);
  EXPECT_EQ(zoom->maximum(), 5);
  // Lookups by name reach a sub-menu through its menu action.
  EXPECT_EQ(Ribbon->FindItem(QStringLiteral("bsiAdvanced")), advanced.menuAction());
  Show();
  // Pressing the sub-menu's button opens its menu.
  QString shown;
  CloseNextPopup(shown);
  QTest::mouseClick(sub, Qt::LeftButton);
  EXPECT_EQ(shown, QStringLiteral("bsiAdvanced"));
}

TEST_F(RibbonBarTest, ApplicationMenuRunsItsItemsAndTheExtraPane) {
  TRibbonApplicationMenu* menu = Ribbon->ApplicationMenu();
  auto* help = Action(&Window, "aiHelp", "Help");
  auto* preferences = Action(&Window, "aiPreferences", "Preferences...");
  auto* exitAction = Action(&Window, "aiExit", "Exit");
  QMenu database(QStringLiteral("Database"));
  database.setObjectName(QStringLiteral("bsiDatabase"));
  QAction* open = database.addAction(QStringLiteral("Open Database"));
  menu->AddItem(Wizard);
  menu->AddSeparator();
  menu->AddSubMenu(&database);
  menu->AddItem(help);
  menu->AddBottomButton(preferences);
  menu->AddBottomButton(exitAction);
  menu->SetExtraPaneCaption(QStringLiteral("Recent Databases"));
  menu->SetExtraPaneWidth(200);
  // Each pane item has a display text and a separate stored text, read back as
  // ExtraPaneDisplayText and ExtraPaneText.
  menu->AddExtraPaneItem(QStringLiteral("Default"), QStringLiteral("C:\\Data"));
  menu->AddExtraPaneItem(QStringLiteral("Lab"), QStringLiteral("D:\\Lab"));
  Show();

  QSignalSpy exits(exitAction, &QAction::triggered);
  QSignalSpy chosen(menu, &TRibbonApplicationMenu::ExtraPaneItemClicked);
  QTest::mouseClick(Ribbon->ApplicationButton(), Qt::LeftButton);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->findChild<QLabel*>(QStringLiteral("ExtraPaneCaption"))->text(), QStringLiteral("Recent Databases"));
  EXPECT_EQ(menu->findChild<QWidget*>(QStringLiteral("ExtraPaneBox"))->width(), 200);
  ASSERT_EQ(menu->ExtraPaneItemCount(), 2);
  EXPECT_EQ(menu->ExtraPaneDisplayText(1), QStringLiteral("Lab"));
  EXPECT_EQ(menu->ExtraPaneText(1), QStringLiteral("D:\\Lab"));
  // Bottom buttons are tool buttons inside the menu bound to their actions.
  QToolButton* bottom = Button(exitAction, menu);
  ASSERT_NE(bottom, nullptr);
  QTest::mouseClick(bottom, Qt::LeftButton);
  EXPECT_EQ(exits.count(), 1);
  // Running a bottom button also closes the menu.
  EXPECT_FALSE(menu->isVisible());

  // An item of the extra pane, clicked.
  QTest::mouseClick(Ribbon->ApplicationButton(), Qt::LeftButton);
  QTreeWidget* pane = menu->ExtraPane();
  // The item's rectangle is in viewport coordinates, so the click goes to the viewport.
  const QRect second = pane->visualItemRect(pane->topLevelItem(1));
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_EQ(chosen.count(), 1);
  // The signal carries the clicked item's row, here 1.
  EXPECT_EQ(chosen[0][0].toInt(), 1);
  EXPECT_FALSE(menu->isVisible());

  // Chosen with Return, as the automation channel's select and key do.
  QTest::mouseClick(Ribbon->ApplicationButton(), Qt::LeftButton);
  pane->setCurrentItem(pane->topLevelItem(0));
  QTest::keyClick(pane, Qt::Key_Return);
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_EQ(chosen[1][0].toInt(), 0);
  EXPECT_FALSE(menu->isVisible());

  // A sub-menu's item closes the whole menu too.
  QTest::mouseClick(Ribbon->ApplicationButton(), Qt::LeftButton);
  // Triggering an item of a sub-menu closes the whole application menu.
  open->trigger();
  EXPECT_FALSE(menu->isVisible());

  // Cleared and refilled, as after a reconnect; no caption hides the pane.
  menu->ClearExtraPane();
  EXPECT_EQ(menu->ExtraPaneItemCount(), 0);
  menu->SetExtraPaneCaption(QString());
  QTest::mouseClick(Ribbon->ApplicationButton(), Qt::LeftButton);
  EXPECT_FALSE(menu->findChild<QWidget*>(QStringLiteral("ExtraPaneBox"))->isVisible());
  // The menu is hidden so it cannot linger into the next test.
  menu->hide();
}

TEST_F(RibbonBarTest, HelpButtonRunsItsAction) {
  auto* help = Action(&Window, "aiHelp", "Help");
  // The help button stays hidden until it has an action.
  EXPECT_FALSE(Ribbon->HelpButton()->isVisibleTo(Ribbon));
  Ribbon->SetHelpAction(help);
  Show();
  QSignalSpy ran(help, &QAction::triggered);
  QTest::mouseClick(Ribbon->HelpButton(), Qt::LeftButton);
  EXPECT_EQ(ran.count(), 1);
}

TEST_F(RibbonBarTest, CustomizingPopupAddsAndRemovesUnlessTheTagIsSet) {
  QMenu more(QStringLiteral("More"));
  more.setObjectName(QStringLiteral("bsiMoreActions"));
  QAction* cleanUp = more.addAction(QStringLiteral("Clean Up"));
  cleanUp->setObjectName(QStringLiteral("aiCleanUp"));
  // A tag set on an item makes its customizing entry disabled.
  TRibbonBar::SetTag(cleanUp, 1);
  Network->AddSubMenu(&more, false);
  Show();

  // The test takes the returned menu and deletes it through the unique_ptr.
  std::unique_ptr<QMenu> popup(Ribbon->CustomizationPopup(Scan));
  ASSERT_EQ(popup->actions().size(), 1);
  QAction* entry = popup->actions()[0];
  // For an item not yet in the quick access toolbar the single entry adds it.
  EXPECT_EQ(entry->objectName(), QStringLiteral("AddToQuickAccess"));
  EXPECT_TRUE(entry->isEnabled());
  entry->trigger();
  EXPECT_EQ(QuickAccessNames(), QStringList{QStringLiteral("aiEnumerateWizard")});
  ASSERT_NE(Button(Scan, Ribbon->QuickAccessBar()), nullptr);

  // The same action now in the toolbar is offered for removal instead.
  popup.reset(Ribbon->CustomizationPopup(Scan));
  entry = popup->actions()[0];
  EXPECT_EQ(entry->objectName(), QStringLiteral("RemoveFromQuickAccess"));
  entry->trigger();
  EXPECT_TRUE(Ribbon->QuickAccessItems().isEmpty());
  EXPECT_EQ(Button(Scan, Ribbon->QuickAccessBar()), nullptr);

  popup.reset(Ribbon->CustomizationPopup(cleanUp));
  EXPECT_FALSE(popup->actions()[0]->isEnabled());

  // A right click on a button or on a menu's item shows the pop-up.
  QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(2, 2), Button(Add)->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(Button(Add), &onButton);
  auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->objectName(), QStringLiteral("dxRibbonCustomizationPopup"));
  EXPECT_TRUE(shown->actions()[0]->isEnabled());
  shown->actions()[0]->trigger();
  shown->close();
  EXPECT_EQ(QuickAccessNames(), QStringList{QStringLiteral("aiAddMachinesWizard")});

  // The tagged item's own right click shows the pop-up too, with its entry disabled.
  more.popup(QPoint(100, 100));
  ASSERT_TRUE(more.isVisible());
  const QPoint at = more.actionGeometry(cleanUp).center();
  QContextMenuEvent onItem(QContextMenuEvent::Mouse, at, more.mapToGlobal(at));
  QApplication::sendEvent(&more, &onItem);
  shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->objectName(), QStringLiteral("dxRibbonCustomizationPopup"));
  EXPECT_FALSE(shown->actions()[0]->isEnabled());
  shown->close();
  more.close();
}

TEST_F(RibbonBarTest, StateSavesTheQuickAccessItemsAndResetsToAsBuilt) {
  QMenu remote(QStringLiteral("Remote Actions"));
  remote.setObjectName(QStringLiteral("bsiRemoteActions"));
  Network->AddSubMenu(&remote, true);
  Ribbon->AddToQuickAccess(Wizard);
  Ribbon->AddToQuickAccess(remote.menuAction());
  // Adding an item already present leaves the list unchanged.
  Ribbon->AddToQuickAccess(Wizard);  // once only
  // The list as built is kept as the defaults that ResetToDefaults returns to.
  Ribbon->StoreDefaults();
  EXPECT_EQ(QuickAccessNames(), (QStringList{QStringLiteral("aiNewtorkWizard"), QStringLiteral("bsiRemoteActions")}));

  Ribbon->RemoveFromQuickAccess(Wizard);
  Ribbon->AddToQuickAccess(Remove);
  const QByteArray state = Ribbon->SaveState();
  // The state lists items by position and object name, so after the changes Item0 is
  // bsiRemoteActions and Item1 is aiRemoveSelected.
  EXPECT_TRUE(state.contains("Item1=aiRemoveSelected")) << state.constData();

  Ribbon->ResetToDefaults();
  EXPECT_EQ(QuickAccessNames(), (QStringList{QStringLiteral("aiNewtorkWizard"), QStringLiteral("bsiRemoteActions")}));
  Ribbon->RestoreState(state);
  // An item put into a menu of the ribbon later is known by its name too,
  // also inside a sub-menu.
  QMenu more(QStringLiteral("More"));
  remote.addMenu(&more);
  QAction* cleanUp = more.addAction(QStringLiteral("Clean Up"));
  cleanUp->setObjectName(QStringLiteral("aiCleanUp"));
  // State text has a QuickAccessToolbar section with Count and one ItemN entry per position.
  Ribbon->RestoreState("[QuickAccessToolbar]\nCount=1\nItem0=aiCleanUp\n");
  EXPECT_EQ(Ribbon->QuickAccessItems(), QList<QAction*>{cleanUp});
  Ribbon->RestoreState(state);
  EXPECT_EQ(QuickAccessNames(), (QStringList{QStringLiteral("bsiRemoteActions"), QStringLiteral("aiRemoveSelected")}));

  // Through a stream and a file as well.
  QBuffer buffer;
  // ReadWrite lets the same buffer be read back after seeking to its start.
  buffer.open(QIODevice::ReadWrite);
  Ribbon->StoreToStream(&buffer);
  Ribbon->ResetToDefaults();
  buffer.seek(0);
  Ribbon->RestoreFromStream(&buffer);
  EXPECT_EQ(QuickAccessNames(), (QStringList{QStringLiteral("bsiRemoteActions"), QStringLiteral("aiRemoveSelected")}));
  // The pop-up's sub-menu item keeps its menu in the bar.
  Show();
  // The quick access copy of a sub-menu button is a ribbon button that keeps the menu.
  auto* inBar = qobject_cast<TRibbonButton*>(Button(remote.menuAction(), Ribbon->QuickAccessBar()));
  ASSERT_NE(inBar, nullptr);
  EXPECT_EQ(inBar->DropMenu(), &remote);
}

TEST_F(RibbonBarTest, DamagedStateIsRefusedWhole) {
  Ribbon->AddToQuickAccess(Scan);
  // Each text is damaged in its own way: empty, wrong section, no count, a count that is not a
  // number or negative, fewer items than counted, an unknown name, a repeated name or an item
  // without a value.
  const char* damaged[] = {
      "",
      "[Other]\nCount=0\n",
      "[QuickAccessToolbar]\nItem0=aiRemoveSelected\n",
      "[QuickAccessToolbar]\nCount=x\n",
      "[QuickAccessToolbar]\nCount=-1\n",
      "[QuickAccessToolbar]\nCount=2\nItem0=aiRemoveSelected\n",
      "[QuickAccessToolbar]\nCount=2\nItem0=aiRemoveSelected\nItem1=aiNoSuchItem\n",
      "[QuickAccessToolbar]\nCount=2\nItem0=aiRemoveSelected\nItem1=aiRemoveSelected\n",
      "[QuickAccessToolbar]\nCount=1\nItem0\n",
  };
  for (const char* text : damaged) {
    EXPECT_THROW(Ribbon->RestoreState(QByteArray(text)), ELayoutError) << text;
    // After each refused text the list is unchanged, so no text is taken in part.
    EXPECT_EQ(QuickAccessNames(), QStringList{QStringLiteral("aiEnumerateWizard")}) << text;
  }
  // A count of zero is valid and empties the list.
  Ribbon->RestoreState("[QuickAccessToolbar]\nCount=0\n");
  EXPECT_TRUE(Ribbon->QuickAccessItems().isEmpty());
}

TEST_F(RibbonBarTest, UpdateBracketHoldsTheBarUntilTheOutermostEnd) {
  Show();
  QSignalSpy changed(Ribbon, &TRibbonBar::QuickAccessChanged);
  Ribbon->BeginUpdate();
  // Nested twice, so it takes two ends to finish.
  Ribbon->BeginUpdate();
  EXPECT_FALSE(Ribbon->updatesEnabled());
  Ribbon->AddToQuickAccess(Scan);
  Ribbon->AddToQuickAccess(Add);
  // The item list changes at once, while the bar's buttons wait for the bracket to close.
  EXPECT_EQ(QuickAccessNames().size(), 2);
  EXPECT_EQ(Button(Scan, Ribbon->QuickAccessBar()), nullptr);
  Ribbon->EndUpdate();
  EXPECT_TRUE(Ribbon->IsUpdating());
  // The inner end neither finishes the update nor signals.
  EXPECT_EQ(changed.count(), 0);
  Ribbon->EndUpdate();
  EXPECT_FALSE(Ribbon->IsUpdating());
  EXPECT_TRUE(Ribbon->updatesEnabled());
  // The whole bracket produces one change signal, not one per item added.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_NE(Button(Scan, Ribbon->QuickAccessBar()), nullptr);
  EXPECT_NE(Button(Add, Ribbon->QuickAccessBar()), nullptr);
  Ribbon->EndUpdate();  // an unmatched end changes nothing
  EXPECT_FALSE(Ribbon->IsUpdating());
}

TEST_F(RibbonBarTest, PaintsWithTheSkinPaintersColours) {
  Show();
  const auto blank = [this] {
    // Right of the quick access toolbar, above the tabs: the bar itself.
    const QImage image = Ribbon->grab().toImage();
    // Forty pixels from the right and four from the top lies right of the quick access toolbar and
    // above the tabs, on the bar itself.
    return image.pixelColor(Ribbon->width() - 40, 4);
  };
  EXPECT_EQ(blank(), Ribbon->palette().color(QPalette::Window));
  {
    TSkinEngine engine;
    ASSERT_TRUE(engine.LoadFromData(SkinHeader(QStringLiteral("Alpha")) + "color.FormContentColor=#336699\n",
                                    QStringLiteral("Alpha")));
    EXPECT_EQ(blank(), QColor(0x33, 0x66, 0x99));
    // The number is read with red in its lowest byte, so 0x00112233 paints red 0x33, green 0x22
    // and blue 0x11.
    engine.SetColor(QStringLiteral("FormContentColor"), 0x00112233);
    EXPECT_EQ(blank(), QColor(0x33, 0x22, 0x11));
    // Set to another scheme name, the bar stops taking the skin's colour and paints with its
    // palette again.
    Ribbon->ColorSchemeName = QStringLiteral("Other");
    EXPECT_EQ(blank(), Ribbon->palette().color(QPalette::Window));
  }
}

// The page in the skin's ribbon colour; a skin without one paints it in its
// content colour.
TEST_F(RibbonBarTest, ThePageTakesTheSkinsRibbonColourElseItsContentColour) {
  Show();
  const auto page = [this] {
    const QImage image = Ribbon->grab().toImage();
    // Half way across and six pixels above the bottom lies on the tab's page.
    return image.pixelColor(Ribbon->width() / 2, Ribbon->height() - 6);
  };
  TSkinEngine engine;
  ASSERT_TRUE(engine.LoadFromData(
      SkinHeader(QStringLiteral("Alpha")) + "color.ContentColor=#FFFFFF\ncolor.RibbonPageColor=#445566\n",
      QStringLiteral("Alpha")));
  EXPECT_EQ(page(), QColor(0x44, 0x55, 0x66));
  // Beta has no ribbon page colour, so the page falls back to its content colour.
  ASSERT_TRUE(engine.LoadFromData(SkinHeader(QStringLiteral("Beta")) + "color.ContentColor=#FAFBFC\n",
                                  QStringLiteral("Beta")));
  EXPECT_EQ(page(), QColor(0xFA, 0xFB, 0xFC));
}

}  // namespace
