/*
 * Builds and runs the client's main window: the ribbon, the navigation panes, the schedule and the
 * other frames in dock panels, three model views over the machine lists, and the status bar. The
 * constructor creates these in a fixed order and then registers the window with the server
 * controller, the operations managers, the progress manager and the database manager. The
 * destructor unregisters from all of them before it frees the frames and views. Listener callbacks
 * may arrive on any thread: they store flags at once and hand widget work to the main thread
 * through queued calls, or through posted window-message events that event() dispatches.
 * UpdateActions turns the connection, data, busy and current-view state into the enabled state of
 * the commands.
 */
#include "ShutdownMain_Form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>

#include "ActionPictures_Unit.h"
#include "AlternateCredentials_Frame.h"
#include "BaseScheduler_Frame.h"
#include "CustomGroupingDrop_Unit.h"
#include "Exception_Unit.h"
#include "MainWindowCommands_Unit.h"
#include "MainWindowDataSources_Unit.h"
#include "MainWindowDatabaseListeners_Unit.h"
#include "MainWindowDecoration_Unit.h"
#include "MainWindowMenus_Unit.h"
#include "MainWindowPanes_Unit.h"
#include "MainWindowRibbon_Unit.h"
#include "MainWindowSelection_Unit.h"
#include "MainWindowStatusBar_Unit.h"
#include "MessageBox_Form.h"
#include "ModelViews_Unit.h"
#include "SelectDataBase_Form.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TAppLogTreeListDataSource_Unit.h"
#include "TApplicationLog_Frame.h"
#include "TApplicationUpdater_Unit.h"
#include "TCheckForUpdatesRunnable_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TFormStateSerializer_Unit.h"
#include "TMainWindowLayouts_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerStartAndConnectCommand_Unit.h"
#include "TTaskExecutionResults_Frame.h"
#include "TWizBaseSelectMachinesEx_Frame.h"
#include "WindowManagerStates_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/DockSite.h"
#include "widgets/Grid.h"
#include "widgets/NavBar.h"
#include "widgets/RibbonApplicationMenu.h"
#include "widgets/RibbonBar.h"
#include "widgets/UiAutomation.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Shown by the ribbon as the application title. kNotConnected takes the place of the document name
// while no server is connected.
const QString kApplicationTitle = QStringLiteral("Quorlin Dusklane");
const QString kNotConnected = QStringLiteral("[Not Connected]");
// The navigation bar's groups.
constexpr int kMachineTreeGroup = 0;
// The credentials frame can be edited only while this group is active.
constexpr int kAlternateCredentialsGroup = 1;

}  // namespace

TShutdownMainForm5::TShutdownMainForm5(QWidget* Parent)
    : QMainWindow(Parent), FDatabaseListeners(std::make_unique<TMainWindowDatabaseListeners>(this)) {
  setObjectName(QStringLiteral("ShutdownMainForm5"));
  // A minimize by the window manager takes the window to the tray, as the
  // system menu's does; hidden once the change is through, unless it was
  // taken back meanwhile.
  new TWindowManagerStates(this, [this] {
    // The change itself only queues the work. When the work runs, the window is hidden to the tray
    // only if it is still minimized, so a restore in between keeps it on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
          TClientTrayManager* tray = TClientTrayManager::Instance();
          if (tray && isMinimized()) tray->HideMinimizedWindow();
        },
        Qt::QueuedConnection);
  });
  resize(1000, 700);
  // The window is registered as the main form before any command is made. The destructor clears
  // that registration only if it still points at this window.
  SetMainForm(this);
  // The actions come first because the status bar and the screen tips look them up by name.
  TMainWindowCommands::CreateActions(this);
  CreateRibbon();
  FRibbon->SetApplicationTitle(kApplicationTitle);
  // 1. The frames.
  CreatePanels();
  // Needs both earlier steps: CreateRibbon made the group, and CreatePanels made the credentials
  // frame that owns these actions.
  FCredentialsGroup->AddLargeButton(FCredentialsFrame->aiSetCredentials);
  FCredentialsGroup->AddLargeButton(FCredentialsFrame->aiResetCredentials);
  // The schedule's own commands on the ribbon and the status bar.
  if (QAction* back = FSchedulerFrame->Action(QStringLiteral("Backward"))) FNavigationGroup->AddSmallButton(back);
  if (QAction* forward = FSchedulerFrame->Action(QStringLiteral("Forward"))) FNavigationGroup->AddSmallButton(forward);
  FNavigationGroup->AddSeparator();
  if (QAction* today = FSchedulerFrame->Action(QStringLiteral("GotoToday"))) FNavigationGroup->AddLargeButton(today);
  AssignActionPictures(this);
  CreateStatusBar();
  AttachScreenTips();
  // 2. The three views; the network browser is the current one.
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  FNetworkView = std::make_unique<TNetworkBrowserModelView>(QStringLiteral("Network Browser"), tvNetwork,
                                                            network ? network->NetworkBrowserSink() : nullptr);
  FCustomGroupingView = std::make_unique<TCustomGroupingModelView>(QStringLiteral("Custom Grouping"), tvCustomGrouping,
                                                                   network ? network->CustomGroupingSink() : nullptr);
  FMACView = std::make_unique<TMACAddressModelView>(QStringLiteral("MAC Addresses"), grMACAddressView,
                                                    network ? network->EntriesSink() : nullptr);
  // The network view stays current until another view takes the focus.
  FCurrentView = FNetworkView.get();
  // The wizards' machine pages start with the selection of the current view.
  SetMachineViewSelectionSource([this] { return MachineViewSelection(); });
  // 3. The pictures of the application button and the groups.
  SetRibbonPictures(FRibbon);
  // 4. Progress.
  if (TProgressManager* progress = TProgressManager::Instance()) {
    // The window shows the root progress through RootChanged, and the progress frame shows the
    // details.
    progress->AddVisualizer(this);
    FProgressFrame->AttachProgressProvider(progress);
  }
  // 5. The panes.
  CreateDockPanels();
  ArrangeDockPanels();
  CreateContextMenus();
  ConnectCommands();
  // 6.
  UpdateConnectionControls();
  // 7. The queues.
  if (TOperationsManager* operations = TOperationsManager::Instance()) {
    operations->AddOperationsStateListener(FDatabaseListeners.get());
    // When the operations manager is a client manager, the window is registered with it as well,
    // under that interface.
    if (auto* client = dynamic_cast<TClientOperationsManager*>(operations)) client->AddOperationsStateListener(this);
  }
  // 8.
  FDataSources = std::make_unique<TMainWindowDataSources>();
  // 9. and 10.
  ListenToServerAndDatabases();
  // The second pass runs now that FConnected reflects the controller's state.
  UpdateConnectionControls();
  UpdateServerManagementActions();
  UpdateActions();
}

