#include "ActionPictures_Unit.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QPixmap>

#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"

namespace {

const QHash<QString, QString>& Pictures() {
  static const QHash<QString, QString> pictures{
      // Network
      {"aiRemoveSelected", "BASEAPP_Delete_"},
      {"aiRetrieveMACAddr", "BASEAPP_RefreshMacAddress_"},
      {"aiShowProperties", "BASEAPP_Properties_"},
      {"aiNetClearAll", "BASEAPP_Eraser_"},
      {"aiNewtorkWizard", "BASEAPP_EnumerationWizard_"},
      {"aiEnumerateWizard", "BASEAPP_EnumLan_"},
      {"aiAddMachinesWizard", "BASEAPP_AddMachine_"},
      {"aiAddToCustomGrouping", "BASEAPP_AddCustomGroup_"},
      {"aiConfigureEnumerationOptions", "BASEAPP_Preferences_"},
      {"aiExpandLinkView", "BASEAPP_ExpandAll_"},
      {"aiCollapseLinkView", "BASEAPP_CollapseAll_"},
      {"aiExpandMACLinkView", "BASEAPP_ExpandAll_"},
      {"aiCollapseMACLinkView", "BASEAPP_CollapseAll_"},
      {"aiMACAddressScanConfiguration", "BASEAPP_Preferences_"},
      // Help and the application button
      {"aiCheckUpdate", "BASEAPP_Update_"},
      {"aiHelp", "BASEAPP_Help_"},
      {"aiQuorlinWeb", "BASEAPP_Home_"},
      {"aiTutorials", "BASEAPP_BookHelp_"},
      {"aiAbout", "BASEAPP_About_"},
      {"aiPreferences", "BASEAPP_Preferences_"},
      {"aiExit", "BASEAPP_Door_"},
      // Databases, layout and panes
      {"aiCreateDatabase", "BASEAPP_CreateDatabase_"},
      {"aiOpenDatabase", "BASEAPP_OpenDatabase_"},
      {"bsiDatabase", "BASEAPP_Database_"},
      {"aiResetLayout", "BASEAPP_ResetLayout_"},
      {"aiShowTaskManager", "SCHEDULER_CalendarClock_"},
      {"aiHideShowNetworkPanel", "BASEAPP_GroupMachineTree_"},
      {"aiHideShowMACAddrView", "BASEAPP_MACAddress_"},
      {"aiHideShowApplicationLogPanel", "BASEAPP_ApplicationLog_"},
      {"aiHideShowTaskManager", "SCHEDULER_CalendarClock_"},
      {"aiHideShowTaskExecutionResults", "SHUTDOWNAPP_ShowAll_"},
      {"aiHideShowTaskDetailsPane", "BASEAPP_Properties_"},
      {"SkinChooser", "BASEAPP_Palette_"},
      // Remote actions
      {"aiCleanUp", "BASEAPP_Clear_"},
      {"aiAbort", "SHUTDOWNAPP_Abort_"},
      {"aiExecuteRemoteAction", "SCHEDULER_RunNow_"},
      {"aiScheduleRemoteAction", "SCHEDULER_TaskFile_"},
      {"btLanuchAction", "SCHEDULER_RunNow_"},
      {"btScheduleAction", "SCHEDULER_TaskFile_"},
      {"btShutdown", "SHUTDOWNAPP_Shutdown_"},
      {"btReboot", "SHUTDOWNAPP_Reboot_"},
      {"btLogOff", "SHUTDOWNAPP_LogOff_"},
      {"btLockDevices", "SHUTDOWNAPP_LockDevices_"},
      {"btUnlockDevices", "SHUTDOWNAPP_UnlockDevices_"},
      {"btWakeOnLAN", "SHUTDOWNAPP_WOL_"},
      {"btHibernate", "SHUTDOWNAPP_HIBERNATE_"},
      {"btSleep", "SHUTDOWNAPP_SLEEP_"},
      {"btLockWorkstation", "SHUTDOWNAPP_LockWorkstation_"},
      {"btSendMessage", "SHUTDOWNAPP_SendMessage_"},
      {"bsiRemoteActions", "SHUTDOWNAPP_RemoteActions_"},
      {"bsiAdvanced", "SHUTDOWNAPP_AdvancedAction_"},
      {"bsiMoreActions", "SHUTDOWNAPP_AdvancedAction_"},
      // The control server
      {"aiServerConnection", "SHUTDOWNAPP_ServerConnect_"},
      {"aiServerSwitchAccount", "SHUTDOWNAPP_ServiceSwitchAccount_"},
      {"aiServerStart", "SHUTDOWNAPP_ServiceStart_"},
      {"aiServerStop", "SHUTDOWNAPP_ServiceStop_"},
      {"bsiControl", "SHUTDOWNAPP_ServiceManagement_"},
      // The calendar's commands
      {"Day", "SCHEDULER_Day_"},
      {"WorkWeek", "SCHEDULER_WorkWeek_"},
      {"Week", "SCHEDULER_Week_"},
      {"Month", "SCHEDULER_Month_"},
      {"TimeLine", "SCHEDULER_TimeLine_"},
      {"ZoomIn", "SCHEDULER_ZoomIn_"},
      {"ZoomOut", "SCHEDULER_ZoomOut_"},
      {"Forward", "SCHEDULER_Forward_"},
      {"Backward", "SCHEDULER_Back_"},
      {"GotoToday", "SCHEDULER_Today_"},
      {"Delete", "BASEAPP_Delete_"},
      {"RunNow", "SCHEDULER_RunNow_"},
      {"NewTask", "SCHEDULER_TaskFile_"},
      {"NewRecurringTask", "SCHEDULER_Recurrence_"},
      {"Abort", "SHUTDOWNAPP_Abort_"},
  };
  return pictures;
}

}  // namespace

QString ActionPictureName(const QString& Name) { return Pictures().value(Name); }

QIcon PictureIcon(const QString& Subject) {
  QIcon icon;
  const int bar = static_cast<int>(TImagesDM::BarImageNames().indexOf(Subject));
  TImagesDM* images = ImagesDM();
  if (bar >= 0 && images) {
    for (const TImageList* list : {&images->BarImages16, &images->barImages24, &images->BarImages32})
      icon.addPixmap(QPixmap::fromImage(list->GetImage(bar)));
    return icon;
  }
  for (const char* size : {"16", "24", "32", "48"}) {
    try {
      icon.addPixmap(QPixmap::fromImage(LoadPNGFromResource(Subject + QLatin1String(size))));
    } catch (const EResourceImageError&) {
      // Not every picture comes in every size.
    }
  }
  return icon;
}

void AssignActionPictures(QObject* Owner) {
  for (QAction* action : Owner->findChildren<QAction*>()) {
    const QString picture = ActionPictureName(action->objectName());
    if (!picture.isEmpty()) action->setIcon(PictureIcon(picture));
  }
  for (QMenu* menu : Owner->findChildren<QMenu*>()) {
    const QString picture = ActionPictureName(menu->objectName());
    if (!picture.isEmpty()) menu->setIcon(PictureIcon(picture));
  }
}
