/*
 * Builds the main window's commands from one table and wires them to the form. Table joins seven
 * row lists into a static vector the first time it is called. CreateActions turns each row into a
 * QAction on the form and connects it to the row's Run function. Enable and EnableServerControl
 * walk the same rows to switch actions on or off. Run functions hand their work to the operations
 * queue through Queue or to the threads through Start. RemoteActionsOpening must run before the
 * remote-action drop-down shows, because it stores the button's action type in FRemoteActionType,
 * which both drop-down entries read when triggered.
 */
#include "MainWindowCommands_Unit.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QUrl>

#include "AppAbout_Form.h"
#include "BaseScheduler_Frame.h"
#include "CustomGroupingWizard_Unit.h"
#include "MainWindowDecoration_Unit.h"
#include "MainWindowPanes_Unit.h"
#include "MessageBox_Form.h"
#include "ModelViews_Unit.h"
#include "NetworkWizards_Unit.h"
#include "Preferences_Form.h"
#include "ServerControlCommands_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownMain_Form.h"
#include "ShutdownScheduler_Frame.h"
#include "TCheckForUpdatesRunnable_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TNetworkNodeRunnables_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TScreenTips_DataMod.h"
#include "TServerDisconnectCommand_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerStartAndConnectCommand_Unit.h"
#include "TShowAbortWizardRunnable_Unit.h"
#include "TShowNetworkNodePropertiesRunnable_Unit.h"
#include "TShowRunTaskWizardRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/DockSite.h"
#include "widgets/RibbonBar.h"
#include "widgets/ScreenTip.h"
#include "widgets/UiAutomation.h"

namespace {

using F = TShutdownMainForm5;
using E = TCommandEnabling;

// Name of the dynamic property that holds each action's category string; CreateActions sets it
// from the row's Category.
const QString kCategory = QStringLiteral("Category");
// The maker's pages lie under a name reserved never to resolve.
const QUrl kMakerWebSite(QStringLiteral("https://www.quorlin.invalid/"));

// When no preferences manager exists, the value is dropped without notice.
void SetBooleanPreference(const QString& Group, const QString& Parameter, bool Value) {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    preferences->SetBooleanPreference(Group, Parameter, Value);
}

// These three log their success as well.
void QueueLoggingSuccess(TAbstractCommand* Command) {
  // The flag must be set before Queue, because Queue hands the command to the operations manager
  // or deletes it; the pointer must not be touched afterwards.
  Command->SetLogSuccess(true);
  TMainWindowCommands::Queue(Command);
}

}  // namespace

// Each rule reads one flag, or two flags joined with AND. For example, ReadyOnMachineTree with
// Ready true and MachineTree false gives false, which disables Scan Network.
bool IsCommandEnabled(TCommandEnabling Rule, const TCommandState& State) {
  switch (Rule) {
    case E::ServerControl:
      return State.ServerControllable;
    case E::ConnectedIdle:
      return State.ConnectedIdle;
    case E::Ready:
      return State.Ready;
    case E::ReadyOnMachineTree:
      return State.Ready && State.MachineTree;
    case E::ViewCanRemove:
      return State.ViewReady && State.CanRemove;
    case E::ViewCanShowProperties:
      return State.ViewReady && State.CanShowProperties;
    case E::ViewCanRetrieveMACAddress:
      return State.ViewReady && State.CanRetrieveMACAddress;
    case E::MACRows:
      return State.MACRows;
    case E::Always:
    case E::Updater:
      break;
  }
  // Reached for Always and Updater, and for any value the switch does not name, so such rules
  // count as enabled.
  return true;
}

