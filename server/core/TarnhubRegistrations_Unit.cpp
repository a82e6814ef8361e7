#include "TarnhubRegistrations_Unit.h"

#include "TServerLogManager_Unit.h"
#include "TServerRunnableExecuter_Unit.h"
#include "Tarnhub_TLB.h"

void RegisterServerClasses() {
  RegisterRunnableExecuterClass<TServerRunnableExecuter>();
  RegisterLogManagerClass<TServerLogManager>();
  RegisterTarnhub_TLB();
}
