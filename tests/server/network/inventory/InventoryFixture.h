// A control server's inventory over a fresh data database in a temporary
// machine root, with the refresh timer's tick at hand.
#pragma once

#include <QCoreApplication>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TAbstractProgressMonitor_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"

namespace inventory_test {

// A progress monitor that keeps every text with its percentage.
class TRecordingMonitor : public TAbstractProgressMonitor {
 public:
  void UpdateProgress(const QString& Text, TAbstractProgressMonitor* Source, double Value) override {
    Steps.emplace_back(Text.toStdString(), Value);
    TAbstractProgressMonitor::UpdateProgress(Text, Source, Value);
  }
  std::vector<std::pair<std::string, double>> Steps;
};

// Remembers the batches a model publishes.
class TRecordingListener : public IModelChangeListener {
 public:
  struct Batch {
    std::vector<int> Added, Updated, Deleted;
  };
  void DataChanged(const TModelNodes& A, const TModelNodes& U, const TModelNodes& D) override {
    Batch B;
    for (auto* N : A) B.Added.push_back(N->GetID());
    for (auto* N : U) B.Updated.push_back(N->GetID());
    for (auto* N : D) B.Deleted.push_back(N->GetID());
    Batches.push_back(B);
  }
  void Detach() override {}
  void BeforeLoad(const QString&, const QString&) override {}
  void AfterLoad(const QString&, const QString&) override {}
  void BeforeUnload() override {}
  void AfterUnload() override {}
  std::vector<Batch> Batches;
};

class InventoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "inventory_test";
    static char* Argv[] = {Name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(Argc, Argv);
  }

  void SetUp() override {
    RegisterServerDatabaseManager();
    Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
    Threads = TThreadsManager::CreateThreadsManager();
    OpenData();
    Manager = CreateNetworkManager();
  }

  void TearDown() override {
    FreeNetworkManager();
    if (Databases->GetDataDatabase()->IsOpen()) Databases->CloseDataDatabase();
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }

  void OpenData() { Databases->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Data.path().string()), false); }

  void Load(TAbstractProgressMonitor* Monitor = nullptr) {
    db::TDBDatabase& Db = Databases->GetDataDatabase()->Database();
    Manager->LoadModels(Db.DatabaseName(), Db.SessionName(), Monitor);
  }

  db::TDBDatabase& Db() { return Databases->GetDataDatabase()->Database(); }

  // The rows of a select as text, NULL as "NULL".
  std::vector<std::vector<std::string>> Rows(const QString& SQL) {
    std::vector<std::vector<std::string>> Result;
    for (const QSqlRecord& Row : Db().Select(SQL)) {
      std::vector<std::string> Line;
      for (int i = 0; i < Row.count(); ++i)
        Line.push_back(Row.value(i).isNull() ? "NULL" : Row.value(i).toString().toStdString());
      Result.push_back(Line);
    }
    return Result;
  }

  std::string Value(const QString& SQL) {
    const QVariant V = Db().SelectValue(SQL);
    return V.isNull() ? "NULL" : V.toString().toStdString();
  }

  // A row for the task of that server ID in the data database, which then
  // holds that task (as a queue asks).
  void StoreTask(int ServerID) {
    Db().ExecSQL(QStringLiteral("INSERT INTO scheduled_events (ServerID) VALUES (:ID)"),
                 {{QStringLiteral("ID"), ServerID}});
  }

  // The refresh timer's tick, in the order the server registers the models.
  void Tick() {
    Manager->GetMachineTreeModel()->TimerTick();
    Manager->GetCustomGroupingModel()->TimerTick();
    Manager->GetEntriesModel()->TimerTick();
    Manager->GetMachineQueues()->TimerTick();
  }

  // Network > CORP (corp.test) > OU Sales > PC12 and Network > WORKGROUP > PC11.
  void BuildTree() {
    Root = Manager->GetNetworkRootEntry();
    Corp = Manager->AddEntry("CORP", Root, false, false, netGroup, "corp.test", "");
    Sales = Manager->AddEntry("Sales", Corp, false, false, netOrgUnit, "", "{5A1E0C2B-7A51-4C7E-9E4F-2B0B9C6D1A01}");
    PC12 = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC12", Sales, false, false, netMachine, "pc12.corp.test", ""));
    Workgroup = Manager->AddEntry("WORKGROUP", Root, false, false, netGroup, "", "");
    PC11 = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC11", Workgroup, false, false, netMachine, "", ""));
  }

  test::ScopedMachineRoot Machine;
  test::TempFolder Data{"dusklane-inventory"};
  TServerDatabaseManager* Databases = nullptr;
  TThreadsManager* Threads = nullptr;
  TNetworkManager* Manager = nullptr;
  TAbstractNetEntry* Root = nullptr;
  TAbstractNetEntry* Corp = nullptr;
  TAbstractNetEntry* Sales = nullptr;
  TAbstractNetEntry* Workgroup = nullptr;
  TMachineNetEntry* PC12 = nullptr;
  TMachineNetEntry* PC11 = nullptr;
};

}  // namespace inventory_test
