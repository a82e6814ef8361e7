// A program's databases for tests: a database manager whose system and data
// databases both carry the application log's schema.
#pragma once

#include "TApplicationSystemDBProvider_Unit.h"
#include "TBaseDatabaseManager_Unit.h"

#include <memory>
#include <vector>

namespace test {

class TSystemDataBase : public TAbstractAppDataBase {
 public:
  TSystemDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override {
    List.push_back(std::make_unique<TApplicationSystemDBProvider>());
  }
  bool CanRecreate() const override { return true; }
};

class TTestDatabaseManager : public TBaseDatabaseManager {
 protected:
  void CreateDatabases() override {
    FDataDatabase = std::make_unique<TSystemDataBase>();
    FSystemDatabase = std::make_unique<TSystemDataBase>();
  }
};

}  // namespace test
