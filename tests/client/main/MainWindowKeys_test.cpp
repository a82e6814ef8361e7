// The console's main window by keys alone, at 1366 by 768: Tab and
// Shift+Tab stop only on controls in sight (never on those of the panes
// behind another pane's tab, on the buttons of the results pane's bar when
// it is in front), a selected task's results pane opens from the task's
// menu, after which Shift+Tab from the calendar comes to its grid, and the
// network tree keeps the focus through a minimize and the tray.
// The main window has an application object of its own, so the test runs in
// a process of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

#include "ClientTestProcess.h"
#include "HeldMainWindow.h"
#include "Images_DataModule.h"
#include "ShutdownMain_Form.h"
#include "TAbstractAppDataBase_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "ModelStreamRecords.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TScreenTips_DataMod.h"
#include "TestFolders.h"
#include "BaseScheduler_Frame.h"
#include "widgets/DockPanel.h"
#include "widgets/SchedulerControl.h"
#include "widgets/VirtualTreeList.h"
#include "scheduler/SchedulerTime.h"

namespace {

// Whether a person sees Control: shown, with some of it drawn, and inside
// its window.
bool InSight(QWidget* Control) {
  if (!Control || !Control->isVisible() || Control->visibleRegion().isEmpty()) return false;
  const QRect onWindow(Control->mapTo(Control->window(), QPoint(0, 0)), Control->size());
  return onWindow.intersects(Control->window()->rect());
}

QString NameOf(QWidget* Control) {
  QString path;
  for (QWidget* w = Control; w && !w->isWindow(); w = w->parentWidget())
    path = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()) +
           (path.isEmpty() ? QString() : QStringLiteral("/") + path);
  return path;
}

class MainWindowKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::StartClientProcess();
    RegisterClientScheduleManager();
  }
  void SetUp() override {
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    CreateScreenTipsDM();
    CreateImagesDM();
    form = std::make_unique<TShutdownMainForm5>();
    form->installEventFilter(&hold);
    form->resize(1366, 768);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    calendar = form->SchedulerFrame()->Scheduler();
  }
  void TearDown() override {
    // Hidden before it goes, as the program closes it first.
    if (form) form->hide();
    QApplication::processEvents();
    form.reset();
    FreeImagesDM();
    FreeScreenTipsDM();
    FreeApplication();
  }

  // Presses Tab (or Shift+Tab) from the calendar until the focus comes back
  // to it; the controls it stopped on, in order. (The calendar's own Tab
  // first walks its tasks in sight.)
  QList<QWidget*> WalkFromTheCalendar(Qt::KeyboardModifiers Modifiers) {
    // The window active again, as after a menu.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    calendar->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> stops;
    for (int i = 0; i < 200; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Modifiers);
      QApplication::processEvents();
      QWidget* focus = QApplication::focusWidget();
      if (focus == calendar && stops.isEmpty()) continue;
      if (!focus || focus == calendar) break;
      stops.append(focus);
    }
    return stops;
  }
  // The window active, as a window system makes a window shown again. The
  // offscreen platform does not after a hide (the window it tells is in
  // front never changed): the application is told here, as it would be.
  bool Activate() {
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) return false;
    if (QApplication::activeWindow() != form.get()) QApplication::setActiveWindow(form.get());
    return QApplication::activeWindow() == form.get();
  }
  TDockPanel* Pane(const char* Name) const { return form->findChild<TDockPanel*>(QLatin1String(Name)); }
  // The grid of the results pane's view in use.
  QTreeView* ResultsGrid() const {
    auto* frame = form->findChild<QWidget*>(QStringLiteral("TaskExecutionResultsFrame"));
    for (QTreeView* tree : frame->findChildren<QTreeView*>())
      if (!tree->isHidden() && !tree->parentWidget()->isHidden()) return tree;
    return nullptr;
  }

  TDusklaneApplication* app = nullptr;
  test::ScopedMachineRoot machine;
  test::THoldInitialization hold;
  std::unique_ptr<TShutdownMainForm5> form;
  TSchedulerControl* calendar = nullptr;
};

