/*
 * Describes the "Scheduler Configuration" preferences page. Its one group, "Scheduling Area
 * Presentation", maps to TPrefGroupSchedulingAreaPresentationUIFrame, and the page has a caption
 * and a description that names the application.
 */
#include "TPrefPageSchedulerConfiguration_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupSchedulingAreaPresentationUI_Frame.h"

void TPrefPageSchedulerConfiguration::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Scheduling Area Presentation"));
}

TGroupUIFrameClass TPrefPageSchedulerConfiguration::GetGroupUIFrameClass(const QString& GroupName) {
  // Only this exact, case-sensitive name yields a class. Any other name returns nullptr.
  if (GroupName == QLatin1String("Scheduling Area Presentation"))
    return GroupUIFrameClass<TPrefGroupSchedulingAreaPresentationUIFrame>();
  return nullptr;
}

void TPrefPageSchedulerConfiguration::GetPageCaption(QString& Text) {
  Text = QStringLiteral("Scheduler Configuration");
}

void TPrefPageSchedulerConfiguration::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
             "The Scheduling feature of %1 allows running tasks automatically on selected dates, and the Scheduling "
             "area is used for scheduled Tasks management.")
             .arg(ShortTitle);
}