// Row fields follow TMainWindowCommand's order: name, caption, hint, category, picture, tip,
// shortcut, rule, flags, action type, run. "none" is an empty key sequence, so CreateActions sets
// no shortcut for it.
std::vector<TMainWindowCommand> TMainWindowCommands::NetworkCommands() {
  const QKeySequence none;
  return {
      // The network trees and the MAC grid.
      {"aiRemoveSelected", "Remove", "", "Network", "BASEAPP_Delete_", "STRemove", none, E::ViewCanRemove, 0, -1,
       RemoveSelected},
      {"aiRetrieveMACAddr", "Retrieve MAC Address", "", "Network", "BASEAPP_RefreshMacAddress_", "STRetrieveMACAddress",
       QKeySequence(Qt::Key_F5), E::ViewCanRetrieveMACAddress, 0, -1, RetrieveMACAddress},
      {"aiShowProperties", "Properties...", "Properties", "Network", "BASEAPP_Properties_", "STShowProperties",
       QKeySequence(Qt::Key_F2), E::ViewCanShowProperties, 0, -1, ShowProperties},
      {"aiNetClearAll", "Clear Network Browser", "", "Network", "BASEAPP_Eraser_", "", none, E::ReadyOnMachineTree, 0,
       -1, ClearAll},
      {"aiNewtorkWizard", "Enumeration Wizard", "", "Network", "BASEAPP_EnumerationWizard_", "STEnumerationWizard",
       none, E::ReadyOnMachineTree, 0, -1, [](F&, QAction&, bool) { ShowEnumerationWizard(); }},
      // From a context menu: the selected groups of the network browser.
      {"aiEnumerateWizard", "Scan Network", "", "Network", "BASEAPP_EnumLan_", "STScanNetwork", none,
       E::ReadyOnMachineTree, 0, -1,
       [](F& Form, QAction&, bool) {
         // The selected groups are passed only when a context menu is open; from the ribbon the
         // wizard gets an empty list.
         QList<TBaseServerModelNode*> nodes;
         if (Form.FContextMenuOpen) Form.GetSelectedLinks(Form.FNetworkView.get(), nodes, {netGroup}, false, false);
         ShowScanNetworkWizard(nodes);
       }},
      {"aiAddMachinesWizard", "Add Manually", "", "Network", "BASEAPP_AddMachine_", "STAddMachines", none,
       E::ReadyOnMachineTree, 0, -1,
       [](F& Form, QAction&, bool) {
         QList<TBaseServerModelNode*> nodes;
         if (!Form.FContextMenuOpen) Form.GetSelectedLinks(Form.FNetworkView.get(), nodes, {netGroup}, false, false);
         ShowAddMachinesWizard(nodes);
       }},
      {"aiAddToCustomGrouping", "Add to Custom Grouping", "", "Network", "BASEAPP_AddCustomGroup_",
       "STAddToCustomGroup", none, E::ReadyOnMachineTree, 0, -1,
       [](F& Form, QAction&, bool) {
         QList<TBaseServerModelNode*> nodes;
         // As with Scan Network, the selection is gathered only from a context menu; the wizard
         // also gets the custom grouping view.
         if (Form.FContextMenuOpen) Form.GetSelectedLinks(Form.FNetworkView.get(), nodes, {}, true, false);
         ShowAddToCustomGroupingWizard(nodes, Form.FCustomGroupingView.get());
       }},
      {"aiConfigureEnumerationOptions", "Configure Enumeration Options...", "", "Network", "BASEAPP_Preferences_", "",
       none, E::ReadyOnMachineTree, 0, -1,
       [](F&, QAction&, bool) { ShowPreferences(QStringLiteral("Enumeration Type")); }},
  };
}

// Besides Help, these rows hold the application button's Preferences and Exit, which are always
// enabled.
std::vector<TMainWindowCommand> TMainWindowCommands::HelpCommands() {
  const QKeySequence none;
  return {
      // Help.
      {"aiCheckUpdate", "Check for Updates", "", "Help", "BASEAPP_Update_", "STCheckForUpdates", none, E::Updater, 0,
       -1,
       [](F&, QAction&, bool) {
         // Without the application object the click does nothing.
         if (TDusklaneApplication* app = DusklaneApplication()) app->CheckForUpdates(false);
       }},
      {"aiHelp", "Help", "", "Help", "BASEAPP_Help_", "STHelp", QKeySequence(Qt::Key_F1), E::Always, 0, -1,
       [](F&, QAction&, bool) {
         if (TDusklaneApplication* app = DusklaneApplication()) app->ShowHelp(0);
       }},
      {"aiQuorlinWeb", "Quorlin on the Web", "", "Help", "BASEAPP_Home_", "STOnWeb", none, E::Always, 0, -1,
       [](F&, QAction&, bool) { OpenWebAddress(kMakerWebSite); }},
      {"aiTutorials", "Tutorials", "", "Help", "BASEAPP_BookHelp_", "", none, E::Always, cfHidden, -1,
       [](F&, QAction&, bool) { OpenWebAddress(QUrl(QStringLiteral("https://www.quorlin.invalid/tutorials/"))); }},
      {"aiAbout", "About", "", "Help", "BASEAPP_About_", "STAbout", none, E::Always, 0, -1,
       [](F&, QAction&, bool) { ShowAboutBox(); }},
      // The application button.
      {"aiPreferences", "Preferences...", "", "ApplicationButton", "BASEAPP_Preferences_", "", none, E::Always, 0, -1,
       [](F&, QAction&, bool) { ShowPreferences(QString()); }},
      {"aiExit", "Exit", "", "ApplicationButton", "BASEAPP_Door_", "", none, E::Always, 0, -1,
       [](F& Form, QAction&, bool) { Form.close(); }},
  };
}

