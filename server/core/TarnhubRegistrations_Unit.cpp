/*
 * Registers the server's runnable-executer, database-manager and log-manager classes, then its
 * type library's interfaces, in one call.
 */
#include "TarnhubRegistrations_Unit.h"

#include "TServerDatabaseManager_Unit.h"
#include "TServerLogManager_Unit.h"
#include "TServerRunnableExecuter_Unit.h"
#include "Tarnhub_TLB.h"

void RegisterServerClasses() {
  RegisterRunnableExecuterClass<TServerRunnableExecuter>();
  RegisterServerDatabaseManager();
  RegisterLogManagerClass<TServerLogManager>();
  RegisterTarnhub_TLB();
}
