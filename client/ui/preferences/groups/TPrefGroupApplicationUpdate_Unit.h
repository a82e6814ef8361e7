// The client preference group "Application Update": the automatic check for updates.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupApplicationUpdate : public TBasePreferenceGroup {
 public:
  TPrefGroupApplicationUpdate();
  QString GetName() const override { return QStringLiteral("Application Update"); }
  std::int32_t GetVersion() const override { return 1; }
};

// Checks are on and a day (a week, with the weekly interval) has passed
// since the last one; never checked counts as long ago.
bool IsUpdateCheckDue();
bool IsMajorUpdateCheckEnabled();
// The local time now as days since 1899-12-30, as "LastUpdateCheck" keeps it.
double LocalNowAsDays();
// Whole days from Last to Now (both as days since 1899-12-30).
int WholeDaysBetween(double Now, double Last);
