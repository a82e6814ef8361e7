// The console's main window: a ribbon over the network inventory panes (the
// network and custom grouping trees, alternate credentials, MAC addresses),
// the schedule, the application log, task management and task execution
// results. It follows the server connection, the operation queues of client
// and server and the databases, and enables its commands by them.
//
// The listeners may be called from any thread: they store their flag and
// post an event to the window, so that everything the window shows changes
// on the main thread.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TBaseDatabaseManager_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientOperationsManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "win/Messages.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSlider;
class QSplitter;
class QToolButton;
class TAbstractModelView;
class TAlternateCredentialsFrame;
class TApplicationLogFrame;
class TBaseSchedulerFrame;
class TBaseServerModelNode;
class TCustomGroupingModelView;
class TDockPanel;
class TDockSite;
class TMACAddressModelView;
class TMainWindowDataSources;
class TMainWindowDatabaseListeners;
struct TMachineViewSelection;
class TNavBar;
class TNetworkBrowserModelView;
class TOperationsProgressFrame;
class TRibbonBar;
class TRibbonButton;
class TRibbonGroup;
class TServerLinkModelNode;
class TSkinChooser;
class TTaskExecutionResultsFrame;
class TcxGrid;
class TcxGridTableView;
class TcxVirtualTreeList;

// The window's own messages, posted to it as events.
constexpr UINT WM_ACTIVATE_LAYOUT = WM_USER + 13;  // carries a layout name
constexpr UINT WM_INITIALIZE_APPLICATION = WM_USER + 50;
constexpr UINT WM_CHECK_DATABASE = WM_USER + 60;
constexpr UINT WM_UPDATE_ACTIONS = WM_USER + 61;

class TWindowMessageEvent : public QEvent {
 public:
  explicit TWindowMessageEvent(UINT Message, QString Text = QString())
      : QEvent(EventType(Message)), Message(Message), Text(std::move(Text)) {}
  static QEvent::Type EventType(UINT Message) { return QEvent::Type(QEvent::User + int(Message)); }
  const UINT Message;
  const QString Text;
};

