// The docking site: panes docked, tabbed and floating around a central pane,
// their closing and state notices, the state as ini text that refuses
// damaged input whole, and the focus in a pane through a minimize and a hide
// of the window.
#include <QAbstractButton>
#include <QBuffer>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/DockSite.h"

namespace {

class DockSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    Site = new TDockSite(&Window);
    const auto make = [this](const char* Name, const char* Text, QWidget* Content = nullptr) {
      auto* panel = new TDockPanel(QLatin1String(Name), QLatin1String(Text), &Window);
      QWidget* content = Content ? Content : new QLabel(QLatin1String(Text));
      content->setObjectName(QLatin1String(Name) + QStringLiteral("Content"));
      content->setFocusPolicy(Qt::StrongFocus);
      panel->Wrap(content);
      return panel;
    };
    // The network pane holds a tree of two computers.
    Tree = new QTreeWidget;
    Tree->setHeaderHidden(true);
    for (const char* computer : {"PC1", "PC2"}) new QTreeWidgetItem(Tree, {QLatin1String(computer)});
    Network = make("dpNetwork", " Network ", Tree);
    Data = make("dpData", "Schedule");
    Log = make("dpApplicationLog", " Application Log ");
    Progress = make("dpProgressInfo", " Task Management ");
    Results = make("dpTaskExecutionResults", " Task Execution Results ");
    Mac = make("dpMACAddrView", " MAC Addresses ");
    // The window's factory arrangement.
    Site->Dock(Network, Qt::LeftDockWidgetArea);
    Site->SetCentralPanel(Data);
    Site->Dock(Log, Qt::BottomDockWidgetArea);
    EXPECT_TRUE(Site->DockAsTab(Mac, Log));
    EXPECT_TRUE(Site->DockAsTab(Progress, Log));
    EXPECT_TRUE(Site->DockAsTab(Results, Log));
    Window.resize(900, 600);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }

  struct Snapshot {
    Qt::DockWidgetArea NetworkArea;
    TDockingState Mac;
    TDockingState LogState;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    return {Window.dockWidgetArea(Network), Mac->DockingState(), Log->DockingState()};
  }
  // The text of the current tab of the bottom panes' tab bar.
  QString CurrentTab() const {
    for (QTabBar* bar : Window.findChildren<QTabBar*>())
      if (bar->isVisible() && bar->count() == 4) return bar->tabText(bar->currentIndex());
    return QString();
  }
  // Moves panes about: the network to the right, MAC closed, the log floating.
  void Rearrange() {
    Window.addDockWidget(Qt::RightDockWidgetArea, Network);
    Mac->close();
    Log->setFloating(true);
  }

  QMainWindow Window;
  TDockSite* Site = nullptr;
  TDockPanel* Network = nullptr;
  TDockPanel* Data = nullptr;
  TDockPanel* Log = nullptr;
  TDockPanel* Progress = nullptr;
  TDockPanel* Results = nullptr;
  TDockPanel* Mac = nullptr;
  QTreeWidget* Tree = nullptr;
};

TEST_F(DockSiteTest, FactoryArrangementDocksTabsAndCentresThePanes) {
  EXPECT_EQ(Window.dockWidgetArea(Network), Qt::LeftDockWidgetArea);
  EXPECT_EQ(Window.dockWidgetArea(Log), Qt::BottomDockWidgetArea);
  EXPECT_EQ(Window.tabifiedDockWidgets(Log), (QList<QDockWidget*>{Mac, Progress, Results}));
  EXPECT_EQ(Window.centralWidget(), Data);
  EXPECT_EQ(Site->CentralPanel(), Data);
  EXPECT_EQ(Site->Panels().size(), 6);
  EXPECT_EQ(Site->FindPanel(QStringLiteral("dpMACAddrView")), Mac);
  EXPECT_TRUE(Site->AreDockPanelsValid());
  // The schedule pane: no caption, cannot close or float, takes no tabs.
  EXPECT_FALSE(Data->IsCaptionVisible());
  EXPECT_EQ(Data->features(), QDockWidget::NoDockWidgetFeatures);
  EXPECT_FALSE(Site->DockAsTab(Progress, Data));
  EXPECT_TRUE(Network->features().testFlag(QDockWidget::DockWidgetClosable));
  EXPECT_TRUE(Network->features().testFlag(QDockWidget::DockWidgetFloatable));
  EXPECT_EQ(Network->widget()->objectName(), QStringLiteral("dpNetworkContent"));
}

