/*
 * Fills the preferences dialog's page table, registering each page class under a fixed index. The
 * index sets the order in which the dialog creates pages and searches them for a group. This must
 * run before the dialog is constructed, because the constructor builds pages only from indexes
 * already filled.
 */
#include "PreferencePages_Unit.h"

#include "Preferences_Form.h"
#include "TPrefPageApplicationDatabase_Unit.h"
#include "TPrefPageApplicationLog_Unit.h"
#include "TPrefPageCalendarOptions_Unit.h"
#include "TPrefPageEmailOptions_Unit.h"
#include "TPrefPageEnumerationOptions_Unit.h"
#include "TPrefPageMACAddressScan_Unit.h"
#include "TPrefPageMiscGeneral_Unit.h"
#include "TPrefPageNotifications_Unit.h"
#include "TPrefPageProxyConfig_Unit.h"
#include "TPrefPageScanSettings_Unit.h"
#include "TPrefPageSchedulerConfiguration_Unit.h"
#include "TPrefPageSchedulerConfirmations_Unit.h"
#include "TPrefPageSystemTray_Unit.h"
#include "TPrefPageWOLSettings_Unit.h"

void RegisterPreferencePages() {
  RegisterPreferencePage<TPrefPageScanSettings>(0);
  RegisterPreferencePage<TPrefPageEnumerationOptions>(1);
  RegisterPreferencePage<TPrefPageMACAddressScan>(2);
  RegisterPreferencePage<TPrefPageWOLSettings>(3);
  RegisterPreferencePage<TPrefPageCalendarOptions>(4);
  RegisterPreferencePage<TPrefPageSchedulerConfiguration>(5);
  RegisterPreferencePage<TPrefPageSchedulerConfirmations>(6);
  RegisterPreferencePage<TPrefPageNotifications>(7);
  RegisterPreferencePage<TPrefPageEmailOptions>(8);
  RegisterPreferencePage<TPrefPageMiscGeneral>(9);
  RegisterPreferencePage<TPrefPageApplicationDatabase>(10);
  // Index 11 is skipped here; registering at an index that is already filled replaces the class
  // stored there.
  RegisterPreferencePage<TPrefPageProxyConfig>(12);
  RegisterPreferencePage<TPrefPageApplicationLog>(13);
  RegisterPreferencePage<TPrefPageSystemTray>(14);
}
