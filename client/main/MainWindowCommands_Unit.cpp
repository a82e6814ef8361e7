#include "MainWindowCommands_Unit.h"

#include <QAction>
#include <QMetaObject>
#include <QUrl>

#include "AppAbout_Form.h"
#include "BaseScheduler_Frame.h"
#include "CustomGroupingWizard_Unit.h"
#include "ModelViews_Unit.h"
#include "NetworkWizards_Unit.h"
#include "Preferences_Form.h"
#include "ServerControlCommands_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownMain_Form.h"
#include "TClientTrayManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TShowAbortWizardRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/DockSite.h"
#include "widgets/RibbonBar.h"
#include "widgets/UiAutomation.h"

namespace {

using F = TShutdownMainForm5;
using E = TCommandEnabling;

const QString kCategory = QStringLiteral("Category");
// The maker's pages lie under a name reserved never to resolve.
const QUrl kMakerWebSite(QStringLiteral("https://www.quorlin.invalid/"));

// Commands that run with no more than a method of the form.
template <void (F::*Method)()>
void Call(F& Form, QAction&, bool) {
  (Form.*Method)();
}

void SetBooleanPreference(const QString& Group, const QString& Parameter, bool Value) {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    preferences->SetBooleanPreference(Group, Parameter, Value);
}

// These three log their success as well.
void QueueLoggingSuccess(TAbstractCommand* Command) {
  Command->SetLogSuccess(true);
  TMainWindowCommands::Queue(Command);
}

}  // namespace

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
  return true;
}

