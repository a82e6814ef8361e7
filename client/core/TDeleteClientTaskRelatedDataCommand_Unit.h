// Removes the cached runs of deleted or reset tasks from the console's
// result cache, on an executer thread with that thread's own connection.
#pragma once

#include <QList>

#include "TAbstractCommand_Unit.h"

namespace db {
class TDBDatabase;
}

class TDeleteClientTaskRelatedDataCommand : public TAbstractCommand {
 public:
  explicit TDeleteClientTaskRelatedDataCommand(const QList<int>& TaskIDs);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

  // In one transaction, per task id: its runs' machine rows, then its runs.
  // A failure raises and leaves the cache as it was.
  static void DeleteTaskResults(db::TDBDatabase& Database, const QList<int>& TaskIDs);

  const QList<int>& GetTaskIDs() const { return FTaskIDs; }

 private:
  const QList<int> FTaskIDs;
};
