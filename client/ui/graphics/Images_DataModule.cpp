/*
 * Builds the client's shared image lists once and keeps them in one process-wide instance. Each
 * list is filled from named resources through the GraphicUtils loaders, and a picture that fails
 * to load leaves an empty entry, so positions follow the order of the names given here. ImagesDM
 * answers null until CreateImagesDM has run. FreeImagesDM destroys the lists, after which ImagesDM
 * answers null again.
 */
#include "Images_DataModule.h"

#include <memory>

#include "GraphicUtils_Unit.h"

namespace {

// Function-local static, so the holder exists on first use whatever the order of static
// initialisation.
std::unique_ptr<TImagesDM>& Instance() {
  static std::unique_ptr<TImagesDM> instance;
  return instance;
}

// A picture missing from the program still takes its place, as an empty
// picture of the list's size, so that the later indexes stay right.
void AddOrEmpty(TImageList& List, const QString& Name, bool Shield = false) {
  // Both loaders answer -1 on any failure, and that is the only case that adds the empty picture.
  const int index = Shield ? AddShieldResourceToImageList(&List, Name) : AddResourceToImageList(&List, Name);
  if (index < 0) List.AddEmpty();
}

void AddAll(TImageList& List, const QStringList& Names) {
  // Adds in the order given, so a name's index in the list is its position in Names.
  for (const QString& name : Names) AddOrEmpty(List, name);
}

// The bar pictures added with the elevation shield.
bool CarriesShield(const QString& Name) {
  static const QStringList shielded{"SHUTDOWNAPP_ServiceStart_", "SHUTDOWNAPP_ServiceStop_",
                                    "SHUTDOWNAPP_ServiceInstall_", "SHUTDOWNAPP_ServiceSwitchAccount_"};
  // Exact match on the name without its size suffix, as LoadBarImages passes it.
  return shielded.contains(Name);
}

}  // namespace

TImagesDM::TImagesDM() {
  // Each loader fills a different list, so this order only decides which list is filled first.
  LoadActionPictograms();
  LoadExecutionResultImages();
  LoadBarImages();
  LoadNetworkTreeImages();
  LoadDockPanelImages();
}

const QStringList& TImagesDM::BarImageNames() {
  // A name's position here is its index in all three bar lists: "BASEAPP_Delete_" is index 6 in
  // BarImages16, barImages24 and BarImages32 alike.
  static const QStringList names{
      "BASEAPP_WorldZoom_",         "BASEAPP_Domain_",
      "BASEAPP_ADContainer_",       "BASEAPP_Machine_",
      "BASEAPP_CustomGroup_",       "BASEAPP_AddMachine_",
      "BASEAPP_Delete_",            "BASEAPP_RefreshMacAddress_",
      "BASEAPP_Properties_",        "BASEAPP_EnumLan_",
      "BASEAPP_EnumerationWizard_", "BASEAPP_AddCustomGroup_",
      "BASEAPP_AltCredentials_",    "BASEAPP_Door_",
      "BASEAPP_Home_",              "BASEAPP_Help_",
      "BASEAPP_Update_",            "BASEAPP_Preferences_",
      "BASEAPP_Palette_",           "BASEAPP_Eraser_",
      "BASEAPP_CollapseAll_",       "BASEAPP_ExpandAll_",
      "BASEAPP_Check_",             "BASEAPP_Uncheck_",
      "BASEAPP_ProgressInfo_",      "BASEAPP_OpenDatabase_",
      "SCHEDULER_Day_",             "SCHEDULER_WorkWeek_",
      "SCHEDULER_Week_",            "SCHEDULER_Month_",
      "SCHEDULER_TimeLine_",        "SCHEDULER_Today_",
      "SCHEDULER_Back_",            "SCHEDULER_Forward_",
      "SHUTDOWNAPP_RemoteActions_", "SHUTDOWNAPP_Shutdown_",
      "SHUTDOWNAPP_Reboot_",        "SHUTDOWNAPP_LogOff_",
      "SHUTDOWNAPP_LockDevices_",   "SHUTDOWNAPP_UnlockDevices_",
      "SHUTDOWNAPP_Abort_",         "SHUTDOWNAPP_WOL_",
      "SHUTDOWNAPP_RemoteActions_", "SCHEDULER_ZoomIn_",
      "SCHEDULER_ZoomOut_",         "BASEAPP_Info_",
      "BASEAPP_Warning_",           "BASEAPP_Error_",
      "BASEAPP_Clear_",             "BASEAPP_BookHelp_",
      "SHUTDOWNAPP_ShowAll_",       "SHUTDOWNAPP_ShowCurrent_",
      "SHUTDOWNAPP_LinkWith_",      "SCHEDULER_TaskFile_",
      "SCHEDULER_RunNow_",          "SHUTDOWNAPP_SLEEP_",
      "SHUTDOWNAPP_HIBERNATE_",     "BASEAPP_About_",
      "SHUTDOWNAPP_LockWorkstation_", "SHUTDOWNAPP_SendMessage_",
      "BASEAPP_MachineQueue_",      "SHUTDOWNAPP_AdvancedAction_",
      "BASEAPP_Database_",          "BASEAPP_CreateDatabase_",
      "SHUTDOWNAPP_ServiceManagement_", "SHUTDOWNAPP_ServiceStart_",
      "SHUTDOWNAPP_ServerConnect_", "SHUTDOWNAPP_ServerDisconnect_",
      "SHUTDOWNAPP_ServiceStop_",   "SHUTDOWNAPP_ServiceInstall_",
      "SHUTDOWNAPP_ServiceSwitchAccount_", "SCHEDULER_Clock_",
      "BASEAPP_WrapText_",          "SCHEDULER_CalendarClock_",
      "BASEAPP_ResetLayout_"};
  return names;
}

