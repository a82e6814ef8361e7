/*
 * Holds the registered factory and the single schedule manager. CreateInstance frees any previous
 * manager, builds a new one, runs its Create, and only then publishes it, so GetScheduleManager
 * returns null in between.
 */
#include "TBaseScheduleManager_Unit.h"

#include <stdexcept>

namespace {

TScheduleManagerClass g_scheduleManagerClass = nullptr;
std::unique_ptr<TBaseScheduleManager> g_scheduleManager;

}  // namespace

TBaseScheduleManager::TBaseScheduleManager() = default;

TBaseScheduleManager::~TBaseScheduleManager() = default;

void TBaseScheduleManager::Create() { FStorageController = CreateStorageController(); }

TBaseScheduleManager* TBaseScheduleManager::CreateInstance() {
  if (!g_scheduleManagerClass) throw std::logic_error("No schedule manager class is registered.");
  // The old instance goes first, so a throw from the factory or from Create leaves no manager at
  // all.
  DestroyInstance();
  std::unique_ptr<TBaseScheduleManager> Manager = g_scheduleManagerClass();
  // If Create throws, the local unique_ptr frees the new manager and the singleton stays null.
  Manager->Create();
  g_scheduleManager = std::move(Manager);
  return g_scheduleManager.get();
}

void TBaseScheduleManager::DestroyInstance() { g_scheduleManager.reset(); }

TBaseScheduleManager* GetScheduleManager() { return g_scheduleManager.get(); }

void SetScheduleManagerClass(TScheduleManagerClass Class) { g_scheduleManagerClass = Class; }
