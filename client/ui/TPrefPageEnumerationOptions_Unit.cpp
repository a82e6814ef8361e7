/*
 * Describes the "Enumeration Options" preferences page, with its single "Enumeration Type" group,
 * the frame class that edits it, and the page caption and description.
 */
#include "TPrefPageEnumerationOptions_Unit.h"

#include "TPrefGroupEnumerationTypeUI_Frame.h"

void TPrefPageEnumerationOptions::GetGroupNames(QStringList& List) { List.append(QStringLiteral("Enumeration Type")); }

TGroupUIFrameClass TPrefPageEnumerationOptions::GetGroupUIFrameClass(const QString& GroupName) {
  // Only the exact name from GetGroupNames yields a class. Every other name returns nullptr.
  if (GroupName == QLatin1String("Enumeration Type")) return GroupUIFrameClass<TPrefGroupEnumerationTypeUIFrame>();
  return nullptr;
}

void TPrefPageEnumerationOptions::GetPageCaption(QString& Text) { Text = QStringLiteral("Enumeration Options"); }

void TPrefPageEnumerationOptions::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "Network enumeration means scanning your network to build its structure for future use by the application. You "
      "can configure the enumeration method in detail.");
}