void TShutdownMainForm5::ListenToServerAndDatabases() {
  // The connection.
  if (TDusklaneApplication* app = DusklaneApplication()) {
    if (app->Controller) {
      app->Controller->AddStateListener(this);
      if (TClientPreferencesManager* preferences = ClientPreferencesManager())
        app->Controller->AddStateListener(preferences);
      app->Controller->AddBusyListener(this);
      // Yes to the reconnection question looks for the server again.
      connect(app->Controller.get(), &TCOMOstrik::ReconnectRequested, this,
              [] { TMainWindowCommands::Queue(new TServerStartAndConnectCommand); });
      // The state is read once here; later changes arrive through ServerStateChanged.
      FConnected = app->Controller->GetState() == SERVER_STATE_CONNECTED;
    }
  }
  // The databases.
  if (TClientDatabaseManager* databases = ClientDatabaseManager()) {
    // The recent databases are loaded here, so the updates at the end of the constructor can show
    // the list.
    databases->LoadRecentDatabases();
    databases->AddSystemDBListener(&FDatabaseListeners->System);
    databases->AddDataDBListener(&FDatabaseListeners->Data);
    databases->AddListener(this);
  }
}

TShutdownMainForm5::~TShutdownMainForm5() {
  // The global schedule view is cleared only if it still points at this window's frame.
  if (RegisteredScheduleView() == FSchedulerFrame) RegisterScheduleView(nullptr);
  // An empty source, so the wizards no longer call into this window.
  SetMachineViewSelectionSource({});
  FCurrentView = nullptr;
  // Listeners are removed before the data sources and frames go, so no further callback reaches
  // freed parts.
  StopListening();
  FreeDataSources();
  // The frames go while the panes around them still stand: a frame that
  // tidies its views on the way out must not meet half-freed parents.
  delete FResultsFrame;
  delete FProgressFrame;
  delete FLogFrame;
  delete FSchedulerFrame;
  delete FCredentialsFrame;
  // The fields are set to null so that the checks on them in this class treat the frames as gone.
  FResultsFrame = nullptr;
  FProgressFrame = nullptr;
  FLogFrame = nullptr;
  FSchedulerFrame = nullptr;
  FCredentialsFrame = nullptr;
  // The views are released in the reverse order of their creation.
  FMACView.reset();
  FCustomGroupingView.reset();
  FNetworkView.reset();
  if (GetMainForm() == this) SetMainForm(nullptr);
}