// Round the window both ways, with the Application Log in front of its
// tabs and then the Task Execution Results: every stop is a control in
// sight, and the pane in front is among them (the results pane's "Show all
// results" too).
TEST_F(MainWindowKeys, TabAndShiftTabStopOnlyOnControlsInSight) {
  // The result cache open, as after a connection: the results pane's
  // commands are enabled.
  ASSERT_TRUE(test::OpenResultCache());
  struct Arrangement {
    const char* Front;
    const char* Control;  // a control of the pane in front the walk comes to
    const char* Button;   // and a button of its bar, by its command, or ""
  };
  for (const Arrangement a : {Arrangement{"dpApplicationLog", "tvLog", ""},
                              Arrangement{"dpTaskExecutionResults", "", "aiShowAllResults"}}) {
    SCOPED_TRACE(a.Front);
    Pane(a.Front)->ShowAndActivate();
    QApplication::processEvents();
    QWidget* expected = *a.Control ? form->findChild<QWidget*>(QLatin1String(a.Control)) : ResultsGrid();
    ASSERT_NE(expected, nullptr);
    QToolButton* button = nullptr;
    for (QToolButton* b : Pane(a.Front)->findChildren<QToolButton*>())
      if (*a.Button && b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(a.Button)) button = b;
    ASSERT_EQ(button != nullptr, *a.Button != 0) << a.Button;
    for (const Qt::KeyboardModifiers way : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      SCOPED_TRACE(way ? "Shift+Tab" : "Tab");
      const QList<QWidget*> stops = WalkFromTheCalendar(way);
      ASSERT_EQ(QApplication::focusWidget(), calendar) << "the walk did not come back to the calendar";
      QStringList unseen;
      for (QWidget* stop : stops)
        if (!InSight(stop)) unseen << NameOf(stop);
      EXPECT_TRUE(unseen.isEmpty()) << stops.size() << " stops, out of sight: "
                                    << unseen.join(QStringLiteral(", ")).toStdString();
      EXPECT_TRUE(stops.contains(expected)) << NameOf(expected).toStdString();
      if (button) {
        EXPECT_TRUE(stops.contains(button)) << a.Button;
      }
    }
  }
}

// A task selected by Tab on the calendar, its menu by the Menu key: "Show
// Results" stands beside Abort, and Return on it brings the results pane in
// front of its tabs; Shift+Tab from the calendar then comes to its grid.
TEST_F(MainWindowKeys, ShowResultsOfTheTaskMenuBringsTheResultsPaneForTheKeys) {
  // The result cache of a server database open, as after a connection.
  ASSERT_TRUE(test::OpenResultCache());
  TClientScheduleManager* schedule = ClientScheduleManager();
  ASSERT_NE(schedule, nullptr);
  TcxSchedulerEvent* task = schedule->GetStorageController()->GetStorage()->CreateEvent();
  const double start = SchedulerTimeToOle(MakeSchedulerTime(SchedulerDay(OleToSchedulerTime(SchedulerNow())), 0)) + 0.5;
  task->SetCaption(QStringLiteral("Lock"));
  task->SetStart(start);
  task->SetFinish(start + 1.0 / 48);
  task->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
  task->SetCustomFieldValue(QStringLiteral("ServerID"), 5);
  task->Post();
  TBaseSchedulerFrame* frame = form->SchedulerFrame();
  frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(start)));
  frame->ChangeView(svDay);
  QApplication::processEvents();
  ASSERT_FALSE(Pane("dpTaskExecutionResults")->widget()->isVisible() && ResultsGrid() && InSight(ResultsGrid()))
      << "the results pane is to start behind another";

  calendar->setFocus(Qt::TabFocusReason);
  QTest::keyClick(calendar, Qt::Key_Tab);
  QApplication::processEvents();
  ASSERT_EQ(calendar->SelectedEventCount(), 1);
  QTest::keyClick(calendar, Qt::Key_Menu);
  QMenu* menu = frame->EventMenu();
  ASSERT_TRUE(menu->isVisible());
  QStringList items;
  for (QAction* item : menu->actions()) items << item->objectName();
  const qsizetype abort = items.indexOf(QStringLiteral("Abort"));
  ASSERT_GE(abort, 0) << items.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(items.value(abort + 1).toStdString(), "ShowResults") << items.join(QLatin1Char(',')).toStdString();
  QAction* showResults = frame->Action(QStringLiteral("ShowResults"));
  ASSERT_NE(showResults, nullptr);
  EXPECT_EQ(showResults->text(), QStringLiteral("Show Results"));
  EXPECT_EQ(showResults->toolTip(), QStringLiteral("Show execution results"));
  for (int i = 0; i < 12 && menu->activeAction() != showResults; ++i) QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_EQ(menu->activeAction(), showResults);
  QTest::keyClick(menu, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(menu->isVisible());
  QTreeView* grid = ResultsGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(InSight(grid));

  const QList<QWidget*> stops = WalkFromTheCalendar(Qt::ShiftModifier);
  EXPECT_TRUE(stops.contains(grid)) << stops.size() << " stops";
}

