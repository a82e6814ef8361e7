/*
 * Keeps one create and destroy pair per manager kind in a table. Registering fills a kind's slot,
 * and CreateClientManager and DestroyClientManager call the slot's function only when it is set.
 */
#include "TClientManagers_Unit.h"

#include "TClientPreferencesManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TSkinManager_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

// The function-local table exists at its first use, whichever unit registers first. Kind must be
// below cmkCount, because the index is not checked.
TClientManagerFactory& Factory(TClientManagerKind Kind) {
  static TClientManagerFactory factories[cmkCount];
  return factories[Kind];
}

}  // namespace

void RegisterClientManagerFactory(TClientManagerKind Kind, TClientManagerFactory Factory_) {
  // A later registration of the same kind replaces the earlier one.
  Factory(Kind) = std::move(Factory_);
}

bool IsClientManagerRegistered(TClientManagerKind Kind) { return static_cast<bool>(Factory(Kind).Create); }

void CreateClientManager(TClientManagerKind Kind) {
  if (Factory(Kind).Create) Factory(Kind).Create();
}

void DestroyClientManager(TClientManagerKind Kind) {
  if (Factory(Kind).Destroy) Factory(Kind).Destroy();
}

// Only four kinds are filled here, plus the preferences kind through
// RegisterClientPreferencesManager. The other kinds are left to other units.
void RegisterClientCoreManagers() {
  RegisterClientManagerFactory(cmkSkin, {[] { CreateSkinManager(); }, [] { FreeSkinManager(); }});
  RegisterClientManagerFactory(
      cmkThreads, {[] { TThreadsManager::CreateThreadsManager(); }, [] { TThreadsManager::FreeThreadsManager(); }});
  RegisterClientManagerFactory(
      cmkOperations, {[] { TOperationsManager::CreateInstance(); }, [] { TOperationsManager::DestroyInstance(); }});
  RegisterClientManagerFactory(cmkProgress, {[] { TProgressManager::CreateProgressManager(); },
                                             [] { TProgressManager::FreeProgressManager(); }});
  RegisterClientPreferencesManager();
}