void TShutdownMainForm5::StopListening() {
  // Undoes the registrations of the constructor and ListenToServerAndDatabases, each behind the
  // same instance checks. The client listener is removed before the base listener, the reverse of
  // the order in which they were added.
  if (TProgressManager* progress = TProgressManager::Instance()) progress->RemoveVisualizer(this);
  if (FProgressFrame) FProgressFrame->DetachProgressProvider();
  if (TOperationsManager* operations = TOperationsManager::Instance()) {
    if (auto* client = dynamic_cast<TClientOperationsManager*>(operations)) client->RemoveOperationsStateListener(this);
    operations->RemoveOperationsStateListener(FDatabaseListeners.get());
  }
  if (TDusklaneApplication* app = DusklaneApplication()) {
    if (app->Controller) {
      app->Controller->RemoveStateListener(this);
      if (TClientPreferencesManager* preferences = ClientPreferencesManager())
        app->Controller->RemoveStateListener(preferences);
      app->Controller->RemoveBusyListener(this);
    }
  }
  if (TClientDatabaseManager* databases = ClientDatabaseManager()) {
    databases->RemoveListener(this);
    databases->RemoveDataDBListener(&FDatabaseListeners->Data);
    databases->RemoveSystemDBListener(&FDatabaseListeners->System);
  }
}

// ---------------------------------------------------------------------------
// Actions, ribbon, panes

QAction* TShutdownMainForm5::Action(const QString& Name) const {
  // Finds only direct children, that is, the actions created on the window itself. Frame actions
  // need the frame's own Action lookup.
  return findChild<QAction*>(Name, Qt::FindDirectChildrenOnly);
}

void TShutdownMainForm5::CreateRibbon() {
  // The parts the ribbon builds are kept in fields so later steps can add buttons and show state.
  const TMainWindowRibbon::TParts parts = TMainWindowRibbon::Create(this);
  FRibbon = parts.Ribbon;
  FCredentialsGroup = parts.Credentials;
  FNavigationGroup = parts.Navigation;
  FSkinChooserButtons = parts.Skins;
  // Each remote-actions drop-down is filled as it opens.
  connect(FRibbon, &TRibbonBar::DropDownOpening, this, [this](TRibbonButton* Button, QMenu* Menu) {
    TMainWindowCommands::RemoteActionsOpening(*this, Button, Menu);
  });
  // A click on a recent database in the application menu goes to RecentDatabaseClicked with its
  // index.
  connect(FRibbon->ApplicationMenu(), &TRibbonApplicationMenu::ExtraPaneItemClicked, this,
          &TShutdownMainForm5::RecentDatabaseClicked);
}

void TShutdownMainForm5::CreatePanels() {
  const TMainWindowPanes::TNetworkPane network = TMainWindowPanes::CreateNetworkPane(this);
  pnlNetwork = network.Panel;
  FNavBar = network.NavBar;
  tvNetwork = network.Network;
  tvCustomGrouping = network.CustomGrouping;
  FCredentialsFrame = network.Credentials;
  const TMainWindowPanes::TMACAddressPane macAddresses = TMainWindowPanes::CreateMACAddressPane(this);
  pnlMACAddresses = macAddresses.Panel;
  grMACAddress = macAddresses.Grid;
  grMACAddressView = macAddresses.View;
  TMainWindowMenus::CreateMACAddressMenus(this, grMACAddress, grMACAddressView,
                                          [this] { SetCurrentView(FMACView.get()); });

  // The frames.
  const TMainWindowPanes::TFramePanes frames = TMainWindowPanes::CreateFramePanes(this);
  pnlTaskExecutionResults = frames.ResultsPanel;
  pnlProgressInfo = frames.ProgressPanel;
  pnlApplicationLog = frames.LogPanel;
  pnlData = frames.SchedulePanel;
  FResultsFrame = frames.Results;
  FProgressFrame = frames.Progress;
  FLogFrame = frames.Log;
  TShutdownSchedulerFrame* scheduler = frames.Schedule;
  FSchedulerFrame = scheduler;
  // Work that ends on another thread selects the tasks it made here.
  RegisterScheduleView(FSchedulerFrame);
  scheduler->SetMachineTrees({tvNetwork, tvCustomGrouping});
  // The schedule receives the netMachine entries selected in whichever view is current at the time
  // of the call, returned as a QList.
  scheduler->OnGetSelectedMachines = [this] {
    std::vector<int> machines;
    GetSelectedEntriesOfCurrentView(machines, {netMachine});
    return QList<int>(machines.begin(), machines.end());
  };
  // The schedule can ask for the results pane, which is then shown and activated.
  connect(scheduler, &TShutdownSchedulerFrame::ShowResultsPaneRequested, this,
          [this] { dpTaskExecutionResults->ShowAndActivate(); });
}

