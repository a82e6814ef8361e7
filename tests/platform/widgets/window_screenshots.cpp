// Screenshots of a window built from the window stand-ins, for
// tests/client/screenshots.sh (under Xvfb): the ribbon with its two tabs,
// quick access toolbar and help button, a navigation bar in the left pane,
// the schedule as the central pane and three panes tabbed with the log at
// the bottom, all holding placeholder content; then the application menu
// open with its extra pane.
//   window_screenshots <folder>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

#include "widgets/DockSite.h"
#include "widgets/NavBar.h"
#include "widgets/RibbonApplicationMenu.h"
#include "widgets/RibbonBar.h"

namespace {

// Returns false after writing the file name to stderr if the grab gave a null pixmap or the image
// could not be written; a null pixmap is never handed to save. main folds each result into ok with
// &=, so one failed shot still lets the other be taken and makes the exit code 1.
bool Save(const QPixmap& Shot, const QString& File) {
  if (Shot.isNull() || !Shot.save(File)) {
    std::fprintf(stderr, "cannot save %s\n", qPrintable(File));
    return false;
  }
  return true;
}

// The action is parented to Owner, so its lifetime follows that object (the main window here). Its
// icon comes from the application style's standard pixmaps, and its object name is set from Name
// so it can be looked up by name.
QAction* Command(QObject* Owner, const char* Name, const char* Text, QStyle::StandardPixmap Picture) {
  auto* action = new QAction(QApplication::style()->standardIcon(Picture), QString::fromLatin1(Text), Owner);
  action->setObjectName(QLatin1String(Name));
  return action;
}

// Builds a parentless tree filled with fixed rows. A row whose first cell starts with ">" becomes
// a child of the nearest earlier row without the marker. For example, WORKGROUP, >PC1, >PC2, >PC3,
// LAB, >PC11 gives two top rows, with three children and one child. A marked row that comes before
// any top row has no parent to join, so it stays top-level with its ">" kept.
QTreeWidget* Placeholder(const QString& Name, const QStringList& Columns, const QList<QStringList>& Rows) {
  auto* tree = new QTreeWidget;
  tree->setObjectName(Name);
  tree->setHeaderLabels(Columns);
  // A single-column tree shows no header; the schedule and log trees have several columns, so they
  // keep theirs.
  tree->setHeaderHidden(Columns.size() == 1);
  QTreeWidgetItem* parent = nullptr;
  for (const QStringList& row : Rows) {
    // A row starting with ">" is a child of the row before the last top one.
    if (row.value(0).startsWith(QLatin1Char('>')) && parent) {
      QStringList cells = row;
      // Strips only the one-character marker; the remaining cells are passed through unchanged.
      cells[0] = cells[0].mid(1);
      new QTreeWidgetItem(parent, cells);
    } else {
      parent = new QTreeWidgetItem(tree, row);
    }
  }
  // Expands every parent so the children appear in the screenshot without any clicks.
  tree->expandAll();
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before any widget is built. It is created before the
  // argument check because QApplication removes the Qt options it recognises from argc and argv.
  QApplication app(argc, argv);
  // Exit code 2 means bad usage, kept apart from 1, which means a screenshot could not be saved.
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  // The window lives on the stack until main returns; every action, the ribbon and the dock panels
  // are owned by it.
  QMainWindow window;
  window.setObjectName(QStringLiteral("ShutdownMainForm"));
  auto* ribbon = new TRibbonBar;
  // As the menu widget, the ribbon sits above the dock areas and is owned by the window.
  window.setMenuWidget(ribbon);
  ribbon->SetApplicationTitle(QStringLiteral("Quorlin Dusklane"));
  ribbon->SetDocumentName(QStringLiteral("Default"));
  ribbon->ApplicationButton()->setIcon(app.style()->standardIcon(QStyle::SP_ComputerIcon));

  QAction* wizard = Command(&window, "aiNewtorkWizard", "Enumeration Wizard", QStyle::SP_FileDialogContentsView);
  QAction* scan = Command(&window, "aiEnumerateWizard", "Scan Network", QStyle::SP_BrowserReload);
  QAction* add = Command(&window, "aiAddMachinesWizard", "Add Manually", QStyle::SP_FileDialogNewFolder);
  QAction* mac = Command(&window, "aiRetrieveMACAddr", "Retrieve MAC Address", QStyle::SP_DriveNetIcon);
  QAction* properties = Command(&window, "aiShowProperties", "Properties...", QStyle::SP_FileDialogInfoView);
  QAction* remove = Command(&window, "aiRemoveSelected", "Remove", QStyle::SP_TrashIcon);
  QAction* execute = Command(&window, "aiExecuteRemoteAction", "Shutdown", QStyle::SP_MediaStop);
  QAction* reboot = Command(&window, "aiReboot", "Reboot", QStyle::SP_BrowserReload);
  QAction* abort = Command(&window, "aiAbort", "Abort", QStyle::SP_DialogCancelButton);
  QAction* back = Command(&window, "aiBack", "Back", QStyle::SP_ArrowBack);
  QAction* forward = Command(&window, "aiForward", "Forward", QStyle::SP_ArrowForward);
  QAction* today = Command(&window, "aiToday", "Today", QStyle::SP_FileDialogDetailedView);
  QAction* connect = Command(&window, "aiServerConnection", "Disconnect", QStyle::SP_DialogApplyButton);
  // The server action is made checkable and checked before it reaches the ribbon, so its large
  // button is drawn in the checked state.
  connect->setCheckable(true);
  connect->setChecked(true);
  QAction* help = Command(&window, "aiHelp", "Help", QStyle::SP_DialogHelpButton);

  TRibbonTab* home = ribbon->AddTab(QStringLiteral("HomeTab"), QStringLiteral("Dusklane"));
  TRibbonGroup* network = home->AddGroup(QStringLiteral("GroupNetwork"), QStringLiteral("Network"));
  network->AddLargeButton(wizard);
  network->AddSmallButton(scan, true);
  network->AddSmallButton(add);
  network->AddSeparator();
  network->AddSmallButton(mac);
  network->AddSmallButton(properties);
  network->AddSmallButton(remove);
  network->SetCaptionButton(QStringLiteral("Network"), nullptr);
  TRibbonGroup* actions = home->AddGroup(QStringLiteral("GroupShutdownActions"), QStringLiteral("Remote Actions"));
  // One menu is shared by both drop-down buttons below. It is a stack object declared after the
  // window, so it is destroyed before the window when main returns.
  QMenu remoteMenu;
  remoteMenu.setObjectName(QStringLiteral("pmRemoteActions"));
  remoteMenu.addAction(QStringLiteral("Execute Shutdown..."));
  remoteMenu.addAction(QStringLiteral("New Scheduled Shutdown Task..."));
  actions->AddDropDownButton(execute, &remoteMenu, true);
  actions->AddDropDownButton(reboot, &remoteMenu, false);
  QMenu advanced(QStringLiteral("Advanced"));
  advanced.setObjectName(QStringLiteral("bsiAdvanced"));
  advanced.addAction(QStringLiteral("Lock Devices"));
  actions->AddSubMenu(&advanced, false);
  actions->AddSmallButton(abort);
  TRibbonGroup* navigation = home->AddGroup(QStringLiteral("GroupSchedulerNavigation"), QStringLiteral("Navigation"));
  navigation->AddSmallButton(back);
  navigation->AddSmallButton(forward);
  navigation->AddLargeButton(today);
  navigation->SetCaptionButton(QStringLiteral("Calendar Options"), nullptr);
  TRibbonTab* application = ribbon->AddTab(QStringLiteral("AppTab"), QStringLiteral("Application"));
  TRibbonGroup* server = application->AddGroup(QStringLiteral("GroupServerManagement"), QStringLiteral("Server Management"));
  server->AddLargeButton(connect);
  TRibbonGroup* layout = application->AddGroup(QStringLiteral("GroupLayout"), QStringLiteral("Layout"));
  // AddCombo returns the combo box it creates, so its single item is added in the same expression.
  layout->AddCombo(QStringLiteral("cbCurrentLayout"), 114)->addItem(QStringLiteral("My Layout"));
  // The track bar spans 0 to 5 and is set to 2, so its handle sits inside the range in the shot.
  layout->AddTrackBar(QStringLiteral("tbZoomLevel"), 0, 5)->setValue(2);
  ribbon->AddToQuickAccess(wizard);
  // The quick access toolbar receives the menu's own action, so it holds the same menu the Remote
  // Actions buttons open.
  ribbon->AddToQuickAccess(remoteMenu.menuAction());
  ribbon->SetHelpAction(help);

  // This menu is only filled here; it is opened later by clicking the application button, for the
  // second screenshot.
  TRibbonApplicationMenu* menu = ribbon->ApplicationMenu();
  menu->AddItem(wizard);
  menu->AddSeparator();
  QMenu database(QStringLiteral("Database"));
  database.setObjectName(QStringLiteral("bsiDatabase"));
  database.addAction(QStringLiteral("Open Database"));
  menu->AddSubMenu(&database);
  menu->AddItem(help);
  // Bottom buttons are built inline and owned by the window, like the other commands.
  menu->AddBottomButton(Command(&window, "aiPreferences", "Preferences...", QStyle::SP_FileDialogListView));
  menu->AddBottomButton(Command(&window, "aiExit", "Exit", QStyle::SP_DialogCloseButton));
  menu->SetExtraPaneCaption(QStringLiteral("Recent Databases"));
  menu->SetExtraPaneWidth(200);
  menu->AddExtraPaneItem(QStringLiteral("Default"), QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\Databases"));
  menu->AddExtraPaneItem(QStringLiteral("Lab"), QStringLiteral("D:\\Lab"));

  auto* site = new TDockSite(&window);
  auto* networkPane = new TDockPanel(QStringLiteral("dpNetwork"), QStringLiteral(" Network "), &window);
  auto* bar = new TNavBar;
  TNavBarGroup* machines = bar->AddGroup(QStringLiteral("nbgMachineTree"), QStringLiteral("Machine Tree"));
  bar->SetGroupControl(machines, Placeholder(QStringLiteral("tvNetwork"), {QStringLiteral("Name")},
                                             {{QStringLiteral("WORKGROUP")},
                                              {QStringLiteral(">PC1")},
                                              {QStringLiteral(">PC2")},
                                              {QStringLiteral(">PC3")},
                                              {QStringLiteral("LAB")},
                                              {QStringLiteral(">PC11")}}));
  TNavBarGroup* credentials = bar->AddGroup(QStringLiteral("nbgAlternateCredentials"), QStringLiteral("Alternate Credentials"));
  bar->SetGroupControl(credentials, new QLabel(QStringLiteral("Alternate credentials")));
  networkPane->Wrap(bar);
  site->Dock(networkPane, Qt::LeftDockWidgetArea);
  auto* data = new TDockPanel(QStringLiteral("dpData"), QStringLiteral("Schedule"), &window);
  data->Wrap(Placeholder(QStringLiteral("Schedule"), {QStringLiteral("Task"), QStringLiteral("Start")},
                         {{QStringLiteral("Weekly Shutdown"), QStringLiteral("21.12.2026 18:00:00")},
                          {QStringLiteral("Wake On LAN"), QStringLiteral("22.12.2026 07:30:00")}}));
  site->SetCentralPanel(data);
  auto* log = new TDockPanel(QStringLiteral("dpApplicationLog"), QStringLiteral(" Application Log "), &window);
  log->Wrap(Placeholder(QStringLiteral("AppLog"), {QStringLiteral("Time"), QStringLiteral("Operation"), QStringLiteral("Message")},
                        {{QStringLiteral("14.12.2026 08:00:00"), QStringLiteral("Connect"), QStringLiteral("Connected to the server")},
                         {QStringLiteral("14.12.2026 08:00:02"), QStringLiteral("Open Database"), QStringLiteral("Default opened")}}));
  site->Dock(log, Qt::BottomDockWidgetArea);
  // Each pair gives a panel object name and a padded caption. Each panel is tabbed with the log
  // panel, so the bottom area ends up with four tabs.
  for (const auto& [name, text] : {std::pair{"dpMACAddrView", " MAC Addresses "},
                                   std::pair{"dpProgressInfo", " Task Management "},
                                   std::pair{"dpTaskExecutionResults", " Task Execution Results "}}) {
    auto* pane = new TDockPanel(QLatin1String(name), QLatin1String(text), &window);
    // The label shows the caption without its padding spaces.
    pane->Wrap(new QLabel(QLatin1String(text).trimmed()));
    site->DockAsTab(pane, log);
  }
  // Runs after the three tabs are added, so the log tab is the one in front in the shot.
  log->ShowAndActivate();
  window.resize(1200, 720);
  // Keeps the window on screen near the origin, because the second shot is cut from the screen
  // itself, not rendered from the widget.
  window.move(20, 20);
  window.show();
  // A window that never gets exposed is only reported; the run goes on, and the saves decide the
  // exit code.
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not shown\n");
  // Dock sizes are set after the window is shown, once the layout exists: the left pane 240 wide
  // and the bottom pane 200 high.
  window.resizeDocks({networkPane}, {240}, Qt::Horizontal);
  window.resizeDocks({log}, {200}, Qt::Vertical);
  // Gives the event loop time to apply the dock sizes and repaint before the grab.
  QTest::qWait(200);
  // grab() renders the window's own widgets, without the frame or anything that lies over them.
  ok &= Save(window.grab(), folder + QStringLiteral("/client-window-standins.png"));

  QTest::mouseClick(ribbon->ApplicationButton(), Qt::LeftButton);
  // The application menu is its own top-level window, so its exposure is awaited separately.
  if (!QTest::qWaitForWindowExposed(menu)) std::fprintf(stderr, "menu not shown\n");
  QTest::qWait(200);
  // The menu can extend past the window, so the captured rectangle is the union of both frames in
  // screen coordinates.
  const QRect area = window.frameGeometry().united(menu->frameGeometry());
  // grabWindow with window id 0 grabs from the whole screen, which captures the menu and the
  // window together in one image.
  ok &= Save(QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
             folder + QStringLiteral("/client-window-application-menu.png"));
  menu->hide();
  // 0 only if both images were saved.
  return ok ? 0 : 1;
}
