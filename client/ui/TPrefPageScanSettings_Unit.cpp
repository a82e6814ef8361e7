/*
 * Describes the "Scan Settings" preferences page: remote connection is listed before hyper
 * threading, each name maps to the frame class that edits it, and fixed strings give the caption
 * and description.
 */
#include "TPrefPageScanSettings_Unit.h"

#include "TPrefGroupHyperThreadingUI_Frame.h"
#include "TPrefGroupRemoteConnectionUI_Frame.h"

void TPrefPageScanSettings::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Remote Connection"));
  List.append(QStringLiteral("Hyper Threading"));
}

TGroupUIFrameClass TPrefPageScanSettings::GetGroupUIFrameClass(const QString& GroupName) {
  // Each branch returns as soon as its name matches. A name that matches neither, compared with
  // case, falls through to nullptr.
  if (GroupName == QLatin1String("Remote Connection")) return GroupUIFrameClass<TPrefGroupRemoteConnectionUIFrame>();
  if (GroupName == QLatin1String("Hyper Threading")) return GroupUIFrameClass<TPrefGroupHyperThreadingUIFrame>();
  return nullptr;
}

void TPrefPageScanSettings::GetPageCaption(QString& Text) { Text = QStringLiteral("Scan Settings"); }

void TPrefPageScanSettings::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "Scan settings are designed to let you configure remote Machines processing in the most optimal way depending on "
      "the network structure, which allows increasing scan performance.");
}