void TShutdownMainForm5::CreateDockPanels() {
  FDockSite = new TDockSite(this);
  FDockSite->setObjectName(QStringLiteral("DockSite"));
  auto panel = [this](QWidget* Source, const QString& Name, const QString& Text, int Picture) {
    return TMainWindowPanes::CreateDockPanel(this, Source, Name, Text, Picture);
  };
  dpNetwork = panel(pnlNetwork, QStringLiteral("dpNetwork"), QStringLiteral(" Network "), 0);
  // The schedule becomes the central panel with its caption hidden; the other panels dock around
  // it.
  dpData = panel(pnlData, QStringLiteral("dpData"), QStringLiteral("Schedule"), -1);
  dpData->SetCaptionVisible(false);
  dpApplicationLog =
      panel(pnlApplicationLog, QStringLiteral("dpApplicationLog"), QStringLiteral(" Application Log "), 1);
  dpProgressInfo = panel(pnlProgressInfo, QStringLiteral("dpProgressInfo"), QStringLiteral(" Task Management "), 2);
  dpTaskExecutionResults = panel(pnlTaskExecutionResults, QStringLiteral("dpTaskExecutionResults"),
                                 QStringLiteral(" Task Execution Results "), 3);
  dpMACAddrView = panel(pnlMACAddresses, QStringLiteral("dpMACAddrView"), QStringLiteral(" MAC Addresses "), 4);
  FDockSite->SetCentralPanel(dpData);
  connect(FDockSite, &TDockSite::PanelClosed, this, &TShutdownMainForm5::DockPanelClosed);
  connect(FDockSite, &TDockSite::PanelStateChanged, this, &TShutdownMainForm5::DockPanelStateChanged);
}

void TShutdownMainForm5::ArrangeDockPanels() {
  // Network docks on the left and the log at the bottom. MAC addresses, progress and results
  // become tabs beside the log, and raising the log puts its tab in front.
  FDockSite->Dock(dpNetwork, Qt::LeftDockWidgetArea);
  FDockSite->Dock(dpApplicationLog, Qt::BottomDockWidgetArea);
  FDockSite->DockAsTab(dpMACAddrView, dpApplicationLog);
  FDockSite->DockAsTab(dpProgressInfo, dpApplicationLog);
  FDockSite->DockAsTab(dpTaskExecutionResults, dpApplicationLog);
  for (TDockPanel* pane : {dpNetwork, dpApplicationLog, dpMACAddrView, dpProgressInfo, dpTaskExecutionResults})
    pane->show();
  dpApplicationLog->raise();
  // Starting sizes: the network pane is 260 pixels wide and the log 200 pixels high.
  resizeDocks({dpNetwork}, {260}, Qt::Horizontal);
  resizeDocks({dpApplicationLog}, {200}, Qt::Vertical);
}

// False until CreateDockPanels has made the site.
bool TShutdownMainForm5::AreDockPanelsValid() const { return FDockSite && FDockSite->AreDockPanelsValid(); }

void TShutdownMainForm5::CreateStatusBar() {
  // FStatusText and tbProgress are the parts RootChanged later writes progress to.
  const TMainWindowStatusBar::TParts parts =
      TMainWindowStatusBar::Create(this, Action(QStringLiteral("aiShowTaskManager")), FSchedulerFrame);
  FStatusText = parts.Text;
  tbProgress = parts.Progress;
}

void TShutdownMainForm5::CreateContextMenus() {
  TMainWindowMenus::CreateContextMenus(this);
  // The tray menu is found by its object name after CreateContextMenus has made it. Its items are
  // refreshed each time before it shows.
  FTrayMenu = findChild<QMenu*>(QStringLiteral("TrayPopupMenu"), Qt::FindDirectChildrenOnly);
  connect(FTrayMenu, &QMenu::aboutToShow, this, &TShutdownMainForm5::UpdateTrayMenu);
}

void TShutdownMainForm5::AttachScreenTips() {
  // Tips look a name up in order: window actions, then a menu of that name (its menu action), then
  // schedule frame actions, then credentials frame actions. The result is null when none has the
  // name.
  AttachMainWindowCommandTips([this](const QString& Name) -> QAction* {
    if (QAction* action = Action(Name)) return action;
    if (auto* menu = findChild<QMenu*>(Name)) return menu->menuAction();
    if (QAction* action = FSchedulerFrame ? FSchedulerFrame->Action(Name) : nullptr) return action;
    return FCredentialsFrame ? FCredentialsFrame->findChild<QAction*>(Name) : nullptr;
  });
}

void TShutdownMainForm5::UpdateTrayMenu() { TMainWindowMenus::UpdateTrayMenu(this); }

// ---------------------------------------------------------------------------
// Data sources

void TShutdownMainForm5::FreeDataSources() {
  // The views are unbound, and the log frame's sources cleared, before the data sources are freed.
  BindDataSources(false);
  if (FLogFrame) {
    FLogFrame->SetServerLogDataSource(nullptr);
    FLogFrame->SetClientLogDataSource(nullptr);
  }
  FDataSources.reset();
}

