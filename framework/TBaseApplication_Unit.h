// The application object every program has exactly one of, and the abstract
// application log.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "AppVersionUtils_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TCmdResultCode_Unit.h"
#include "TInterface_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"

class TBaseLogManager : public TInterface {
 public:
  // Records one entry; its ID, or -1 when nothing was recorded. ParentID is
  // -1 for a top entry.
  virtual int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) = 0;

  int LogError(const QString& Operation, const QString& Message, int ParentID = -1) {
    return Log(Operation, Message, crcError, ParentID);
  }
  int LogWarning(const QString& Operation, const QString& Message, int ParentID = -1) {
    return Log(Operation, Message, crcWarning, ParentID);
  }
};

// The log-manager class a program registers at start, before its application
// object is made.
using TLogManagerClass = std::unique_ptr<TBaseLogManager> (*)();
void SetLogManagerClass(TLogManagerClass Class);
template <typename T>
void RegisterLogManagerClass() {
  SetLogManagerClass([]() -> std::unique_ptr<TBaseLogManager> { return std::make_unique<T>(); });
}

extern const QString FullTitle;   // "Quorlin Dusklane" and the edition word, if any
extern const QString ShortTitle;  // "Dusklane" and the edition word, if any

class TBaseApplication {
 public:
  TBaseApplication();
  TBaseApplication(const TBaseApplication&) = delete;
  TBaseApplication& operator=(const TBaseApplication&) = delete;
  virtual ~TBaseApplication();

  virtual bool Initialize();
  virtual bool ProcessCommandLine() { return true; }

  bool ManagersCreated = false;
  double StartTime = 0;  // local time, days since 1899-12-30
  QString UserDataFolder;
  QString CommonDataFolder;
  QString ApplicationFolder;  // ends with a separator
  int Edition = 0;
  TFileVersion FileVersion;
  std::unique_ptr<TApplicationRegistry> Settings;
  std::unique_ptr<TAbstractAppRegistryManager> RegistryManager;
  std::unique_ptr<TBaseLogManager> LogManager;

 protected:
  virtual void CreateManagers() { ManagersCreated = true; }
  virtual void DestroyManagers() { ManagersCreated = false; }
  virtual std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() = 0;
  virtual QString GetUserDataRoot();
  virtual QString GetCommonDataRoot();

 private:
  // The construction steps that need the derived class's overrides.
  void AfterConstruction();
  // Frees the managers through the derived class's override.
  void BeforeDestruction();

  template <typename T, typename... Args>
  friend T* CreateApplication(Args&&... args);
  friend void FreeApplication();
};

// The process-wide application object.
TBaseApplication* Application();
TBaseLogManager* LogManager();
TBaseLogManager* GetLogManager();

void SetApplication(TBaseApplication* App);

// Makes the program's application object and sets it process-wide.
template <typename T, typename... Args>
T* CreateApplication(Args&&... args) {
  auto* app = new T(std::forward<Args>(args)...);
  app->AfterConstruction();
  SetApplication(app);
  return app;
}
// Frees the process-wide application object (managers first).
void FreeApplication();
