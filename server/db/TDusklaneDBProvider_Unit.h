// The schema of the scheduled tasks and of their execution results in the
// data database.
#pragma once

#include "TAbstractDBProvider_Unit.h"

class TDusklaneDBProvider : public TAbstractDBProvider {
 public:
  void CreateTables(db::TDBDatabase& Database) override;
  void UpgradeTables(db::TDBDatabase& Database) override;
  int GetVersion() const override { return 4; }
  QString GetVersionFieldName() const override { return QStringLiteral("DusklaneDBVersion"); }
  void GetTableNames(QStringList& List, int Version) const override;
  QString ClassName() const override { return QStringLiteral("TDusklaneDBProvider"); }

  // The creation statement of "scheduled_events" (its name as %1): the
  // scheduler's columns, the task's server id and the task fields in their
  // fixed order, so that the table and the task fields cannot drift apart.
  static QString ScheduledEventsLayout();
};