// The network tree with PC1 in focus, the window taken to the tray and
// back through the tray menu's Show\Hide Window (the window is minimized and
// hidden, then shown as it was), also after the window manager minimized it
// (which takes it to the tray too): the window gives the focus back to the
// tree, Down moves it to PC2, and Tab still stops only on controls in sight.
TEST_F(MainWindowKeys, TheNetworkTreeKeepsTheFocusThroughAMinimizeAndTheTray) {
  // The network as a connection mirrors it: WORKGROUP with PC1 and PC2.
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  ASSERT_NE(network, nullptr);
  form->ServerStateChanged(SERVER_STATE_CONNECTED);
  network->EntriesSink()->LoadModel(TRecords()
                                        .Entry(3, 2, 3, QStringLiteral("PC1"), QString(), 1, 0x0B00007F)
                                        .Entry(4, 2, 3, QStringLiteral("PC2"), QString(), 1, 0x0C00007F)
                                        .Entry(2, 1, 1, QStringLiteral("WORKGROUP"), QString(), 1)
                                        .Entry(1, -1, 0, QStringLiteral("Network"), QString(), 1)
                                        .Value());
  network->NetworkBrowserSink()->LoadModel(TRecords()
                                               .Link(101, -1, QStringLiteral("Network"), 0, 1)
                                               .Link(102, 101, QStringLiteral("WORKGROUP"), 1, 2)
                                               .Link(103, 102, QStringLiteral("PC1"), 3, 3)
                                               .Link(104, 102, QStringLiteral("PC2"), 3, 4)
                                               .Value());
  ClientDatabaseManager()->ServerDataDBName = QStringLiteral("Default");
  ClientDatabaseManager()->NotifyDataDBOpened();
  auto* tree = form->findChild<TcxVirtualTreeList*>(QStringLiteral("tvNetwork"));
  ASSERT_NE(tree, nullptr);
  const auto node = [tree](const char* Name) {
    const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                       QLatin1String(Name), 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
  };
  for (int i = 0; i < 500 && !node("PC2").isValid(); ++i) QTest::qWait(10);
  ASSERT_TRUE(node("PC1").isValid() && node("PC2").isValid()) << "the network tree did not show PC1 and PC2";

  // The tray as the console makes it at its start.
  struct TOwnTray {
    const bool Own = !TClientTrayManager::Instance();
    TOwnTray() {
      if (Own) TClientTrayManager::CreateInstance();
    }
    ~TOwnTray() {
      if (Own) TClientTrayManager::DestroyInstance();
    }
  } ownTray;
  TClientTrayManager* tray = TClientTrayManager::Instance();
  QAction* showHide = form->Action(QStringLiteral("aiShowMainWindow"));
  ASSERT_NE(showHide, nullptr);
  struct Way {
    const char* Name;
    bool WindowManager;  // minimized by the window manager, else by Show\Hide Window
    bool Menu;           // Show\Hide Window chosen in the tray's menu, else its command
  };
  // The tray's menu as a person opens it (a right click on the icon) and
  // chooses in it: the menu closes, then its command runs. On a display the
  // activation that the menu asked for over the window in sight can reach
  // the window only once Hide has taken it away: the menu's way has that
  // late activation too.
  const auto choose = [&] {
    QMenu* menu = form->TrayPopupMenu();
    form->activateWindow();
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(showHide);
    QTest::keyClick(menu, Qt::Key_Return);
  };
  for (const Way way : {Way{"Show\\Hide Window, twice", false, false}, Way{"minimized, then Show\\Hide Window", true, false},
                        Way{"Show\\Hide Window in the tray's menu, twice, activated while away", false, true}}) {
    SCOPED_TRACE(way.Name);
    ASSERT_TRUE(Activate());
    tree->setFocus(Qt::OtherFocusReason);
    tree->SetFocusedNode(node("PC1"));
    ASSERT_EQ(QApplication::focusWidget(), tree);

    if (way.WindowManager)
      form->windowHandle()->setWindowStates(Qt::WindowMinimized);
    else if (way.Menu)
      choose();
    else
      showHide->trigger();
    // Hidden to the tray once the minimize is through.
    for (int i = 0; i < 500 && form->isVisible(); ++i) QTest::qWait(10);
    ASSERT_TRUE(form->isMinimized());
    ASSERT_FALSE(form->isVisible()) << "not taken to the tray";
    ASSERT_TRUE(tray->IsMainWindowMinimized());
    if (way.Menu) QApplication::setActiveWindow(form.get());
    if (way.Menu)
      choose();
    else
      showHide->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_FALSE(form->isMinimized());
    ASSERT_TRUE(Activate());

    EXPECT_EQ(QApplication::focusWidget(), tree)
        << (QApplication::focusWidget() ? NameOf(QApplication::focusWidget()).toStdString() : std::string("none"));
    // Down, pressed on the window, goes where its focus is.
    QTest::keyClick(form->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(tree->FocusedNode().data().toString().toStdString(), "PC2");

    const QList<QWidget*> stops = WalkFromTheCalendar(Qt::NoModifier);
    QStringList unseen;
    for (QWidget* stop : stops)
      if (!InSight(stop)) unseen << NameOf(stop);
    EXPECT_TRUE(unseen.isEmpty()) << "out of sight: " << unseen.join(QStringLiteral(", ")).toStdString();
    QStringList names;
    for (QWidget* stop : stops) names << NameOf(stop);
    EXPECT_TRUE(stops.contains(tree)) << names.join(QStringLiteral(", ")).toStdString();
  }
}

}  // namespace