void TImagesDM::LoadActionPictograms() {
  // One per action type, in the order of the action type numbers.
  AddAll(ActionPictograms,
         {"SHUTDOWNAPP_Shutdown_16", "SHUTDOWNAPP_Reboot_16", "SHUTDOWNAPP_LogOff_16", "SHUTDOWNAPP_LockDevices_16",
          "SHUTDOWNAPP_UnlockDevices_16", "SHUTDOWNAPP_Abort_16", "SHUTDOWNAPP_WOL_16", "SHUTDOWNAPP_HIBERNATE_16",
          "SHUTDOWNAPP_SLEEP_16", "SHUTDOWNAPP_LockWorkstation_16", "SHUTDOWNAPP_SendMessage_16"});
}

void TImagesDM::LoadExecutionResultImages() {
  // One per result code.
  AddAll(SmallExecutionResults, {"BASEAPP_Info_16", "BASEAPP_Warning_16", "BASEAPP_Error_16", "BASEAPP_Cancel_16"});
}

void TImagesDM::LoadBarImages() {
  struct Bar {
    TImageList& List;
    const char* Size;
  };
  // Each pass appends the list's size to every name, so "BASEAPP_Delete_" becomes
  // "BASEAPP_Delete_24" for barImages24; the shield check uses the name without the size.
  for (const Bar& bar : {Bar{BarImages16, "16"}, Bar{barImages24, "24"}, Bar{BarImages32, "32"}})
    for (const QString& name : BarImageNames()) AddOrEmpty(bar.List, name + QLatin1String(bar.Size), CarriesShield(name));
}

void TImagesDM::LoadNetworkTreeImages() {
  AddAll(NetworkTreeImageList, {"BASEAPP_NetworkDecorator_16", "BASEAPP_DomainDecorator_16", "BASEAPP_ADContainer_16",
                                "BASEAPP_Machine_16", "BASEAPP_CustomGroup_16"});
}

void TImagesDM::LoadDockPanelImages() {
  AddAll(DockPanelImages, {"BASEAPP_GroupMachineTree_16", "BASEAPP_ApplicationLog_16", "BASEAPP_ProgressInfo_16",
                           "SCHEDULER_CalendarZoom_16", "BASEAPP_MACAddress_16"});
}

// Null before CreateImagesDM and after FreeImagesDM.
TImagesDM* ImagesDM() { return Instance().get(); }

void CreateImagesDM() {
  // A second call keeps the existing module instead of building the lists again.
  if (!Instance()) Instance() = std::make_unique<TImagesDM>();
}

// Destroys the lists; pointers taken from ImagesDM before this call no longer point to a live
// module.
void FreeImagesDM() { Instance().reset(); }
