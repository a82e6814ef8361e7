// The client's manager singletons, made by the application object in a
// fixed order through the factories their units register. A kind that no
// unit registered makes nothing, and the steps that need its manager are
// skipped.
#pragma once

#include <functional>

enum TClientManagerKind {
  cmkSkin,
  cmkDatabase,
  cmkPreferences,
  cmkNetwork,
  cmkThreads,
  cmkOperations,
  cmkTray,
  cmkProgress,
  cmkSchedule,
  cmkExecutionResults,
  cmkCount
};

struct TClientManagerFactory {
  std::function<void()> Create;
  std::function<void()> Destroy;
};

void RegisterClientManagerFactory(TClientManagerKind Kind, TClientManagerFactory Factory);
bool IsClientManagerRegistered(TClientManagerKind Kind);
// Create (or Destroy) of the kind when registered.
void CreateClientManager(TClientManagerKind Kind);
void DestroyClientManager(TClientManagerKind Kind);

// The skin manager, the threads manager (with the client's executer), the
// framework's operations and progress managers and the client's
// preferences manager.
void RegisterClientCoreManagers();