void TShutdownMainForm5::BindDataSources(bool Bind) {
  // The selection hooks are renewed after each bind in case binding replaced a view's selection
  // model; UniqueConnection keeps repeated hooks single.
  if (FDataSources) FDataSources->Bind(Bind, tvNetwork, tvCustomGrouping, grMACAddressView, FCredentialsFrame);
  HookSelections();
}

// ---------------------------------------------------------------------------
// Listeners: any thread

void TShutdownMainForm5::Post(UINT Message, const QString& Text) {
  // A posted event is delivered on the window's thread, so Post can be called from any thread.
  // event() handles the message.
  QCoreApplication::postEvent(this, new TWindowMessageEvent(Message, Text));
}

void TShutdownMainForm5::OnMainThread(std::function<void()> Work) {
  // The call is queued with the window as context, so the work runs on the window's thread and is
  // dropped if the window is gone by then.
  QMetaObject::invokeMethod(this, std::move(Work), Qt::QueuedConnection);
}

void TShutdownMainForm5::ServerStateChanged(BYTE State) {
  // The flag is stored at once on the calling thread; the widget updates go to the main thread.
  FConnected = State == SERVER_STATE_CONNECTED;
  OnMainThread([this, State] {
    UpdateServerManagementActions();
    // The connection controls change only at the two settled states. Intermediate states touch
    // only the server actions and the commands.
    if (State == SERVER_STATE_DISCONNECTED || State == SERVER_STATE_CONNECTED) UpdateConnectionControls();
    UpdateActions();
  });
}

void TShutdownMainForm5::ServerControlBusyChanged(bool Busy) {
  FServerControlBusy = Busy;
  OnMainThread([this] { UpdateServerManagementActions(); });
}

void TShutdownMainForm5::OperationsStateChanged(bool Running) {
  FServerOperationsRunning = Running;
  // Only the flag is set here; the command states are recomputed when the posted message arrives.
  Post(WM_UPDATE_ACTIONS);
}

void TShutdownMainForm5::LocalOperationsStateChanged(bool Busy) {
  FLocalOperationsRunning = Busy;
  Post(WM_UPDATE_ACTIONS);
}

void TShutdownMainForm5::ServerDatabaseOpened(const QString&, const QString&) {
  OnMainThread([this] {
    if (FLogFrame) FLogFrame->SetServerLogDataSource(FDataSources ? FDataSources->ServerLog() : nullptr);
    UpdateActions();
  });
}

void TShutdownMainForm5::ServerDatabaseClosed() {
  OnMainThread([this] {
    if (FLogFrame) FLogFrame->SetServerLogDataSource(nullptr);
    UpdateActions();
  });
}

void TShutdownMainForm5::DataDBOpened() {
  // The flag is set at once, so an UpdateActions that is already queued sees the database as open.
  FDataOpen = true;
  OnMainThread([this] {
    BindDataSources(true);
    UpdateDocumentName();
    // Only opening refreshes the recent list; closing leaves it as it is.
    UpdateRecentDatabases();
    UpdateActions();
  });
}

void TShutdownMainForm5::DataDBClosed() {
  FDataOpen = false;
  OnMainThread([this] {
    BindDataSources(false);
    UpdateDocumentName();
    UpdateActions();
  });
}

void TShutdownMainForm5::SystemDBOpened() {
  OnMainThread([this] {
    if (FLogFrame) FLogFrame->SetClientLogDataSource(FDataSources ? FDataSources->ClientLog() : nullptr);
    UpdateActions();
  });
}

void TShutdownMainForm5::SystemDBClosed() {
  OnMainThread([this] {
    if (FLogFrame) FLogFrame->SetClientLogDataSource(nullptr);
    UpdateActions();
  });
}

// Only the root monitor matters to this window, so Initialize and Changed do nothing.
void TShutdownMainForm5::Initialize(const TProgressMonitorList&) {}

void TShutdownMainForm5::Changed(const TProgressMonitorList&, const TProgressMonitorList&,
                                 const TProgressMonitorList&) {}

void TShutdownMainForm5::RootChanged(TAbstractProgressMonitor* Root) {
  // The progress manager calls from its timer on the main thread.
  TMainWindowStatusBar::ShowProgress({FStatusText, tbProgress}, Root);
}

void TShutdownMainForm5::ServerConnectedNotice() {
  // The count is published through PublishUiAutomationState together with the posted database
  // check.
  ++FConnectedNotices;
  Post(WM_CHECK_DATABASE);
  PublishUiAutomationState();
}

// ---------------------------------------------------------------------------
// Main thread

