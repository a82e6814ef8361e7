/*
 * Describes the "Calendar Options" preferences page. GetGroupNames gives the work week group and
 * then the date navigator group. GetGroupUIFrameClass turns each of those names into the frame
 * class that edits it, and the caption and description getters fill the page header.
 */
#include "TPrefPageCalendarOptions_Unit.h"

#include "TPrefGroupCalendarWorkWeekUI_Frame.h"
#include "TPrefGroupDateNavigatorPresentationUI_Frame.h"

void TPrefPageCalendarOptions::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Calendar Work Week"));
  List.append(QStringLiteral("Date Navigator Presentation"));
}

TGroupUIFrameClass TPrefPageCalendarOptions::GetGroupUIFrameClass(const QString& GroupName) {
  // The match is exact and case-sensitive, so "Calendar work week" would return nullptr.
  if (GroupName == QLatin1String("Calendar Work Week")) return GroupUIFrameClass<TPrefGroupCalendarWorkWeekUIFrame>();
  if (GroupName == QLatin1String("Date Navigator Presentation"))
    return GroupUIFrameClass<TPrefGroupDateNavigatorPresentationUIFrame>();
  return nullptr;
}

void TPrefPageCalendarOptions::GetPageCaption(QString& Text) { Text = QStringLiteral("Calendar Options"); }

void TPrefPageCalendarOptions::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "The Calendar can be configured to use the custom working hours and work week options as well as the specific "
      "week numbering rule. The Date Navigator is displayed on the right of the Scheduling area and can be used for "
      "navigation within the Calendar.");
}