const std::vector<TMainWindowCommand>& TMainWindowCommands::Table() {
  const QKeySequence none;
  static const std::vector<TMainWindowCommand> table = {
      // The network trees and the MAC grid.
      {"aiRemoveSelected", "Remove", "", "Network", "BASEAPP_Delete_", "STRemove", none, E::ViewCanRemove, 0, -1,
       Call<&F::RemoveSelected>},
      {"aiRetrieveMACAddr", "Retrieve MAC Address", "", "Network", "BASEAPP_RefreshMacAddress_",
       "STRetrieveMACAddress", QKeySequence(Qt::Key_F5), E::ViewCanRetrieveMACAddress, 0, -1,
       Call<&F::RetrieveMACAddress>},
      {"aiShowProperties", "Properties...", "Properties", "Network", "BASEAPP_Properties_", "STShowProperties",
       QKeySequence(Qt::Key_F2), E::ViewCanShowProperties, 0, -1, Call<&F::ShowProperties>},
      {"aiNetClearAll", "Clear Network Browser", "", "Network", "BASEAPP_Eraser_", "", none, E::ReadyOnMachineTree,
       0, -1, Call<&F::ClearAll>},
      {"aiNewtorkWizard", "Enumeration Wizard", "", "Network", "BASEAPP_EnumerationWizard_", "STEnumerationWizard",
       none, E::ReadyOnMachineTree, 0, -1, [](F&, QAction&, bool) { ShowEnumerationWizard(); }},
      // From a context menu: the selected groups of the network browser.
      {"aiEnumerateWizard", "Scan Network", "", "Network", "BASEAPP_EnumLan_", "STScanNetwork", none,
       E::ReadyOnMachineTree, 0, -1,
       [](F& Form, QAction&, bool) {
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
         if (Form.FContextMenuOpen) Form.GetSelectedLinks(Form.FNetworkView.get(), nodes, {}, true, false);
         ShowAddToCustomGroupingWizard(nodes, Form.FCustomGroupingView.get());
       }},
      {"aiConfigureEnumerationOptions", "Configure Enumeration Options...", "", "Network", "BASEAPP_Preferences_", "",
       none, E::ReadyOnMachineTree, 0, -1,
       [](F&, QAction&, bool) { ShowPreferences(QStringLiteral("Enumeration Type")); }},
      // Help.
      {"aiCheckUpdate", "Check for Updates", "", "Help", "BASEAPP_Update_", "STCheckForUpdates", none, E::Updater, 0,
       -1,
       [](F&, QAction&, bool) {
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
      // The trees' and the grid's expansion.
      {"aiExpandLinkView", "Full Expand", "", "Controls View", "BASEAPP_ExpandAll_", "STFullExpand_Tree", none,
       E::Always, 0, -1,
       [](F& Form, QAction&, bool) {
         if (Form.FCurrentView) Form.FCurrentView->ExpandAll(true);
       }},
      {"aiCollapseLinkView", "Full Collapse", "", "Controls View", "BASEAPP_CollapseAll_", "STFullCollapse_Tree",
       none, E::Always, 0, -1,
       [](F& Form, QAction&, bool) {
         if (Form.FCurrentView) Form.FCurrentView->ExpandAll(false);
       }},
      {"aiExpandMACLinkView", "Full Expand", "", "MAC Address View", "BASEAPP_ExpandAll_", "STFullExpand_Grid", none,
       E::MACRows, 0, -1, [](F& Form, QAction&, bool) { Form.FMACView->ExpandAll(true); }},
      {"aiCollapseMACLinkView", "Full Collapse", "", "MAC Address View", "BASEAPP_CollapseAll_",
       "STFullCollapse_Grid", none, E::MACRows, 0, -1, [](F& Form, QAction&, bool) { Form.FMACView->ExpandAll(false); }},
      {"aiMACAddressScanConfiguration", "MAC Address Scan Configuration...", "MAC Address Scan Configuration",
       "MAC Address View", "BASEAPP_Preferences_", "", none, E::Always, 0, -1,
       [](F&, QAction&, bool) { ShowPreferences(QStringLiteral("MAC Retrieving Methods")); }},
      // The server's databases.
      {"aiCreateDatabase", "Create Database", "", "DataBase", "BASEAPP_CreateDatabase_", "STCreateDatabase", none,
       E::ConnectedIdle, 0, -1, [](F& Form, QAction&, bool) { Form.OpenDatabase(true); }},
      {"aiOpenDatabase", "Open Database", "", "DataBase", "BASEAPP_OpenDatabase_", "STOpenDatabase", none,
       E::ConnectedIdle, 0, -1, [](F& Form, QAction&, bool) { Form.OpenDatabase(false); }},
      // The layouts connect Reset Layout.
      {"aiResetLayout", "Reset Layout", "", "Application", "BASEAPP_ResetLayout_", "STResetLayout", none, E::Always,
       0, -1, nullptr},
      {"aiShowTaskManager", "Open Task Management", "", "Application", "SCHEDULER_CalendarClock_",
       "STShowTaskManagement", none, E::Always, 0, -1,
       [](F& Form, QAction&, bool) { Form.dpProgressInfo->ShowAndActivate(); }},
      // The panes shown.
      {"aiHideShowNetworkPanel", "Network", "Network", "Hide/Show", "BASEAPP_GroupMachineTree_", "STShowNetwork",
       none, E::Always, cfCheckable | cfChecked, -1, [](F& Form, QAction&, bool) { Form.TogglePanel(Form.dpNetwork); }},
      {"aiHideShowMACAddrView", "MAC Addresses", "MAC Addresses", "Hide/Show", "BASEAPP_MACAddress_",
       "STShowMACAddrView", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { Form.TogglePanel(Form.dpMACAddrView); }},
      {"aiHideShowApplicationLogPanel", "Application Log", "Application Log", "Hide/Show", "BASEAPP_ApplicationLog_",
       "STShowAppLog", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { Form.TogglePanel(Form.dpApplicationLog); }},
      {"aiHideShowTaskManager", "Task Management", "Task Management", "Hide/Show", "SCHEDULER_CalendarClock_",
       "STShowTaskManagement", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { Form.TogglePanel(Form.dpProgressInfo); }},
      {"aiHideShowTaskExecutionResults", "Task Execution Results", "Task Execution Results", "Hide/Show",
       "SHUTDOWNAPP_ShowAll_", "STShowExecutionResults", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction&, bool) { Form.TogglePanel(Form.dpTaskExecutionResults); }},
      {"aiHideShowTaskDetailsPane", "Task Details Pane", "Task Details Pane", "Hide/Show", "BASEAPP_Properties_",
       "STShowTaskDetailsPane", none, E::Always, cfCheckable | cfChecked, -1,
       [](F& Form, QAction& Item, bool) { Form.FSchedulerFrame->SetShowDetailsPane(Item.isChecked()); }},
      // The remote actions.
      {"aiCleanUp", "Clean Up", "", "Shutdown", "BASEAPP_Clear_", "STCleanUpAction", none, E::ReadyOnMachineTree,
       cfRibbonTag, -1, Call<&F::CleanUp>},
      {"aiAbort", "Abort", "", "Shutdown", "SHUTDOWNAPP_Abort_", "STAbortAction", none, E::Ready, 0, -1,
       [](F&, QAction&, bool) { Start(new TShowAbortWizardRunnable); }},
      {"aiExecuteRemoteAction", "Execute Remote Action", "", "Shutdown", "SCHEDULER_RunNow_", "", none, E::Ready, 0,
       -1, [](F& Form, QAction&, bool) { Form.ExecuteRemoteAction(atShutdown); }},
      {"aiScheduleRemoteAction", "Schedule Remote Action", "", "Shutdown", "SCHEDULER_TaskFile_", "", none, E::Ready,
       0, -1, nullptr},
      // The control server.
      {"aiServerConnection", "Connect", "", "Server Management", "SHUTDOWNAPP_ServerConnect_", "", none,
       E::ServerControl, cfCheckable, -1, Call<&F::ServerConnection>},
      {"aiServerSwitchAccount", "Switch Account", "", "Server Management", "SHUTDOWNAPP_ServiceSwitchAccount_",
       "STServerSwitchAccount", none, E::ServerControl, 0, -1,
       [](F&, QAction&, bool) { QueueLoggingSuccess(new TSwitchServerAccountCommand); }},
      {"aiServerStart", "Start", "Start Server", "Server Management", "SHUTDOWNAPP_ServiceStart_", "STServerStart",
       none, E::ServerControl, 0, -1, [](F&, QAction&, bool) { QueueLoggingSuccess(new TServerStartCommand); }},
      {"aiServerStop", "Stop", "Stop Server", "Server Management", "SHUTDOWNAPP_ServiceStop_", "STServerStop", none,
       E::ServerControl, 0, -1, [](F&, QAction&, bool) { QueueLoggingSuccess(new TServerStopCommand); }},
      // The tray menu.
      {"aiShowMainWindow", "Show\\Hide Window", "", "Tray", "", "", none, E::Always, cfBold, -1,
       [](F&, QAction&, bool) {
         TClientTrayManager* tray = TClientTrayManager::Instance();
         if (!tray) return;
         if (tray->IsMainWindowMinimized())
           tray->RestoreMainWindow();
         else
           tray->MinimizeMainWindow();
       }},
      {"aiHideWhenMinimized", "Hide when minimized", "", "Tray", "", "", none, E::Always, cfCheckable, -1,
       [](F& Form, QAction&, bool Checked) { Form.HideWhenMinimized(Checked); }},
      {"aiMinimizeOnStartup", "Minimize on start up", "", "Tray", "", "", none, E::Always, cfCheckable, -1,
       [](F&, QAction&, bool Checked) {
         SetBooleanPreference(QStringLiteral("Startup Minimize"), QStringLiteral("MinimizeStartup"), Checked);
       }},
      {"aiRestoreFromTrayWithSingleClick", "Resotore from System Tray with a single click", "", "Tray", "", "", none,
       E::Always, cfCheckable, -1,
       [](F&, QAction&, bool Checked) {
         SetBooleanPreference(QStringLiteral("System Tray"), QStringLiteral("RestoreApplication"), Checked);
       }},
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
      {"btUnlockDevices", "", "", "Shutdown", "SHUTDOWNAPP_UnlockDevices_", "STUnlockDevicesAction", none, E::Ready,
       0, atUnlockDevices, RunRemoteAction},
      {"btWakeOnLAN", "", "", "Shutdown", "SHUTDOWNAPP_WOL_", "STWOLAction", none, E::Ready, 0, atWakeOnLAN,
       RunRemoteAction},
      {"btHibernate", "", "", "Shutdown", "SHUTDOWNAPP_HIBERNATE_", "STHibernateAction", none, E::Ready, 0,
       atHibernate, RunRemoteAction},
      {"btSleep", "", "", "Shutdown", "SHUTDOWNAPP_SLEEP_", "STSleepAction", none, E::Ready, 0, atSleep,
       RunRemoteAction},
      {"btLockWorkstation", "", "", "Shutdown", "SHUTDOWNAPP_LockWorkstation_", "STLockWorkstation", none, E::Ready,
       0, atLockWorkstation, RunRemoteAction},
      {"btSendMessage", "", "", "Shutdown", "SHUTDOWNAPP_SendMessage_", "STSendMessage", none, E::Ready, 0,
       atSendMessage, RunRemoteAction},
      // The two entries of the remote-action drop-down: they take the type of
      // the button it opened from.
      {"btLanuchAction", "Execute Shutdown...", "", "Shutdown", "SCHEDULER_RunNow_", "STExecuteRemoteAction", none,
       E::Ready, cfBold | cfRibbonTag, -1,
       [](F& Form, QAction&, bool) { Form.ExecuteRemoteAction(Form.FRemoteActionType); }},
      // The task wizard opens once the menus it was chosen from have closed.
      {"btScheduleAction", "New Scheduled Shutdown Task...", "", "Shutdown", "SCHEDULER_TaskFile_",
       "STScheduleRemoteAction", none, E::Ready, cfRibbonTag, -1,
       [](F& Form, QAction&, bool) {
         QMetaObject::invokeMethod(&Form, [form = &Form] { form->ScheduleRemoteAction(); }, Qt::QueuedConnection);
       }},
  };
  return table;
}

void TMainWindowCommands::RunRemoteAction(TShutdownMainForm5& Form, QAction& Item, bool) {
  Form.ExecuteRemoteAction(F::GetActionTypeOfItem(&Item));
}

const TMainWindowCommand* TMainWindowCommands::Find(const QString& Name) {
  for (const TMainWindowCommand& command : Table())
    if (Name == QLatin1String(command.Name)) return &command;
  return nullptr;
}

QString TMainWindowCommands::ActionName(int ActionType) {
  if (ActionType < 0 || ActionType >= ActionTypeCount) return QString();
  return QString::fromStdU16String(ActionTypeNames[ActionType]);
}

void TMainWindowCommands::CreateActions(TShutdownMainForm5* Form) {
  for (const TMainWindowCommand& command : Table()) {
    const QString caption =
        command.ActionType >= 0 ? ActionName(command.ActionType) : QString::fromUtf8(command.Caption);
    const QString hint = QString::fromUtf8(command.Hint);
    auto* action = new QAction(caption, Form);
    action->setObjectName(QLatin1String(command.Name));
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setProperty(qPrintable(kCategory), QLatin1String(command.Category));
    // The window's action list: shortcuts work anywhere in it.
    Form->addAction(action);
    if (!command.Shortcut.isEmpty()) action->setShortcut(command.Shortcut);
    if (command.Flags & cfCheckable) action->setCheckable(true);
    if (command.Flags & cfChecked) action->setChecked(true);
    if (command.Flags & cfHidden) action->setVisible(false);
    if (command.Flags & cfBold) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
    if (command.Flags & cfRibbonTag) TRibbonBar::SetTag(action, 1);
    if (command.ActionType >= 0) action->setProperty("ActionType", command.ActionType);
    if (!command.Run) continue;
    QObject::connect(action, &QAction::triggered, Form,
                     [Form, action, run = command.Run](bool Checked) { run(*Form, *action, Checked); });
  }
}

void TMainWindowCommands::Enable(TShutdownMainForm5* Form, const TCommandState& State) {
  for (const TMainWindowCommand& command : Table()) {
    if (command.Enabling == E::Always || command.Enabling == E::Updater || command.Enabling == E::ServerControl)
      continue;
    if (QAction* action = Form->Action(QLatin1String(command.Name)))
      action->setEnabled(IsCommandEnabled(command.Enabling, State));
  }
}

void TMainWindowCommands::EnableServerControl(TShutdownMainForm5* Form, bool Enabled) {
  for (const TMainWindowCommand& command : Table())
    if (command.Enabling == E::ServerControl)
      if (QAction* action = Form->Action(QLatin1String(command.Name))) action->setEnabled(Enabled);
}

void TMainWindowCommands::Queue(TAbstractCommand* Command) {
  if (TOperationsManager* operations = TOperationsManager::Instance())
    operations->ExecuteOperation(Command, false);
  else
    delete Command;
}

void TMainWindowCommands::Start(TAbstractRunnable* Runnable) {
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(Runnable, false);
  else
    delete Runnable;
}
