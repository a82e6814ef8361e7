/*
 * Describes the "General Settings" preferences page. Its only group, "Application Update", is
 * edited by TPrefGroupApplicationUpdateUIFrame, and its description carries the application's
 * short title.
 */
#include "TPrefPageMiscGeneral_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupApplicationUpdateUI_Frame.h"

void TPrefPageMiscGeneral::GetGroupNames(QStringList& List) { List.append(QStringLiteral("Application Update")); }

TGroupUIFrameClass TPrefPageMiscGeneral::GetGroupUIFrameClass(const QString& GroupName) {
  if (GroupName == QLatin1String("Application Update")) return GroupUIFrameClass<TPrefGroupApplicationUpdateUIFrame>();
  return nullptr;
}

void TPrefPageMiscGeneral::GetPageCaption(QString& Text) { Text = QStringLiteral("General Settings"); }

void TPrefPageMiscGeneral::GetPageDescription(QString& Text) {
  // .arg fills %1 with ShortTitle, and the string holds no other placeholder.
  Text = QStringLiteral(
             "Here you can configure the most common %1 settings pertinent to the general functionality that does not "
             "relate to the business aspect of the application.")
             .arg(ShortTitle);
}
