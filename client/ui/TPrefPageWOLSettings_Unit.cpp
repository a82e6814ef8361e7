/*
 * Describes the Wake-on-LAN preferences page: configuration is listed before power peaks, each
 * name maps to its frame class, and the page caption is the same string as the first group's name.
 */
#include "TPrefPageWOLSettings_Unit.h"

#include "TPrefGroupWOLConfigurationIU_Frame.h"
#include "TPrefGroupWOLPowerPeaksUI_Frame.h"

void TPrefPageWOLSettings::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("WOL Configuration"));
  List.append(QStringLiteral("WOL Power Peaks"));
}

TGroupUIFrameClass TPrefPageWOLSettings::GetGroupUIFrameClass(const QString& GroupName) {
  if (GroupName == QLatin1String("WOL Configuration")) return GroupUIFrameClass<TPrefGroupWOLConfigurationIUFrame>();
  // "WOL Power Peaks" yields TPrefGroupWOLPowerPeaksUIFrame. A name that matches neither branch,
  // compared with case, returns nullptr.
  if (GroupName == QLatin1String("WOL Power Peaks")) return GroupUIFrameClass<TPrefGroupWOLPowerPeaksUIFrame>();
  return nullptr;
}

void TPrefPageWOLSettings::GetPageCaption(QString& Text) { Text = QStringLiteral("WOL Configuration"); }

void TPrefPageWOLSettings::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "Wake-on-LAN (WOL) is a standard that allows you to turn a set of remote Machines on by sending them special "
      "packets. Configure WOL settings to best fit a network environment.");
}
