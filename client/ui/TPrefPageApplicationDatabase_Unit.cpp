/*
 * Describes the "Application Database" preferences page: it lists its two group names, maps each
 * name to the frame class that edits it, and supplies the page caption and description.
 */
#include "TPrefPageApplicationDatabase_Unit.h"

#include "TPrefGroupApplicationDatabaseUI_Frame.h"
#include "TPrefGroupClientDatabaseCacheUI_Frame.h"

void TPrefPageApplicationDatabase::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Application Database"));
  List.append(QStringLiteral("Client Database"));
}

TGroupUIFrameClass TPrefPageApplicationDatabase::GetGroupUIFrameClass(const QString& GroupName) {
  // Names must match the strings in GetGroupNames exactly and with case. Any other name, such as
  // "client database", returns nullptr.
  if (GroupName == QLatin1String("Application Database"))
    return GroupUIFrameClass<TPrefGroupApplicationDatabaseUIFrame>();
  if (GroupName == QLatin1String("Client Database")) return GroupUIFrameClass<TPrefGroupClientDatabaseCacheUIFrame>();
  return nullptr;
}

void TPrefPageApplicationDatabase::GetPageCaption(QString& Text) { Text = QStringLiteral("Application Database"); }

void TPrefPageApplicationDatabase::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
      "Application Database is a storage used to keep all the business data created and gathered by the application "
      "and consists of the server and client parts.");
}
