/*
 * Registers four balloon switches, one start and one finish switch for each run kind. It also
 * folds the pair for a manual or scheduled run into the bit mask that callers test.
 */
#include "TPrefGroupBalloonNotifications_Unit.h"

#include "TPreferencesManager_Unit.h"

int GetBalloonNotificationFlags(bool ManualRun) {
  const TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  const QString group = QStringLiteral("Balloon Notifications");
  // The kind is spliced into the parameter name. With the defaults a manual run reads false and
  // true and returns 2, and a scheduled run returns 3.
  const QString kind = ManualRun ? QStringLiteral("Manual") : QStringLiteral("Scheduled");
  int flags = 0;
  if (preferences->GetBooleanPreference(group, QStringLiteral("ShowOn%1Start").arg(kind))) flags |= 1;
  if (preferences->GetBooleanPreference(group, QStringLiteral("ShowOn%1Finish").arg(kind))) flags |= 2;
  return flags;
}

TPrefGroupBalloonNotifications::TPrefGroupBalloonNotifications() {
  AddBooleanParameter(QStringLiteral("ShowOnManualStart"), false);
  AddBooleanParameter(QStringLiteral("ShowOnManualFinish"), true);
  AddBooleanParameter(QStringLiteral("ShowOnScheduledStart"), true);
  AddBooleanParameter(QStringLiteral("ShowOnScheduledFinish"), true);
}
