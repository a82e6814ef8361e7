/*
 * Describes the "System Tray" preferences page: it lists "Startup Minimize" before "System Tray",
 * maps each to its frame class, and gives a page caption equal to the second group's name.
 */
#include "TPrefPageSystemTray_Unit.h"

#include "TPrefGroupStartupMinimizeUI_Frame.h"
#include "TPrefGroupSystemTrayUI_Frame.h"

void TPrefPageSystemTray::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Startup Minimize"));
  List.append(QStringLiteral("System Tray"));
}

TGroupUIFrameClass TPrefPageSystemTray::GetGroupUIFrameClass(const QString& GroupName) {
  if (GroupName == QLatin1String("Startup Minimize")) return GroupUIFrameClass<TPrefGroupStartupMinimizeUIFrame>();
  // The page caption "System Tray" is also a group name. Only this comparison decides which frame
  // class is returned, and unmatched names return nullptr.
  if (GroupName == QLatin1String("System Tray")) return GroupUIFrameClass<TPrefGroupSystemTrayUIFrame>();
  return nullptr;
}

void TPrefPageSystemTray::GetPageCaption(QString& Text) { Text = QStringLiteral("System Tray"); }

void TPrefPageSystemTray::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "The Tray icon provides a quick access to some application functionality and serves to notify you about any "
      "significant changes taking place while the application is running when the main application window is minimized "
      "or hidden behind other windows.");
}