bool TShutdownMainForm5::event(QEvent* Event) {
  // Only user event types below User + WM_USER + 0x100 are examined, and of those only
  // TWindowMessageEvent. Every such event is consumed, even one with an unknown message; all other
  // events go to QMainWindow.
  if (Event->type() >= QEvent::User && Event->type() < QEvent::User + int(WM_USER) + 0x100) {
    if (auto* message = dynamic_cast<TWindowMessageEvent*>(Event)) {
      switch (message->Message) {
        case WM_ACTIVATE_LAYOUT:
          if (!message->Text.isEmpty()) TMainWindowLayouts::Activate(message->Text);
          break;
        case WM_INITIALIZE_APPLICATION:
          // Pending events are processed both before and after the initialization.
          QCoreApplication::processEvents();
          InitializeApplication();
          QCoreApplication::processEvents();
          break;
        case WM_CHECK_DATABASE:
          CheckDatabase();
          break;
        case WM_UPDATE_ACTIONS:
          UpdateActions();
          break;
        default:
          break;
      }
      return true;
    }
  }
  return QMainWindow::event(Event);
}

void TShutdownMainForm5::InitializeApplication() { TMainWindowCommands::Queue(new TApplicationInitializationCommand); }

// Only the first show posts the initialization. FShown keeps any later show from repeating it.
void TShutdownMainForm5::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShown) return;
  FShown = true;
  Post(WM_INITIALIZE_APPLICATION);
}

void TShutdownMainForm5::closeEvent(QCloseEvent* Event) {
  TDusklaneApplication* app = DusklaneApplication();
  // When the application refuses the close, the event is ignored and the application's own close
  // path runs instead. The form's state and the active layout are stored only for a close that
  // goes ahead.
  if (app && !app->CloseAllowed()) {
    Event->ignore();
    app->CloseApplication(false);
    return;
  }
  TFormStateSerializer::StoreState(this);
  TMainWindowLayouts::SaveActive();
  QMainWindow::closeEvent(Event);
}

void TShutdownMainForm5::SystemMinimize() {
  // Adds the minimized flag while keeping the others, such as maximized, then hides the window to
  // the tray when there is one.
  setWindowState(windowState() | Qt::WindowMinimized);
  if (TClientTrayManager* tray = TClientTrayManager::Instance()) tray->HideMinimizedWindow();
}

void TShutdownMainForm5::CheckDatabase() {
  TMainWindowCommands::CheckDatabase(*this);
  ++FDatabaseChecks;
  PublishUiAutomationState();
}

void TShutdownMainForm5::UpdateServerManagementActions() {
  TDusklaneApplication* app = DusklaneApplication();
  // No application or no controller counts as disconnected.
  const BYTE state = app && app->Controller ? app->Controller->GetState() : SERVER_STATE_DISCONNECTED;
  // Server control is enabled only at a settled state and while the controller is not busy.
  const bool enabled = (state == SERVER_STATE_DISCONNECTED || state == SERVER_STATE_CONNECTED) && !FServerControlBusy;
  TMainWindowCommands::EnableServerControl(this, enabled);
}

void TShutdownMainForm5::UpdateConnectionControls() {
  TMainWindowRibbon::ShowConnection(FRibbon, Action(QStringLiteral("aiServerConnection")), FConnected);
  UpdateDocumentName();
  UpdateRecentDatabases();
}

void TShutdownMainForm5::UpdateDocumentName() {
  QString name;
  // The name stays empty while connected without a data database.
  if (!FConnected) {
    name = kNotConnected;
  } else if (FDataOpen) {
    if (TClientDatabaseManager* databases = ClientDatabaseManager()) name = databases->ServerDataDBName;
  }
  FRibbon->SetDocumentName(name);
  setWindowTitle(FRibbon->Caption());
}

void TShutdownMainForm5::UpdateRecentDatabases() {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  // The recent list is shown empty while disconnected or when there is no database manager.
  TMainWindowRibbon::ShowRecentDatabases(FRibbon->ApplicationMenu(),
                                         FConnected && databases ? databases->RecentDatabases : QStringList());
}

void TShutdownMainForm5::UpdateActions() {
  const bool busy = FServerOperationsRunning || FLocalOperationsRunning;
  const bool connected = FConnected;
  const bool dataOpen = connected && FDataOpen;
  // Without a navigation bar, the machine tree group is assumed.
  const int group = FNavBar ? FNavBar->ActiveGroupIndex() : kMachineTreeGroup;
  const bool linkView = FCurrentView == FNetworkView.get() || FCurrentView == FCustomGroupingView.get();
  TCommandState state;
  state.ConnectedIdle = connected && !busy;
  state.Ready = connected && dataOpen && !busy;
  state.MachineTree = group == kMachineTreeGroup;
  // The tree views count only while the machine tree group is active; the MAC view does not depend
  // on the group. Example: connected, data open, idle, custom grouping current, and the
  // credentials group (1) active gives Ready true, MachineTree false and linkView true, so
  // ViewReady is false.
  state.ViewReady = state.Ready && (!linkView || state.MachineTree) && FCurrentView;
  // When ViewReady is false the && stops evaluation, so a null FCurrentView is never dereferenced.
  state.CanRemove = state.ViewReady && FCurrentView->CanRemove();
  state.CanShowProperties = state.ViewReady && FCurrentView->CanShowProperties();
  state.CanRetrieveMACAddress = state.ViewReady && FCurrentView->CanRetrieveMACAddress();
  state.MACRows = grMACAddressView && grMACAddressView->Model()->rowCount() > 0;
  TMainWindowCommands::Enable(this, state);
  // The frame is editable only when idle, the credentials group is active, and the client is not
  // connected without data. For example, disconnected and idle in group 1 leaves it editable.
  if (FCredentialsFrame)
    FCredentialsFrame->SetReadOnly((connected && !dataOpen) || busy || group != kAlternateCredentialsGroup);
  // The frames follow with their own commands.
  if (FSchedulerFrame) FSchedulerFrame->UpdateActions();
  if (FResultsFrame) FResultsFrame->UpdateActions();
  PublishUiAutomationState();
}

