// The client's cache of the task execution results of the server data
// database that is open: the runs and their machine details, each row with
// the id it has on the server. A synchronization stores every finished run
// of the server that the cache lacks and drops the runs the server no
// longer has.
#pragma once

#include <set>

#include <QVariant>

#include "TAbstractDBProvider_Unit.h"

// A provider whose tables copy data of the server; Synchronize runs once its
// database is open.
class TAbstractCachedDBProvider : public TAbstractDBProvider {
 public:
  virtual void Synchronize(db::TDBDatabase& Database) = 0;
};

inline const QString ResultsCacheTableName = QStringLiteral("task_execution_results_cache");
inline const QString ResultDetailsCacheTableName = QStringLiteral("task_execution_result_details_cache");

class TExecutionResultCachedDBProvider : public TAbstractCachedDBProvider {
 public:
  void CreateTables(db::TDBDatabase& Database) override;
  void UpgradeTables(db::TDBDatabase&) override {}
  int GetVersion() const override { return 1; }
  QString GetVersionFieldName() const override { return QStringLiteral("ExecutionResultsCacheDBVersion"); }
  void GetTableNames(QStringList& List, int Version) const override;
  QString ClassName() const override { return QStringLiteral("TExecutionResultCachedDBProvider"); }

  // Asks the server for its finished runs, stores those the cache lacks
  // (whatever their id: a run whose caching failed when it was reported
  // lies below runs cached since) and drops the cached runs the server no
  // longer has (deleted by another client while this one was away or
  // connected).
  void Synchronize(db::TDBDatabase& Database) override;

  // The highest server id of the cached runs; 0 while there are none.
  static int MaxCachedServerID(db::TDBDatabase& Database);
  // The server ids of the cached runs.
  static std::set<int> CachedServerIDs(db::TDBDatabase& Database);
  // Stores the runs and the details of the two serialization streams (Null:
  // none) whose server id is not in Cached, in one transaction; an empty
  // description is stored as NULL. Answers the server ids of every run of
  // the stream.
  static std::set<int> StoreResults(db::TDBDatabase& Database, const QVariant& Results, const QVariant& Details,
                                    const std::set<int>& Cached = {});
  // Deletes the cached runs, with their details, whose server id is not in
  // Kept; answers how many runs went.
  static int DropResultsNotIn(db::TDBDatabase& Database, const std::set<int>& Kept);
};
