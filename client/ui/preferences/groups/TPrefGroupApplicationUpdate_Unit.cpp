/*
 * Defines the Application Update group's four parameters and the checks that read them through the
 * process's preferences manager: whether an automatic update check is due and whether major-update
 * checks are on. Times are counted in days, with fractions, from 1899-12-30.
 */
#include "TPrefGroupApplicationUpdate_Unit.h"

#include <QDateTime>

#include <cmath>

#include "ClientPrefGroups_Unit.h"

namespace {

const QString kGroup = QStringLiteral("Application Update");

}  // namespace

double LocalNowAsDays() {
  const QDateTime now = QDateTime::currentDateTime();
  // The local date and time are relabelled as UTC before measuring, so no zone offset enters the
  // result. For example, noon on 1900-01-01 gives 2.5.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return static_cast<double>(epoch.msecsTo(QDateTime(now.date(), now.time(), Qt::UTC))) / 86400000.0;
}

TPrefGroupApplicationUpdate::TPrefGroupApplicationUpdate() {
  AddBooleanParameter(QStringLiteral("CheckForUpdates"), true);
  AddIntegerParameter(QStringLiteral("CheckForUpdatesInterval"), 0);
  AddFloatParameter(QStringLiteral("LastUpdateCheck"), 0);
  AddBooleanParameter(QStringLiteral("CheckForMajorUpdates"), true);
}

int WholeDaysBetween(double Now, double Last) {
  // Half a millisecond of slack, so that a span of whole days read back
  // from a double is not counted one short.
  return static_cast<int>(std::floor(std::fabs(Now - Last) + 0.5 / 86400000.0));
}

bool IsUpdateCheckDue() {
  TPreferencesManager& preferences = PreferencesFor(kGroup);
  if (!preferences.GetBooleanPreference(kGroup, QStringLiteral("CheckForUpdates"))) return false;
  // With the default LastUpdateCheck of 0, the gap is tens of thousands of days, so a first check
  // is due as soon as checks are on.
  const int days = preferences.GetIntegerPreference(kGroup, QStringLiteral("CheckForUpdatesInterval")) != 0 ? 7 : 1;
  return WholeDaysBetween(LocalNowAsDays(), preferences.GetFloatPreference(kGroup, QStringLiteral("LastUpdateCheck"))) >=
         days;
}

bool IsMajorUpdateCheckEnabled() {
  return PreferencesFor(kGroup).GetBooleanPreference(kGroup, QStringLiteral("CheckForMajorUpdates"));
}