// ---------------------------------------------------------------------------
// Panes

QAction* TShutdownMainForm5::ShowItemOf(TDockPanel* Panel) const {
  const QString command = Panel ? TMainWindowPanes::ShowCommandOf(Panel->objectName()) : QString();
  // Null when there is no panel or the panel has no show command.
  return command.isEmpty() ? nullptr : Action(command);
}

void TShutdownMainForm5::DockPanelClosed(TDockPanel* Panel) {
  if (QAction* item = ShowItemOf(Panel)) item->setChecked(false);
}

void TShutdownMainForm5::DockPanelStateChanged(TDockPanel* Panel) {
  // The show command is checked unless the panel is hidden.
  if (QAction* item = ShowItemOf(Panel)) item->setChecked(Panel->DockingState() != TDockingState::Hidden);
}

// ---------------------------------------------------------------------------
// Views and selection

TAbstractModelView* TShutdownMainForm5::FindModelView(QWidget* Control) const {
  if (Control == tvNetwork) return FNetworkView.get();
  if (Control == tvCustomGrouping) return FCustomGroupingView.get();
  if (Control == grMACAddress || Control == grMACAddressView) return FMACView.get();
  // Any other control is an error and throws Exception.
  throw Exception(QStringLiteral("Link Model View was not found."));
}

int TShutdownMainForm5::GetActionTypeOfItem(const QObject* Item) {
  // A null item, or an item without an ActionType property, counts as a shutdown action.
  if (!Item) return atShutdown;
  const QVariant type = Item->property("ActionType");
  return type.isValid() ? type.toInt() : int(atShutdown);
}

void TShutdownMainForm5::SetCurrentView(TAbstractModelView* View) {
  if (FCurrentView != View) {
    FCurrentView = View;
  }
  UpdateActions();
}

int TShutdownMainForm5::GetSelectedLinks(TAbstractModelView* View, QList<TBaseServerModelNode*>& List,
                                         const QList<int>& Kinds, bool RemoveNested, bool WithDescendants) const {
  // Links come only from the two tree views. For no view, or for the MAC grid, List is left as
  // given and its size is returned.
  if (!View || View == FMACView.get()) return int(List.size());
  return TMainWindowSelection::Links(View, List, Kinds, RemoveNested, WithDescendants);
}

int TShutdownMainForm5::GetSelectedEntries(TAbstractModelView* View, std::vector<int>& List, const QList<int>& Kinds,
                                           bool RemoveNested, bool WithDescendants) const {
  // The MAC grid answers its rows directly. The tree views go through their links, which are then
  // turned into entries.
  if (View == FMACView.get()) return TMainWindowSelection::GridEntries(View, List, Kinds);
  QList<TBaseServerModelNode*> links;
  GetSelectedLinks(View, links, Kinds, RemoveNested, WithDescendants);
  return TMainWindowSelection::LinkEntries(links, List);
}

int TShutdownMainForm5::GetSelectedEntriesOfCurrentView(std::vector<int>& List, const QList<int>& Kinds) const {
  // Uses the current view, with nested nodes removed and descendants included.
  return GetSelectedEntries(FCurrentView, List, Kinds, true, true);
}

TMachineViewSelection TShutdownMainForm5::MachineViewSelection() const {
  TMachineViewSelection selection;
  // The selection stays empty unless a tree view is current.
  if (FCurrentView != FNetworkView.get() && FCurrentView != FCustomGroupingView.get()) return selection;
  selection.CustomGrouping = FCurrentView == FCustomGroupingView.get();
  QList<TBaseServerModelNode*> nodes;
  // Takes the nodes as selected, with no kind filter, nested nodes kept and no descendants added.
  GetSelectedLinks(FCurrentView, nodes, {}, false, false);
  for (TBaseServerModelNode* node : nodes) selection.NodeIDs.append(node->GetID());
  return selection;
}