// The expand and collapse rows act on whichever view is current when triggered, not on the view
// the action was made for.
std::vector<TMainWindowCommand> TMainWindowCommands::ViewCommands() {
  const QKeySequence none;
  return {
      // The trees' and the grid's expansion.
      {"aiExpandLinkView", "Full Expand", "", "Controls View", "BASEAPP_ExpandAll_", "STFullExpand_Tree", none,
       E::Always, 0, -1,
       [](F& Form, QAction&, bool) {
         // With no current view the command does nothing.
         if (Form.FCurrentView) Form.FCurrentView->ExpandAll(true);
       }},
      {"aiCollapseLinkView", "Full Collapse", "", "Controls View", "BASEAPP_CollapseAll_", "STFullCollapse_Tree", none,
       E::Always, 0, -1,
       [](F& Form, QAction&, bool) {
         if (Form.FCurrentView) Form.FCurrentView->ExpandAll(false);
       }},
      {"aiExpandMACLinkView", "Full Expand", "", "MAC Address View", "BASEAPP_ExpandAll_", "STFullExpand_Grid", none,
       E::MACRows, 0, -1, [](F& Form, QAction&, bool) { Form.FMACView->ExpandAll(true); }},
      {"aiCollapseMACLinkView", "Full Collapse", "", "MAC Address View", "BASEAPP_CollapseAll_", "STFullCollapse_Grid",
       none, E::MACRows, 0, -1, [](F& Form, QAction&, bool) { Form.FMACView->ExpandAll(false); }},
      {"aiMACAddressScanConfiguration", "MAC Address Scan Configuration...", "MAC Address Scan Configuration",
       "MAC Address View", "BASEAPP_Preferences_", "", none, E::Always, 0, -1,
       [](F&, QAction&, bool) { ShowPreferences(QStringLiteral("MAC Retrieving Methods")); }},
      // The server's databases.
      {"aiCreateDatabase", "Create Database", "", "DataBase", "BASEAPP_CreateDatabase_", "STCreateDatabase", none,
       E::ConnectedIdle, 0, -1, [](F& Form, QAction&, bool) { Form.OpenDatabase(true); }},
      {"aiOpenDatabase", "Open Database", "", "DataBase", "BASEAPP_OpenDatabase_", "STOpenDatabase", none,
       E::ConnectedIdle, 0, -1, [](F& Form, QAction&, bool) { Form.OpenDatabase(false); }},
      // The layouts connect Reset Layout.
      {"aiResetLayout", "Reset Layout", "", "Application", "BASEAPP_ResetLayout_", "STResetLayout", none, E::Always, 0,
       -1, nullptr},
      {"aiShowTaskManager", "Open Task Management", "", "Application", "SCHEDULER_CalendarClock_",
       "STShowTaskManagement", none, E::Always, 0, -1,
       [](F& Form, QAction&, bool) { Form.dpProgressInfo->ShowAndActivate(); }},
  };
}

// Every pane row starts checkable and checked. Five rows show or hide a dock pane through
// TMainWindowPanes::Toggle. Task Details Pane instead passes the action's own checked state to the
// scheduler frame.
std::vector<TMainWindowCommand> TMainWindowCommands::PaneCommands() {
  const QKeySequence none;
  return {
      // The panes shown.
      {"aiHideShowNetworkPanel", "Network", "Network", "Hide/Show", "BASEAPP_GroupMachineTree_", "STShowNetwork", none,
       E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { TMainWindowPanes::Toggle(Form.dpNetwork); }},
      {"aiHideShowMACAddrView", "MAC Addresses", "MAC Addresses", "Hide/Show", "BASEAPP_MACAddress_",
       "STShowMACAddrView", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { TMainWindowPanes::Toggle(Form.dpMACAddrView); }},
      {"aiHideShowApplicationLogPanel", "Application Log", "Application Log", "Hide/Show", "BASEAPP_ApplicationLog_",
       "STShowAppLog", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { TMainWindowPanes::Toggle(Form.dpApplicationLog); }},
      {"aiHideShowTaskManager", "Task Management", "Task Management", "Hide/Show", "SCHEDULER_CalendarClock_",
       "STShowTaskManagement", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { TMainWindowPanes::Toggle(Form.dpProgressInfo); }},
      {"aiHideShowTaskExecutionResults", "Task Execution Results", "Task Execution Results", "Hide/Show",
       "SHUTDOWNAPP_ShowAll_", "STShowExecutionResults", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { TMainWindowPanes::Toggle(Form.dpTaskExecutionResults); }},
      {"aiHideShowTaskDetailsPane", "Task Details Pane", "Task Details Pane", "Hide/Show", "BASEAPP_Properties_",
       "STShowTaskDetailsPane", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction& Item, bool) { Form.FSchedulerFrame->SetShowDetailsPane(Item.isChecked()); }},
  };
}

