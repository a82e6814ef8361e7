/*
 * Describes the "MAC Address Scan" preferences page: one group, "MAC Retrieving Methods", mapped
 * to its frame class, plus the page caption and description.
 */
#include "TPrefPageMACAddressScan_Unit.h"

#include "TPrefGroupMACRetrievingMethodsUI_Frame.h"

void TPrefPageMACAddressScan::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("MAC Retrieving Methods"));
}

TGroupUIFrameClass TPrefPageMACAddressScan::GetGroupUIFrameClass(const QString& GroupName) {
  // The match is exact and case-sensitive against the single name appended in GetGroupNames.
  // Anything else returns nullptr.
  if (GroupName == QLatin1String("MAC Retrieving Methods"))
    return GroupUIFrameClass<TPrefGroupMACRetrievingMethodsUIFrame>();
  return nullptr;
}

void TPrefPageMACAddressScan::GetPageCaption(QString& Text) { Text = QStringLiteral("MAC Address Scan"); }

void TPrefPageMACAddressScan::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "The MAC Address scan is executed automatically during the Network Enumeration process. It is also possible to "
      "execute it manually for selected Machines. Here you can configure the scan process.");
}