void TShutdownMainForm5::OpenDataDatabase(const QString& Name, const QString& Path) {
  if (TClientDatabaseManager* databases = ClientDatabaseManager()) databases->OpenServerDataDatabase(Name, Path);
}

// ---------------------------------------------------------------------------
// Commands

void TShutdownMainForm5::ConnectCommands() {
  // While the update wizard shows, no second check starts from here. The
  // update runnable tells from its worker thread.
  if (TDusklaneApplication* app = DusklaneApplication(); app && app->Updater)
    connect(
        app->Updater.get(), &TApplicationUpdater::RunningChanged, this,
        [this](bool Running) { Action(QStringLiteral("aiCheckUpdate"))->setEnabled(!Running); }, Qt::QueuedConnection);
  // Views: the one that takes the focus becomes current; selections and
  // the navigation group update the commands.
  for (TcxVirtualTreeList* tree : {tvNetwork, tvCustomGrouping}) {
    // Both the tree and its viewport are watched, so eventFilter sees focus changes on either one.
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint& Position) { ShowContextMenu(tree, Position); });
  }
  // For the MAC grid the inner tree view is watched, and eventFilter maps it back to grMACAddress.
  grMACAddressView->TreeView()->installEventFilter(this);
  connect(FNavBar, &TNavBar::ActiveGroupChanged, this, [this] { UpdateActions(); });
  HookSelections();
  TMainWindowLayouts::Connect(this);
  // Gets a callback that answers whether server operations are running, read from the atomic flag
  // at the time of the call.
  InstallCustomGroupingDrops(FNetworkView.get(), FCustomGroupingView.get(),
                             [this] { return FServerOperationsRunning.load(); });
}

void TShutdownMainForm5::HookSelections() {
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(tvNetwork), static_cast<QAbstractItemView*>(tvCustomGrouping),
        static_cast<QAbstractItemView*>(grMACAddressView->TreeView())})
    if (view->selectionModel())
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TShutdownMainForm5::UpdateActions,
              Qt::UniqueConnection);
}

void TShutdownMainForm5::OpenDatabase(bool Create) {
  QString name, path;
  const int result = Create ? SelectDatabaseToCreate(this, name, path) : SelectDatabaseToOpen(this, name, path);
  // The database is opened only on OK; the dialog alone opens nothing.
  if (result == mrOk) OpenDataDatabase(name, path);
}

void TShutdownMainForm5::RecentDatabaseClicked(int Index) {
  // A click is ignored while the open command is disabled, so a recent entry cannot get round the
  // command's state.
  if (!Action(QStringLiteral("aiOpenDatabase"))->isEnabled()) return;
  QString name;
  const QString path = TMainWindowRibbon::RecentDatabase(FRibbon->ApplicationMenu(), Index, name);
  OpenDataDatabase(name, path);
}

void TShutdownMainForm5::ShowContextMenu(TcxVirtualTreeList* Tree, const QPoint& Position) {
  // The node under the mouse takes the focus first.
  const QModelIndex index = TMainWindowSelection::FocusNodeAt(Tree, Position);
  SetCurrentView(FindModelView(Tree));
  // A node-specific menu is picked only when a link node is under the mouse; otherwise the node is
  // null and the kind 0.
  auto* node = index.isValid() ? dynamic_cast<TServerLinkModelNode*>(FCurrentView->GetFocusedNode()) : nullptr;
  auto* menu = findChild<QMenu*>(TMainWindowMenus::ContextMenuName(Tree == tvNetwork, node, node ? int(node->Kind) : 0),
                                 Qt::FindDirectChildrenOnly);
  // The flag is set only for the span of exec.
  FContextMenuOpen = true;
  menu->exec(Tree->viewport()->mapToGlobal(Position));
  // The menu's item runs on its trigger, before exec returns.
  FContextMenuOpen = false;
}

bool TShutdownMainForm5::eventFilter(QObject* Watched, QEvent* Event) {
  QWidget* view = nullptr;
  // The watched object, whether the tree or its viewport, is mapped back to the control
  // FindModelView knows.
  if (Watched == tvNetwork || Watched == tvNetwork->viewport()) view = tvNetwork;
  if (Watched == tvCustomGrouping || Watched == tvCustomGrouping->viewport()) view = tvCustomGrouping;
  if (Watched == grMACAddressView->TreeView()) view = grMACAddress;
  if (!view) return QMainWindow::eventFilter(Watched, Event);
  QAction* remove = Action(QStringLiteral("aiRemoveSelected"));
  switch (Event->type()) {
    case QEvent::FocusIn:
      SetCurrentView(FindModelView(view));
      // Delete is the remove shortcut only while a machine view has the focus; leaving the view
      // clears the shortcut. The event itself is not filtered out.
      remove->setShortcut(QKeySequence(Qt::Key_Delete));
      break;
    case QEvent::FocusOut:
      remove->setShortcut(QKeySequence());
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(Watched, Event);
}