// Reset Layout and Schedule Remote Action have a null Run, so CreateActions connects nothing for
// them. Clean Up carries ribbon tag 1.
std::vector<TMainWindowCommand> TMainWindowCommands::ShutdownAndServerCommands() {
  const QKeySequence none;
  return {
      // The remote actions.
      {"aiCleanUp", "Clean Up", "", "Shutdown", "BASEAPP_Clear_", "STCleanUpAction", none, E::ReadyOnMachineTree,
       cfRibbonTag, -1, CleanUp},
      {"aiAbort", "Abort", "", "Shutdown", "SHUTDOWNAPP_Abort_", "STAbortAction", none, E::Ready, 0, -1,
       [](F&, QAction&, bool) { Start(new TShowAbortWizardRunnable); }},
      {"aiExecuteRemoteAction", "Execute Remote Action", "", "Shutdown", "SCHEDULER_RunNow_", "", none, E::Ready, 0, -1,
       [](F&, QAction&, bool) { ExecuteRemoteAction(atShutdown); }},
      {"aiScheduleRemoteAction", "Schedule Remote Action", "", "Shutdown", "SCHEDULER_TaskFile_", "", none, E::Ready, 0,
       -1, nullptr},
      // The control server.
      {"aiServerConnection", "Connect", "", "Server Management", "SHUTDOWNAPP_ServerConnect_", "", none,
       E::ServerControl, cfCheckable, -1, ServerConnection},
      {"aiServerSwitchAccount", "Switch Account", "", "Server Management", "SHUTDOWNAPP_ServiceSwitchAccount_",
       "STServerSwitchAccount", none, E::ServerControl, 0, -1,
       [](F&, QAction&, bool) { QueueLoggingSuccess(new TSwitchServerAccountCommand); }},
      {"aiServerStart", "Start", "Start Server", "Server Management", "SHUTDOWNAPP_ServiceStart_", "STServerStart",
       none, E::ServerControl, 0, -1, [](F&, QAction&, bool) { QueueLoggingSuccess(new TServerStartCommand); }},
      {"aiServerStop", "Stop", "Stop Server", "Server Management", "SHUTDOWNAPP_ServiceStop_", "STServerStop", none,
       E::ServerControl, 0, -1, [](F&, QAction&, bool) { QueueLoggingSuccess(new TServerStopCommand); }},
  };
}

// The three checkable tray rows store the new checked state as boolean preferences. Only Hide when
// minimized also acts on a window that is already minimized.
std::vector<TMainWindowCommand> TMainWindowCommands::TrayCommands() {
  const QKeySequence none;
  return {
      // The tray menu.
      {"aiShowMainWindow", "Show\\Hide Window", "", "Tray", "", "", none, E::Always, cfBold, -1,
       [](F&, QAction&, bool) {
         // Without a tray manager the entry does nothing. Otherwise it restores a minimized window
         // and minimizes any other.
         TClientTrayManager* tray = TClientTrayManager::Instance();
         if (!tray) return;
         if (tray->IsMainWindowMinimized())
           tray->RestoreMainWindow();
         else
           tray->MinimizeMainWindow();
       }},
      {"aiHideWhenMinimized", "Hide when minimized", "", "Tray", "", "", none, E::Always, cfCheckable, -1,
       HideWhenMinimized},
      {"aiMinimizeOnStartup", "Minimize on start up", "", "Tray", "", "", none, E::Always, cfCheckable, -1,
       [](F&, QAction&, bool Checked) {
         // Checked is the action's new state, passed on from QAction::triggered.
         SetBooleanPreference(QStringLiteral("Startup Minimize"), QStringLiteral("MinimizeStartup"), Checked);
       }},
      {"aiRestoreFromTrayWithSingleClick", "Resotore from System Tray with a single click", "", "Tray", "", "", none,
       E::Always, cfCheckable, -1,
       [](F&, QAction&, bool Checked) {
         SetBooleanPreference(QStringLiteral("System Tray"), QStringLiteral("RestoreApplication"), Checked);
       }},
  };
}

