/*
 * Describes the "Application Log" preferences page: it lists its two groups, configuration before
 * presentation, maps each name to its frame class, and gives the page caption and description.
 */
#include "TPrefPageApplicationLog_Unit.h"

#include "TPrefGroupAppLogConfigurationUI_Frame.h"
#include "TPrefGroupAppLogPresentationUI_Frame.h"

void TPrefPageApplicationLog::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Application Log Configuration"));
  List.append(QStringLiteral("Application Log Presentation"));
}

TGroupUIFrameClass TPrefPageApplicationLog::GetGroupUIFrameClass(const QString& GroupName) {
  // These strings must stay identical to those in GetGroupNames. A name appended there without a
  // branch here falls through to nullptr.
  if (GroupName == QLatin1String("Application Log Configuration"))
    return GroupUIFrameClass<TPrefGroupAppLogConfigurationUIFrame>();
  if (GroupName == QLatin1String("Application Log Presentation"))
    return GroupUIFrameClass<TPrefGroupAppLogPresentationUIFrame>();
  return nullptr;
}

void TPrefPageApplicationLog::GetPageCaption(QString& Text) { Text = QStringLiteral("Application Log"); }

void TPrefPageApplicationLog::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "Application Log is designed to store information on the events taking place while the application is running. "
      "Most of them are messages sent by the tasks and tasks results.");
}