class TShutdownMainForm5 : public QMainWindow,
                           public TInterface,
                           public IServerStateListener,
                           public IServerControlListener,
                           public IServerDatabaseListener,
                           public IServerOperationsStateListener,
                           public IProgressVisualizer {
  Q_OBJECT

 public:
  TINTERFACE_IMPLEMENTS(IServerStateListener, IServerControlListener, IServerDatabaseListener,
                        IServerOperationsStateListener)

  explicit TShutdownMainForm5(QWidget* Parent = nullptr);
  ~TShutdownMainForm5() override;

  // Any thread.
  void ServerStateChanged(BYTE State) override;
  void ServerControlBusyChanged(bool Busy) override;
  void ServerDatabaseOpened(const QString& Path, const QString& Guid) override;
  void ServerDatabaseClosed() override;
  // The server's queue.
  void OperationsStateChanged(bool Running) override;
  // The client's own queues.
  void LocalOperationsStateChanged(bool Busy);
  void DataDBOpened();
  void DataDBClosed();
  void SystemDBOpened();
  void SystemDBClosed();

  void Initialize(const TProgressMonitorList& Current) override;
  void Changed(const TProgressMonitorList& Added, const TProgressMonitorList& Modified,
               const TProgressMonitorList& Removed) override;
  void RootChanged(TAbstractProgressMonitor* Root) override;

  // A connection is complete (the connect command's queued notice): the
  // database check runs.
  Q_INVOKABLE void ServerConnectedNotice();
  int ConnectedNotices() const { return FConnectedNotices; }
  // The database checks that have run after those notices.
  int DatabaseChecks() const { return FDatabaseChecks; }

  void UpdateActions();
  bool AreDockPanelsValid() const;
  void ArrangeDockPanels();

  // The view bound to tvNetwork, tvCustomGrouping or grMACAddress; raises
  // for any other control.
  TAbstractModelView* FindModelView(QWidget* Control) const;
  TAbstractModelView* CurrentView() const { return FCurrentView; }
  static int GetActionTypeOfItem(const QObject* Item);
  void OpenDataDatabase(const QString& Name, const QString& Path);

  // The selection of a view: its selected link nodes (RemoveNested: without
  // those below another selected one; WithDescendants: with all below;
  // Kinds non-empty: only those kinds); the count of List.
  int GetSelectedLinks(TAbstractModelView* View, QList<TBaseServerModelNode*>& List, const QList<int>& Kinds,
                       bool RemoveNested, bool WithDescendants) const;
  // The distinct network entry ids of those nodes.
  int GetSelectedEntries(TAbstractModelView* View, std::vector<int>& List, const QList<int>& Kinds, bool RemoveNested,
                         bool WithDescendants) const;
  int GetSelectedEntriesOfCurrentView(std::vector<int>& List, const QList<int>& Kinds) const;
  // What the machine selection pages start with: the selected nodes of the
  // current view when it is one of the two trees; nothing for the MAC grid.
  TMachineViewSelection MachineViewSelection() const;

  QAction* Action(const QString& Name) const;
  QMenu* TrayPopupMenu() const { return FTrayMenu; }
  TRibbonBar* Ribbon() const { return FRibbon; }
  TDockSite* DockSite() const { return FDockSite; }
  TNavBar* NavBar() const { return FNavBar; }
  TBaseSchedulerFrame* SchedulerFrame() const { return FSchedulerFrame; }
  TApplicationLogFrame* ApplicationLogFrame() const { return FLogFrame; }
  // The skin chooser, which a layout load builds again.
  TSkinChooser* SkinChooser() const { return FSkinChooserButtons; }

  // The system menu's Minimize: the tray manager then hides the window when
  // its preference asks.
  void SystemMinimize();

  // The tray menu's items as it is about to show.
  void UpdateTrayMenu();

 protected:
  bool event(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  friend class TShutdownLayoutRecord;
  friend class TMainWindowLayouts;
  friend class TMainWindowCommands;

  void CreateRibbon();
  void CreatePanels();
  void CreateDockPanels();
  void CreateStatusBar();
  void CreateContextMenus();
  void AttachScreenTips();
  void FreeDataSources();
  void BindDataSources(bool Bind);
  void ConnectCommands();

  void Post(UINT Message, const QString& Text = QString());
  // Runs Work on the main thread, from the window's event loop.
  void OnMainThread(std::function<void()> Work);
  void CheckDatabase();
  void ListenToServerAndDatabases();
  void StopListening();
  void UpdateConnectionControls();
  void UpdateServerManagementActions();
  void UpdateDocumentName();
  void UpdateRecentDatabases();
  void SetCurrentView(TAbstractModelView* View);
  void DockPanelClosed(TDockPanel* Panel);
  void DockPanelStateChanged(TDockPanel* Panel);
  QAction* ShowItemOf(TDockPanel* Panel) const;
  void InitializeApplication();

  // Commands.
  void OpenDatabase(bool Create);
  void RecentDatabaseClicked(int Index);
  void ShowContextMenu(TcxVirtualTreeList* Tree, const QPoint& Position);
  void HookSelections();

  TRibbonBar* FRibbon = nullptr;
  TDockSite* FDockSite = nullptr;
  TNavBar* FNavBar = nullptr;
  QWidget* pnlNetwork = nullptr;
  QWidget* pnlData = nullptr;
  QWidget* pnlApplicationLog = nullptr;
  QWidget* pnlProgressInfo = nullptr;
  QWidget* pnlTaskExecutionResults = nullptr;
  QWidget* pnlMACAddresses = nullptr;
  TDockPanel* dpNetwork = nullptr;
  TDockPanel* dpData = nullptr;
  TDockPanel* dpApplicationLog = nullptr;
  TDockPanel* dpProgressInfo = nullptr;
  TDockPanel* dpTaskExecutionResults = nullptr;
  TDockPanel* dpMACAddrView = nullptr;
  TcxVirtualTreeList* tvNetwork = nullptr;
  TcxVirtualTreeList* tvCustomGrouping = nullptr;
  TcxGrid* grMACAddress = nullptr;
  TcxGridTableView* grMACAddressView = nullptr;
  TAlternateCredentialsFrame* FCredentialsFrame = nullptr;
  TApplicationLogFrame* FLogFrame = nullptr;
  TOperationsProgressFrame* FProgressFrame = nullptr;
  TTaskExecutionResultsFrame* FResultsFrame = nullptr;
  TBaseSchedulerFrame* FSchedulerFrame = nullptr;
  QLabel* FStatusText = nullptr;
  QProgressBar* tbProgress = nullptr;
  QMenu* FTrayMenu = nullptr;
  TRibbonGroup* FCredentialsGroup = nullptr;
  TRibbonGroup* FNavigationGroup = nullptr;
  TSkinChooser* FSkinChooserButtons = nullptr;
  bool FContextMenuOpen = false;

  std::unique_ptr<TNetworkBrowserModelView> FNetworkView;
  std::unique_ptr<TCustomGroupingModelView> FCustomGroupingView;
  std::unique_ptr<TMACAddressModelView> FMACView;
  TAbstractModelView* FCurrentView = nullptr;

  std::unique_ptr<TMainWindowDataSources> FDataSources;
  std::unique_ptr<TMainWindowDatabaseListeners> FDatabaseListeners;

  std::atomic<bool> FServerOperationsRunning{false};
  std::atomic<bool> FLocalOperationsRunning{false};
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FServerControlBusy{false};
  std::atomic<bool> FDataOpen{false};
  int FRemoteActionType = 0;
  bool FShown = false;
  int FConnectedNotices = 0;
  int FDatabaseChecks = 0;
};