TEST_F(DockSiteTest, CloseButtonAndStateChangesAreNoticed) {
  QSignalSpy closed(Site, &TDockSite::PanelClosed);
  QSignalSpy changed(Site, &TDockSite::PanelStateChanged);
  QAbstractButton* close = Network->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed[0][0].value<TDockPanel*>(), Network);
  EXPECT_EQ(Network->DockingState(), TDockingState::Hidden);
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last()[0].value<TDockPanel*>(), Network);

  changed.clear();
  Network->ShowAndActivate();
  EXPECT_EQ(Network->DockingState(), TDockingState::Docked);
  EXPECT_TRUE(Network->isVisible());
  EXPECT_FALSE(changed.isEmpty());

  // A pane behind another tab comes forward and takes the focus.
  Window.activateWindow();
  Progress->ShowAndActivate();
  EXPECT_EQ(CurrentTab(), QStringLiteral(" Task Management "));
  EXPECT_TRUE(Progress->widget()->hasFocus());
  EXPECT_EQ(Progress->DockingState(), TDockingState::Docked);

  changed.clear();
  Log->setFloating(true);
  EXPECT_EQ(Log->DockingState(), TDockingState::Floating);
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_EQ(changed.last()[0].value<TDockPanel*>(), Log);
  // Hiding by a command is no close-button notice.
  Results->hide();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(Results->DockingState(), TDockingState::Hidden);
}

// With the focus in the network tree, the window minimized and restored,
// taken to the tray and back as the tray's Show\Hide Window does (minimized
// and hidden; its minimized state taken away, shown, raised and activated),
// hidden and shown: the focus is back in the tree when the window is active
// again, and Down moves the tree's current computer. (Minimized, every pane
// hears that it is not visible; the panes in sight hid their panels, and
// the focus went out of the tree.) The bottom panes behind the current tab
// keep their panels hidden, so they take no Tab stop, also when another tab
// came forward meanwhile.
TEST_F(DockSiteTest, TheFocusStaysInAPaneThroughAMinimizeAndTheTray) {
  struct Way {
    const char* Name;
    std::function<void()> Leave;
    std::function<void()> Back;
    TDockPanel* FrontMeanwhile;  // a bottom tab brought forward while the window is away
  };
  const auto minimize = [this] { Window.showMinimized(); };
  const auto restore = [this] { Window.showNormal(); };
  const auto toTray = [this] {
    Window.showMinimized();
    Window.hide();
  };
  const auto fromTray = [this] {
    Window.setWindowState(Window.windowState() & ~Qt::WindowMinimized);
    Window.show();
    Window.raise();
    Window.activateWindow();
  };
  const Way ways[] = {
      {"minimized and restored", minimize, restore, nullptr},
      {"to the tray and back", toTray, fromTray, nullptr},
      {"hidden and shown", [this] { Window.hide(); }, [this] { Window.show(); }, nullptr},
      {"minimized, another tab forward, restored", minimize, restore, Progress},
      {"to the tray, another tab forward, back", toTray, fromTray, Results},
  };
  const QList<TDockPanel*> bottom{Log, Mac, Progress, Results};
  // The window active, as a window system makes a window shown again. The
  // offscreen platform does not after a hide (the window it tells is in
  // front never changed): the application is told here, as it would be.
  const auto activate = [this] {
    Window.activateWindow();
    if (!QTest::qWaitForWindowActive(&Window)) return false;
    if (QApplication::activeWindow() != &Window) QApplication::setActiveWindow(&Window);
    return QApplication::activeWindow() == &Window;
  };
  const auto name = [](QWidget* Control) {
    return Control ? (Control->objectName().isEmpty() ? std::string(Control->metaObject()->className())
                                                      : Control->objectName().toStdString())
                   : std::string("none");
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.Name);
    Log->raise();
    ASSERT_TRUE(activate());
    Tree->setFocus(Qt::OtherFocusReason);
    Tree->setCurrentItem(Tree->topLevelItem(0));
    ASSERT_EQ(QApplication::focusWidget(), Tree);
    ASSERT_EQ(CurrentTab(), Log->windowTitle());

    way.Leave();
    QApplication::processEvents();
    ASSERT_TRUE(Window.isMinimized() || !Window.isVisible());
    if (way.FrontMeanwhile) way.FrontMeanwhile->raise();
    way.Back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    ASSERT_TRUE(activate());

    EXPECT_EQ(QApplication::focusWidget(), Tree) << name(QApplication::focusWidget());
    QTest::keyClick(Window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(Tree->currentItem(), Tree->topLevelItem(1));
    const TDockPanel* front = way.FrontMeanwhile ? way.FrontMeanwhile : Log;
    EXPECT_EQ(CurrentTab(), front->windowTitle());
    for (TDockPanel* pane : bottom)
      EXPECT_EQ(pane->widget()->isVisible(), pane == front) << pane->objectName().toStdString();
    EXPECT_TRUE(Tree->isVisible());
  }
}

