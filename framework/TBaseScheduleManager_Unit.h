// The process-wide schedule manager: it owns the schedule storage controller.
// A program registers its manager class at start; the application object
// makes the singleton with its other managers and frees it with them.
#pragma once

#include <memory>

#include "TBaseScheduleStorageController_Unit.h"
#include "TInterface_Unit.h"

class TBaseScheduleManager : public TInterface {
 public:
  TBaseScheduleManager();
  ~TBaseScheduleManager() override;

  // The second half of construction, which C++ cannot run from the
  // constructor: makes the storage controller. An override calls the base
  // first and then sets up its own fields.
  virtual void Create();

  TBaseScheduleStorageController* GetStorageController() const { return FStorageController.get(); }

  // Makes the singleton from the registered class (freeing one made
  // before); raises when no class is registered.
  static TBaseScheduleManager* CreateInstance();
  static void DestroyInstance();

 protected:
  virtual std::unique_ptr<TBaseScheduleStorageController> CreateStorageController() = 0;

 private:
  std::unique_ptr<TBaseScheduleStorageController> FStorageController;
};

// The singleton; null outside CreateInstance and DestroyInstance.
TBaseScheduleManager* GetScheduleManager();

using TScheduleManagerClass = std::unique_ptr<TBaseScheduleManager> (*)();
void SetScheduleManagerClass(TScheduleManagerClass Class);
template <typename T>
void RegisterScheduleManagerClass() {
  SetScheduleManagerClass([]() -> std::unique_ptr<TBaseScheduleManager> { return std::make_unique<T>(); });
}
