/*
 * Makes the client's registrations in one fixed sequence: the executer class for
 * TClientRunnableExecuter, the type-library interfaces, the core managers, the individual
 * managers, the preference pages and last the database and log managers.
 */
#include "ClientRegistrations_Unit.h"

#include "PreferencePages_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientManagers_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientOperationsManager_Unit.h"
#include "TClientProgressManager_Unit.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TClientTrayManager_Unit.h"
#include "TPrefPageApplicationLayouts_Unit.h"
#include "Tarnhub_TLB.h"

void RegisterClientClasses() {
  RegisterRunnableExecuterClass<TClientRunnableExecuter>();
  RegisterTarnhub_TLB();
  RegisterClientCoreManagers();
  RegisterClientOperationsManager();
  RegisterClientProgressManager();
  RegisterClientTrayManager();
  RegisterClientExecutionResultsManager();
  RegisterClientNetworkManager();
  RegisterPreferencePages();
  RegisterLayoutsPreferencePage();
  RegisterClientDatabaseManager();
  RegisterClientLogManager();
}