// These rows leave Caption empty, because CreateActions captions any row with ActionType >= 0 from
// ActionName. It also stores the type in the action's "ActionType" property. RunRemoteAction gives
// the triggered action to GetActionTypeOfItem, so all ten buttons share one Run function.
std::vector<TMainWindowCommand> TMainWindowCommands::RemoteActionCommands() {
  const QKeySequence none;
  return {
      // The ten remote-action buttons: each runs Execute Remote Action with
      // its own type.
      {"btShutdown", "", "", "Shutdown", "SHUTDOWNAPP_Shutdown_", "STShutdownAction", none, E::Ready, 0, atShutdown,
       RunRemoteAction},
      {"btReboot", "", "", "Shutdown", "SHUTDOWNAPP_Reboot_", "STRebootAction", none, E::Ready, 0, atReboot,
       RunRemoteAction},
      {"btLogOff", "", "", "Shutdown", "SHUTDOWNAPP_LogOff_", "STLogOffAction", none, E::Ready, 0, atLogOff,
       RunRemoteAction},
      {"btLockDevices", "", "", "Shutdown", "SHUTDOWNAPP_LockDevices_", "STLockDevicesAction", none, E::Ready, 0,
       atLockDevices, RunRemoteAction},
      {"btUnlockDevices", "", "", "Shutdown", "SHUTDOWNAPP_UnlockDevices_", "STUnlockDevicesAction", none, E::Ready, 0,
       atUnlockDevices, RunRemoteAction},
      {"btWakeOnLAN", "", "", "Shutdown", "SHUTDOWNAPP_WOL_", "STWOLAction", none, E::Ready, 0, atWakeOnLAN,
       RunRemoteAction},
      {"btHibernate", "", "", "Shutdown", "SHUTDOWNAPP_HIBERNATE_", "STHibernateAction", none, E::Ready, 0, atHibernate,
       RunRemoteAction},
      {"btSleep", "", "", "Shutdown", "SHUTDOWNAPP_SLEEP_", "STSleepAction", none, E::Ready, 0, atSleep,
       RunRemoteAction},
      {"btLockWorkstation", "", "", "Shutdown", "SHUTDOWNAPP_LockWorkstation_", "STLockWorkstation", none, E::Ready, 0,
       atLockWorkstation, RunRemoteAction},
      {"btSendMessage", "", "", "Shutdown", "SHUTDOWNAPP_SendMessage_", "STSendMessage", none, E::Ready, 0,
       atSendMessage, RunRemoteAction},
      // The two entries of the remote-action drop-down: they take the type of
      // the button it opened from.
      {"btLanuchAction", "Execute Shutdown...", "", "Shutdown", "SCHEDULER_RunNow_", "STExecuteRemoteAction", none,
       E::Ready, cfBold | cfRibbonTag, -1,
       [](F& Form, QAction&, bool) { ExecuteRemoteAction(Form.FRemoteActionType); }},
      // The task wizard opens once the menus it was chosen from have closed.
      {"btScheduleAction", "New Scheduled Shutdown Task...", "", "Shutdown", "SCHEDULER_TaskFile_",
       "STScheduleRemoteAction", none, E::Ready, cfRibbonTag, -1,
       [](F& Form, QAction&, bool) {
         // The call is queued with the form as context, so it runs after the current event returns
         // and the menus have closed. Qt drops it if the form is destroyed first.
         QMetaObject::invokeMethod(
             &Form, [form = &Form] { ScheduleRemoteAction(*form); }, Qt::QueuedConnection);
       }},
  };
}