TEST_F(DockSiteTest, StateRoundTripsThroughTextStreamAndFile) {
  const Snapshot before = Take();
  const QByteArray state = Site->SaveState();
  Rearrange();
  ASSERT_NE(Take(), before);
  Site->RestoreState(state);
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(Window.tabifiedDockWidgets(Log), (QList<QDockWidget*>{Mac, Progress, Results}));
  EXPECT_TRUE(Site->AreDockPanelsValid());

  Rearrange();
  const Snapshot moved = Take();
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  Site->StoreToStream(&buffer);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("DockManager.ini"));
  Site->StoreToIniFile(file);
  Site->RestoreState(state);
  buffer.seek(0);
  Site->RestoreFromStream(&buffer);
  EXPECT_EQ(Take(), moved);
  Site->RestoreState(state);
  Site->RestoreFromIniFile(file);
  EXPECT_EQ(Take(), moved);
}

TEST_F(DockSiteTest, DamagedStateIsRefusedAndThePanesStay) {
  const QByteArray good = Site->SaveState();
  const TLayoutIni parsed = TLayoutIni::Parse(good);
  const QString panels = parsed.Find(QStringLiteral("DockSite"))->Text(QStringLiteral("Panels"));
  const QByteArray data = QByteArray::fromBase64(parsed.Find(QStringLiteral("DockSite"))->Text(QStringLiteral("State")).toLatin1());
  const auto with = [](const QString& Panels, const QByteArray& State) {
    return QStringLiteral("[DockSite]\nPanels=%1\nState=%2\n").arg(Panels, QString::fromLatin1(State)).toUtf8();
  };
  Rearrange();
  const Snapshot moved = Take();
  const QByteArray damaged[] = {
      "",
      "[Docking]\nState=AAAA\n",
      "[DockSite]\nPanels=dpNetwork\nState=\n",
      with(panels, "@@@not base64@@@"),
      with(panels, ""),
      with(panels, QByteArray("garbage").toBase64()),
      with(panels, data.left(data.size() / 2).toBase64()),
      with(panels.section(QLatin1Char(','), 1), data.toBase64()),                   // a pane left out
      with(panels + QStringLiteral(",dpGhost"), data.toBase64()),                   // a pane unknown
      with(panels + QStringLiteral(",dpNetwork"), data.toBase64()),                 // a pane twice
      "[DockSite]\nPanels\n",
  };
  for (const QByteArray& text : damaged) {
    EXPECT_THROW(Site->RestoreState(text), ELayoutError) << text.constData();
    EXPECT_EQ(Take(), moved) << text.constData();
    EXPECT_FALSE(Site->AreDockPanelsValid()) << text.constData();
  }
  Site->RestoreState(with(panels, data.toBase64()));
  EXPECT_TRUE(Site->AreDockPanelsValid());
  EXPECT_EQ(Window.dockWidgetArea(Network), Qt::LeftDockWidgetArea);
}

TEST_F(DockSiteTest, PanesThatLeaveTheWindowMakeItInvalid) {
  ASSERT_TRUE(Site->AreDockPanelsValid());
  Mac->close();  // closed panes still belong to the window
  EXPECT_TRUE(Site->AreDockPanelsValid());
  Window.removeDockWidget(Progress);
  EXPECT_FALSE(Site->AreDockPanelsValid());
  Window.addDockWidget(Qt::BottomDockWidgetArea, Progress);
  EXPECT_TRUE(Site->AreDockPanelsValid());
  delete Results;
  Results = nullptr;
  EXPECT_FALSE(Site->AreDockPanelsValid());
}

TEST_F(DockSiteTest, ReplacedCentralPaneMakesItInvalid) {
  Window.setCentralWidget(new QLabel(QStringLiteral("other")));  // deletes the schedule pane later
  EXPECT_FALSE(Site->AreDockPanelsValid());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Site->CentralPanel(), nullptr);
  EXPECT_FALSE(Site->AreDockPanelsValid());
}

}  // namespace