// The static local is built once, on the first call, with thread-safe initialisation. It is never
// changed afterwards, so pointers returned by Find stay valid for the program's life.
const std::vector<TMainWindowCommand>& TMainWindowCommands::Table() {
  static const std::vector<TMainWindowCommand> table = [] {
    std::vector<TMainWindowCommand> all;
    // The part order fixes the table order, and so the order in which CreateActions adds actions
    // to the form.
    for (auto part : {NetworkCommands, HelpCommands, ViewCommands, PaneCommands, ShutdownAndServerCommands,
                      TrayCommands, RemoteActionCommands}) {
      // Each part builds a new vector, which is copied to the end of the table.
      const std::vector<TMainWindowCommand> rows = part();
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  }();
  return table;
}

// Any row of the ten buttons lands here; the action type comes from the triggered action, not from
// the row.
void TMainWindowCommands::RunRemoteAction(TShutdownMainForm5&, QAction& Item, bool) {
  ExecuteRemoteAction(F::GetActionTypeOfItem(&Item));
}

// Linear search in table order. If two rows shared a name, the first would win.
const TMainWindowCommand* TMainWindowCommands::Find(const QString& Name) {
  for (const TMainWindowCommand& command : Table())
    if (Name == QLatin1String(command.Name)) return &command;
  return nullptr;
}

QString TMainWindowCommands::ActionName(int ActionType) {
  // Types outside 0..ActionTypeCount-1 give an empty string. For example, -1, the value of every
  // non-remote row, yields "".
  if (ActionType < 0 || ActionType >= ActionTypeCount) return QString();
  return QString::fromStdU16String(ActionTypeNames[ActionType]);
}

// Each call makes a new set of actions parented to Form, so it is meant to run once per form.
void TMainWindowCommands::CreateActions(TShutdownMainForm5* Form) {
  for (const TMainWindowCommand& command : Table()) {
    // For example, btReboot has an empty Caption and atReboot, so its text comes from
    // ActionName(atReboot).
    const QString caption =
        command.ActionType >= 0 ? ActionName(command.ActionType) : QString::fromUtf8(command.Caption);
    const QString hint = QString::fromUtf8(command.Hint);
    auto* action = new QAction(caption, Form);
    action->setObjectName(QLatin1String(command.Name));
    // An empty hint falls back to the caption. For example, aiRemoveSelected's tooltip becomes
    // "Remove".
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setProperty(qPrintable(kCategory), QLatin1String(command.Category));
    // The window's action list: shortcuts work anywhere in it.
    Form->addAction(action);
    // An empty sequence is skipped so no existing shortcut is replaced with nothing.
    if (!command.Shortcut.isEmpty()) action->setShortcut(command.Shortcut);
    // Checkable must be set before checked; Qt ignores setChecked on an action that is not
    // checkable.
    if (command.Flags & cfCheckable) action->setCheckable(true);
    if (command.Flags & cfChecked) action->setChecked(true);
    if (command.Flags & cfHidden) action->setVisible(false);
    if (command.Flags & cfBold) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
    // Tag 1 makes a ribbon button show the action without its arrow.
    if (command.Flags & cfRibbonTag) TRibbonBar::SetTag(action, 1);
    // Only remote-action rows carry the property; other actions have none.
    if (command.ActionType >= 0) action->setProperty("ActionType", command.ActionType);
    // Rows with a null Run get no connection here.
    if (!command.Run) continue;
    // The form is the connection's context, so the lambda stops running once the form is gone. The
    // action is a child of the form, so the captured pointer lives as long as the connection.
    QObject::connect(action, &QAction::triggered, Form,
                     [Form, action, run = command.Run](bool Checked) { run(*Form, *action, Checked); });
  }
}

// Always, Updater and ServerControl rows are left untouched here. ServerControl actions change
// only through EnableServerControl.
void TMainWindowCommands::Enable(TShutdownMainForm5* Form, const TCommandState& State) {
  for (const TMainWindowCommand& command : Table()) {
    if (command.Enabling == E::Always || command.Enabling == E::Updater || command.Enabling == E::ServerControl)
      continue;
    // Rows with no action of that name on the form are skipped.
    if (QAction* action = Form->Action(QLatin1String(command.Name)))
      action->setEnabled(IsCommandEnabled(command.Enabling, State));
  }
}

// Every ServerControl row gets the same value. For example, false disables Connect, Switch
// Account, Start and Stop together.
void TMainWindowCommands::EnableServerControl(TShutdownMainForm5* Form, bool Enabled) {
  for (const TMainWindowCommand& command : Table())
    if (command.Enabling == E::ServerControl)
      if (QAction* action = Form->Action(QLatin1String(command.Name))) action->setEnabled(Enabled);
}

// Queue takes ownership: the command passes to the operations manager, or is deleted when no
// manager exists.
void TMainWindowCommands::Queue(TAbstractCommand* Command) {
  if (TOperationsManager* operations = TOperationsManager::Instance())
    operations->ExecuteOperation(Command, false);
  else
    delete Command;
}

// Same ownership rule for runnables and the threads manager.
void TMainWindowCommands::Start(TAbstractRunnable* Runnable) {
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(Runnable, false);
  else
    delete Runnable;
}

// Connect toggles by the server's state, not by the click's checked value.
void TMainWindowCommands::ServerConnection(TShutdownMainForm5& Form, QAction&, bool) {
  TDusklaneApplication* app = DusklaneApplication();
  // A missing application or controller counts as disconnected, so a start-and-connect command is
  // queued.
  const BYTE state = app && app->Controller ? app->Controller->GetState() : SERVER_STATE_DISCONNECTED;
  // States other than disconnected and connected queue nothing, so a click while the state is
  // changing only resets the check mark.
  if (state == SERVER_STATE_DISCONNECTED)
    Queue(new TServerStartAndConnectCommand);
  else if (state == SERVER_STATE_CONNECTED)
    Queue(new TServerDisconnectCommand);
  // The button follows the connection, not the click.
  Form.Action(QStringLiteral("aiServerConnection"))->setChecked(Form.FConnected);
}

// Removal works on the current view's selection. It stops when nothing is selected or the user
// declines. The confirmation uses the plural wording when more than one item is selected.
void TMainWindowCommands::RemoveSelected(TShutdownMainForm5& Form, QAction&, bool) {
  QList<TBaseServerModelNode*> nodes;
  if (Form.GetSelectedLinks(Form.FCurrentView, nodes, {}, true, false) == 0) return;
  if (!ConfirmRemoval(QStringLiteral("BASEAPP_Delete_32"), nodes.size() > 1, QStringLiteral("items"),
                      QStringLiteral("item")))
    return;
  std::vector<TServerLinkModelNode*> links;
  // The cast relies on every selected node being a TServerLinkModelNode.
  for (TBaseServerModelNode* node : nodes) links.push_back(static_cast<TServerLinkModelNode*>(node));
  // The second argument is true only when the current view is the network view.
  Start(new TDeleteNetworkLinksRunnable(links, Form.FCurrentView == Form.FNetworkView.get()));
}

// The question and title name the current view. For example, a view named X shows "Clear X" and
// asks about removing all items from X.
void TMainWindowCommands::ClearAll(TShutdownMainForm5& Form, QAction&, bool) {
  if (!Form.FCurrentView) return;
  const TModalResult answer = TMessageBoxForm::ShowMessageBox(
      QStringLiteral("Are you sure you want to remove all items from %1?").arg(Form.FCurrentView->Name),
      QStringLiteral("Clear %1").arg(Form.FCurrentView->Name), 0, {mbYes, mbNo}, QStringLiteral("BASEAPP_Eraser_32"));
  if (answer != mrYes) return;
  // The two flags tell whether the current view is the network view or the custom grouping view;
  // any other view passes false for both.
  Start(new TClearNetworkRunnable(Form.FCurrentView == Form.FNetworkView.get(),
                                  Form.FCurrentView == Form.FCustomGroupingView.get()));
}

void TMainWindowCommands::RetrieveMACAddress(TShutdownMainForm5& Form, QAction&, bool) {
  // With no retrieving method enabled, only a warning is logged to the server and nothing starts.
  if (!IsAnyMACRetrievingMethodEnabled()) {
    if (TClientLogManager* log = ClientLogManager())
      log->LogToServer(QStringLiteral("Retrieve MAC Address"),
                       QStringLiteral("MAC Address Scan cannot be executed because no retrieving method is selected. "
                                      "Select at least one MAC address retrieving method on the %1 preference page.")
                           .arg(QStringLiteral("MAC Address Scan")),
                       -1, crcWarning);
    return;
  }
  std::vector<int> machines;
  // Only machine entries are collected; if there are none, nothing starts.
  if (Form.GetSelectedEntriesOfCurrentView(machines, {netMachine}) > 0) Start(new TRefreshRunnable(machines));
}

// Properties use the focused node, not the selection; without a focused node nothing starts.
void TMainWindowCommands::ShowProperties(TShutdownMainForm5& Form, QAction&, bool) {
  if (!Form.FCurrentView) return;
  if (TBaseServerModelNode* node = Form.FCurrentView->GetFocusedNode())
    Start(new TShowNetworkNodePropertiesRunnable(node));
}

// Like MAC retrieval, clean-up starts only when at least one machine entry is selected.
void TMainWindowCommands::CleanUp(TShutdownMainForm5& Form, QAction&, bool) {
  std::vector<int> machines;
  if (Form.GetSelectedEntriesOfCurrentView(machines, {netMachine}) > 0) Start(new TCleanUpRunnable(machines));
}

// The int is converted to TActionType as it is, with no range check here.
void TMainWindowCommands::ExecuteRemoteAction(int ActionType) {
  Start(new TShowRunTaskWizardRunnable(TActionType(ActionType)));
}

void TMainWindowCommands::ScheduleRemoteAction(TShutdownMainForm5& Form) {
  // When the scheduler frame is not a TShutdownSchedulerFrame, nothing is created.
  if (auto* scheduler = dynamic_cast<TShutdownSchedulerFrame*>(Form.FSchedulerFrame))
    scheduler->NewTaskOfType(Form.FRemoteActionType);
}

// Menus with any other object name are ignored. A null Button passes a null action to
// GetActionTypeOfItem.
void TMainWindowCommands::RemoteActionsOpening(TShutdownMainForm5& Form, TRibbonButton* Button, QMenu* Menu) {
  if (!Menu || Menu->objectName() != QLatin1String("pmRemoteActions")) return;
  Form.FRemoteActionType = TShutdownMainForm5::GetActionTypeOfItem(Button ? Button->defaultAction() : nullptr);
  // For example, if ActionName gives "Reboot", the entries read "Execute Reboot..." and "New
  // Scheduled Reboot Task...". An invalid type leaves the name empty, giving "Execute ...".
  const QString name = ActionName(Form.FRemoteActionType);
  QAction* launch = Form.Action(QStringLiteral("btLanuchAction"));
  launch->setText(QStringLiteral("Execute %1...").arg(name));
  launch->setStatusTip(QStringLiteral("Configure and execute %1 task").arg(name));
  QAction* schedule = Form.Action(QStringLiteral("btScheduleAction"));
  schedule->setText(QStringLiteral("New Scheduled %1 Task...").arg(name));
  schedule->setStatusTip(QStringLiteral("Add a new %1 task to the Scheduling area").arg(name));
  schedule->setToolTip(
      QStringLiteral("Create a new scheduled %1 task, configure and add it to the Scheduling area.").arg(name));
  // The entries' screen tips: the clicked button's own text, and the
  // scheduling one.
  TdxBarScreenTip* launchTip = CommandTip(QStringLiteral("STExecuteRemoteAction"));
  TdxBarScreenTip* scheduleTip = CommandTip(QStringLiteral("STScheduleRemoteAction"));
  // Both screen tips must exist; otherwise the tips keep their old descriptions while the texts
  // above still change.
  if (launchTip && scheduleTip) {
    const TMainWindowCommand* command =
        Button && Button->defaultAction() ? Find(Button->defaultAction()->objectName()) : nullptr;
    // The launch tip copies the clicked button's own tip. For example, btReboot's STRebootAction
    // description is copied. A button without a tip or table row clears the description.
    TdxBarScreenTip* buttonTip = command && *command->Tip ? CommandTip(QLatin1String(command->Tip)) : nullptr;
    launchTip->Description = buttonTip ? buttonTip->Description : QString();
    scheduleTip->Description =
        QStringLiteral("Create a new scheduled %1 task, configure and add it to the Scheduling area.").arg(name);
    // Widths are adjusted after the descriptions change, since their length may differ.
    AdjustScreenTipWidth(launchTip);
    AdjustScreenTipWidth(scheduleTip);
  }
}

// The preference is saved on every toggle. The window is changed only when it is already
// minimized: it is hidden when pressed, and put back in the taskbar otherwise.
void TMainWindowCommands::HideWhenMinimized(TShutdownMainForm5& Form, QAction&, bool Pressed) {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    preferences->SetBooleanPreference(QStringLiteral("System Tray"), QStringLiteral("HideMainWindow"), Pressed);
  if (!Form.isMinimized()) return;
  if (TClientTrayManager* tray = TClientTrayManager::Instance()) {
    if (Pressed)
      tray->HideMinimizedWindow();
    else
      tray->SetMinimizedWindowInTaskbar(true);
  }
}

// Nothing happens unless the controller reports a connection.
void TMainWindowCommands::CheckDatabase(TShutdownMainForm5& Form) {
  TDusklaneApplication* app = DusklaneApplication();
  if (!app || !app->Controller || !app->Controller->IsConnected()) return;
  bool open = false;
  // Any exception from the server calls goes to HandleServerCallError and ends the check: no
  // prompt is shown and no update check starts.
  try {
    ComPtr<ISrvDataBaseManager> manager;
    SafeCallCheck(app->GetServerInterface()->GetDBManager(&manager));
    // A server that is starting or stopping may have no database manager:
    // then there is nothing to ask, and its connection notices follow.
    if (!manager) return;
    QString name, path, guid;
    LONG opened = 0;
    SafeCallCheck(manager->GetDataDBInfo(&name, &path, &guid, &opened));
    // A nonzero opened value from GetDataDBInfo counts as an open database.
    open = opened != 0;
  } catch (...) {
    app->HandleServerCallError(QStringLiteral("Check database state"), std::current_exception());
    return;
  }
  // The prompt passes 1 where ClearAll passes 0 in the same position.
  if (!open) {
    const TModalResult answer = TMessageBoxForm::ShowMessageBox(
        QStringLiteral("No server database is opened. Do you want to select the database to open now?"),
        QStringLiteral("Open Database"), 1, {mbYes, mbNo}, QStringLiteral("BASEAPP_OpenDatabase_32"));
    // Only Yes opens the database dialog; both answers go on to the update check.
    if (answer == mrYes) Form.OpenDatabase(false);
  }
  // Each connection looks for updates when that is due or the major-update
  // check is on, silently unless an update is found.
  StartAutomaticUpdateCheck();
}
